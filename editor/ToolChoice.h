#pragma once
#include <cstdint>
#include "editor/Tool.h"

class EditorSession;

// Left of each tool's button in the toolbar (also where the pressed
// indicator stands); -1 for a tool without a button.
int32_t toolButtonLeft(Tool tool);

// Makes tool the tool in force: the pressed indicator, then the tool's own
// preparation (its cursor, a fresh pencil buffer or scissors snapshot), and
// for every tool but None prevTool and a request to save the settings (one
// request per call, even when nothing changed). pressedIndicatorChanged gets
// the button's left, or -1 when the indicator is hidden or has no button to
// stand over (it then stays where it stood).
void setTool(EditorSession& session, Tool tool);
