#pragma once
#include <cstdint>
#include <vector>
#include <Qt>
#include "editor/Tool.h"

// What one of the editor's keys asks the editor window to do.
enum class EditorKeyCommand { None, CloseEditor, Deliver, Undo, Redo, ChooseTool, SelectAll };

struct EditorKeyAction {
    EditorKeyCommand command = EditorKeyCommand::None;
    // The tool for ChooseTool (a tool button's click: chooseTool, then the
    // text commit); Tool::None otherwise.
    Tool tool = Tool::None;

    bool operator==(const EditorKeyAction&) const = default;
};

// The editor window's key handler. key is a virtual-key code; only Shift,
// Alt and Ctrl of modifiers count. uploadModifier is an index (0 none, 1 Alt,
// 2 Ctrl, 3 Shift) and uploadKey a virtual-key code, as last loaded. The
// key is never consumed: the focused control still receives it. One key
// can ask for two things (Escape as the upload key closes, then delivers):
// the editor window carries them out in the order given, empty for none.
std::vector<EditorKeyAction> commandsForKey(bool editorVisible, uint16_t key, Qt::KeyboardModifiers modifiers,
                                            Tool currentTool, int32_t uploadModifier, uint16_t uploadKey);
