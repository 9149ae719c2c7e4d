#pragma once
#include <cstdint>
#include <functional>
#include "editor/Tools.h"

// What the editor's keys can do; the main window supplies each.
struct TKeyCommands {
    std::function<void()> CloseEditor;
    std::function<void()> Deliver;
    std::function<void()> Undo;
    std::function<void()> Redo;
    // A tool button's click: SetTool, then CommitText.
    std::function<void(int32_t Tool)> ToolButtonClick;
};

// The editor window's key handler. Key is a virtual-key code; only Shift,
// Alt and Ctrl of Shift count. UploadModifier is an index (0 none, 1 Alt,
// 2 Ctrl, 3 Shift) and UploadKey a virtual-key code, as last loaded. The
// key is never consumed: the focused control still receives it.
void FormKeyDown(bool EditorVisible, uint16_t Key, TShiftState Shift, int32_t CurrentTool, int32_t UploadModifier,
                 uint16_t UploadKey, const TKeyCommands& Commands);
