#include "editor/Keyboard.h"

namespace {
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_Z = 'Z';

void Run(const std::function<void()>& f) {
    if (f)
        f();
}
}  // namespace

void FormKeyDown(bool EditorVisible, uint16_t Key, TShiftState Shift, int32_t CurrentTool, int32_t UploadModifier,
                 uint16_t UploadKey, const TKeyCommands& Commands) {
    if (!EditorVisible)
        return;
    const bool ctrl = Shift & ssCtrl;
    const bool shift = Shift & ssShift;
    const bool alt = Shift & ssAlt;

    // Escape does not end the handler: an upload key of Escape delivers too.
    if (Key == VK_ESCAPE)
        Run(Commands.CloseEditor);

    if (ctrl && Key >= '1' && Key <= '7' && Commands.ToolButtonClick) {
        static constexpr int32_t DigitTools[] = {ToolScissors, ToolPencil, ToolLine, ToolArrow,
                                                 ToolText,     ToolCircle, ToolSquare};
        Commands.ToolButtonClick(DigitTools[Key - '1']);
    }

    if (Key == VK_Z && ctrl && shift) {
        Run(Commands.Redo);
        return;
    }
    if (Key == VK_Z && ctrl) {
        Run(Commands.Undo);
        return;
    }

    if (Key != UploadKey)
        return;
    // The first rule that holds delivers; a required modifier need not be
    // the only one held.
    if ((UploadModifier == 0 && CurrentTool != ToolText) || (ctrl && UploadModifier == 2) ||
        (shift && UploadModifier == 3) || (alt && UploadModifier == 1))
        Run(Commands.Deliver);
}
