#pragma once
#include <cstdint>
#include "editor/Tool.h"

// Left of each tool's button in the toolbar (also where the pressed
// indicator stands); -1 for a tool without a button.
int32_t toolButtonLeft(Tool tool);

