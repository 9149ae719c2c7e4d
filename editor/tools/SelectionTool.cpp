/*
 * A press puts both selection corners on one point; the release moves only the second.
 */
#include "editor/tools/SelectionTool.h"

void SelectionTool::press(ToolCanvas& canvas, PixelPoint at) {
    canvas.selStart = at;
    canvas.selEnd = at;
}

void SelectionTool::release(ToolCanvas& canvas, Qt::KeyboardModifiers, PixelPoint at) { canvas.selEnd = at; }
