#include "editor/Keyboard.h"

namespace {
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_Z = 'Z';
}  // namespace

std::vector<EditorKeyAction> FormKeyDown(bool EditorVisible, uint16_t Key, TShiftState Shift, int32_t CurrentTool,
                                         int32_t UploadModifier, uint16_t UploadKey) {
    std::vector<EditorKeyAction> actions;
    if (!EditorVisible)
        return actions;
    const bool ctrl = Shift & ssCtrl;
    const bool shift = Shift & ssShift;
    const bool alt = Shift & ssAlt;

    // Escape does not end the handler: an upload key of Escape delivers too.
    if (Key == VK_ESCAPE)
        actions.push_back({EditorKeyCommand::CloseEditor});

    if (ctrl && Key >= '1' && Key <= '7') {
        static constexpr int32_t DigitTools[] = {ToolScissors, ToolPencil, ToolLine, ToolArrow,
                                                 ToolText,     ToolCircle, ToolSquare};
        actions.push_back({EditorKeyCommand::ChooseTool, DigitTools[Key - '1']});
    }

    if (Key == VK_Z && ctrl && shift) {
        actions.push_back({EditorKeyCommand::Redo});
        return actions;
    }
    if (Key == VK_Z && ctrl) {
        actions.push_back({EditorKeyCommand::Undo});
        return actions;
    }

    if (Key != UploadKey)
        return actions;
    // The first rule that holds delivers; a required modifier need not be
    // the only one held.
    if ((UploadModifier == 0 && CurrentTool != ToolText) || (ctrl && UploadModifier == 2) ||
        (shift && UploadModifier == 3) || (alt && UploadModifier == 1))
        actions.push_back({EditorKeyCommand::Deliver});
    return actions;
}
