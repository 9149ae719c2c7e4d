/*
 * A press only records the text panel's position for the views.
 */
#include "editor/tools/TextTool.h"

void TextTool::press(ToolCanvas& canvas, PixelPoint at) { canvas.textPanelAt = at; }
