#pragma once
#include <QRect>
#include <cstdint>
#include "editor/Tool.h"

// The box of each tool's button in the toolbar, in design pixels; the
// pressed indicator takes the same box. Empty for a tool without a button.
// The pixelate button is smaller than the others: the gap between the text
// button and the upload button has no room for a full-size one that leaves
// the middle of the scissors' hidden place (x 400) to the background, where
// a click must keep choosing nothing.
QRect toolButtonBox(Tool tool);
// Left of each tool's button in the toolbar (also where the pressed
// indicator stands); -1 for a tool without a button.
int32_t toolButtonLeft(Tool tool);
// The box the pressed indicator takes standing at left: that of the button
// whose left it is, else a box of the ordinary buttons' size there.
QRect pressedFrameBox(int32_t left);
