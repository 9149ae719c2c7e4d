#include "editor/Keyboard.h"

namespace {
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_Z = 'Z';
constexpr uint16_t VK_A = 'A';
}  // namespace

std::vector<EditorKeyAction> commandsForKey(bool editorVisible, uint16_t key, Qt::KeyboardModifiers modifiers,
                                            Tool currentTool, int32_t uploadModifier, uint16_t uploadKey) {
    std::vector<EditorKeyAction> actions;
    if (!editorVisible)
        return actions;
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);

    // Escape does not end the handler: an upload key of Escape delivers too.
    if (key == VK_ESCAPE)
        actions.push_back({EditorKeyCommand::CloseEditor});

    if (ctrl && key >= '1' && key <= '8') {
        static constexpr Tool digitTools[] = {Tool::Scissors, Tool::Pencil,  Tool::Line,      Tool::Arrow,
                                              Tool::Text,     Tool::Ellipse, Tool::Rectangle, Tool::Pixelate};
        actions.push_back({EditorKeyCommand::ChooseTool, digitTools[key - '1']});
    }

    // The whole monitor, for a capture made from the keyboard alone. The
    // text tool's memo keeps Ctrl+A for its own text.
    if (key == VK_A && ctrl && !shift && !alt && currentTool != Tool::Text)
        actions.push_back({EditorKeyCommand::SelectAll});

    if (key == VK_Z && ctrl && shift) {
        actions.push_back({EditorKeyCommand::Redo});
        return actions;
    }
    if (key == VK_Z && ctrl) {
        actions.push_back({EditorKeyCommand::Undo});
        return actions;
    }

    if (key != uploadKey)
        return actions;
    // The first rule that holds delivers; a required modifier need not be
    // the only one held.
    if ((uploadModifier == 0 && currentTool != Tool::Text) || (ctrl && uploadModifier == 2) ||
        (shift && uploadModifier == 3) || (alt && uploadModifier == 1))
        actions.push_back({EditorKeyCommand::Deliver});
    return actions;
}
