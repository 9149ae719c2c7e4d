/*
 * Maps each tool code to this set's single instance of that tool; the const lookup reuses the same
 * switch.
 */
#include "editor/tools/ToolSet.h"

AnnotationTool& ToolSet::tool(Tool tool) {
    switch (tool) {
    case Tool::None: return selection;
    case Tool::Text: return text;
    case Tool::Pencil: return pencil;
    case Tool::Arrow: return arrow;
    case Tool::Line: return line;
    case Tool::Ellipse: return ellipse;
    case Tool::Rectangle: return rectangle;
    case Tool::Scissors: return scissors;
    case Tool::Pixelate: return pixelate;
    }
    // Codes matching no enumerator, as from a hand-edited settings file, get the do-nothing tool.
    return unknown;
}

const AnnotationTool& ToolSet::tool(Tool t) const { return const_cast<ToolSet*>(this)->tool(t); }
