#pragma once
#include <cstdint>
#include <vector>
#include "editor/Tools.h"

// What one of the editor's keys asks the main window to do.
enum class EditorKeyCommand { None, CloseEditor, Deliver, Undo, Redo, ChooseTool };

struct EditorKeyAction {
    EditorKeyCommand Command = EditorKeyCommand::None;
    // The tool for ChooseTool (a tool button's click: SetTool, then the
    // text commit); ToolNone otherwise.
    int32_t Tool = ToolNone;

    bool operator==(const EditorKeyAction&) const = default;
};

// The editor window's key handler. Key is a virtual-key code; only Shift,
// Alt and Ctrl of Shift count. UploadModifier is an index (0 none, 1 Alt,
// 2 Ctrl, 3 Shift) and UploadKey a virtual-key code, as last loaded. The
// key is never consumed: the focused control still receives it. One key
// can ask for two things (Escape as the upload key closes, then delivers):
// the main window carries them out in the order given, empty for none.
std::vector<EditorKeyAction> FormKeyDown(bool EditorVisible, uint16_t Key, TShiftState Shift, int32_t CurrentTool,
                                         int32_t UploadModifier, uint16_t UploadKey);
