/*
 * Maps each tool to its toolbar button's box in design pixels, and maps an indicator's left back
 * to a box. The pixelate button has its own smaller box, and every other button shares the
 * ordinary 33-pixel size.
 */
#include "editor/ToolChoice.h"

namespace {
constexpr int buttonTop = 11;
constexpr int buttonSize = 33;
constexpr QRect ordinaryButton(int left) { return QRect(left, buttonTop, buttonSize, buttonSize); }
}  // namespace

QRect toolButtonBox(Tool tool) {
    switch (tool) {
    case Tool::Arrow: return ordinaryButton(123);
    case Tool::Rectangle: return ordinaryButton(167);
    case Tool::Pencil: return ordinaryButton(211);
    case Tool::Line: return ordinaryButton(255);
    case Tool::Ellipse: return ordinaryButton(299);
    case Tool::Text: return ordinaryButton(343);
    case Tool::Scissors: return ordinaryButton(386);
    // Centred on the other buttons' middle row (27).
    case Tool::Pixelate: return QRect(379, 17, 21, 21);
    // Tool::None and any unknown code from the settings get an empty box, which toolButtonLeft
    // reports as -1.
    default: return QRect();
    }
}

int32_t toolButtonLeft(Tool tool) {
    const QRect box = toolButtonBox(tool);
    return box.isEmpty() ? -1 : box.left();
}

QRect pressedFrameBox(int32_t left) {
    const QRect pixelate = toolButtonBox(Tool::Pixelate);
    // For example, a left of 379 gives the pixelate box (379, 17, 21, 21), and a left of 343 gives
    // (343, 11, 33, 33).
    return left == pixelate.left() ? pixelate : ordinaryButton(left);
}
