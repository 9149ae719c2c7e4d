#include "editor/tools/TextTool.h"
#include "editor/EditorSession.h"

void TextTool::press(EditorSession& session, int32_t x, int32_t y) const { emit session.textPanelRequested(x, y); }
