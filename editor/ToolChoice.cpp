#include "editor/ToolChoice.h"

int32_t toolButtonLeft(Tool tool) {
    switch (tool) {
    case Tool::Arrow: return 123;
    case Tool::Rectangle: return 167;
    case Tool::Pencil: return 211;
    case Tool::Line: return 255;
    case Tool::Ellipse: return 299;
    case Tool::Text: return 343;
    case Tool::Scissors: return 386;
    default: return -1;
    }
}
