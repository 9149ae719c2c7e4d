#include "editor/tools/AnnotationTool.h"
#include "editor/EditorSession.h"
#include "editor/tools/ArrowTool.h"
#include "editor/tools/EllipseTool.h"
#include "editor/tools/LineTool.h"
#include "editor/tools/PencilTool.h"
#include "editor/tools/RectangleTool.h"
#include "editor/tools/ScissorsTool.h"
#include "editor/tools/SelectionTool.h"
#include "editor/tools/TextTool.h"

void AnnotationTool::select(EditorSession& session) const {
    if (const std::optional<SurfaceCursor> c = cursor())
        emit session.cursorChanged(*c);
}

void AnnotationTool::press(EditorSession&, int32_t, int32_t) const {}
void AnnotationTool::preview(EditorSession&, int32_t, int32_t) const {}
void AnnotationTool::release(EditorSession&, Qt::KeyboardModifiers, int32_t, int32_t) const {}
const QImage* AnnotationTool::shownPicture(const EditorSession&) const { return nullptr; }

namespace {
// A code the settings file held without a tool behind it.
class UnknownTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return std::nullopt; }
};
}  // namespace

const AnnotationTool& toolFor(Tool tool) {
    static const SelectionTool selection;
    static const TextTool text;
    static const PencilTool pencil;
    static const ArrowTool arrow;
    static const LineTool line;
    static const EllipseTool ellipse;
    static const RectangleTool rectangle;
    static const ScissorsTool scissors;
    static const UnknownTool unknown;
    switch (tool) {
    case Tool::None: return selection;
    case Tool::Text: return text;
    case Tool::Pencil: return pencil;
    case Tool::Arrow: return arrow;
    case Tool::Line: return line;
    case Tool::Ellipse: return ellipse;
    case Tool::Rectangle: return rectangle;
    case Tool::Scissors: return scissors;
    }
    return unknown;
}
