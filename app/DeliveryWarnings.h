#pragma once

class DeliveryService;
class MessageBoxes;

// The boxes of a delivery's troubles, one for each: a save that went to
// another folder (SaveWarning) or nowhere (SaveError), and an upload that
// brought no link (UploadWarning). Each upload warning, once dismissed or
// gone, is reported back to the delivery, which stays busy until then.
void showDeliveryWarnings(DeliveryService& delivery, MessageBoxes& boxes);
