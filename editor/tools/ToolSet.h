#pragma once
#include "editor/Tool.h"
#include "editor/tools/AnnotationTool.h"
#include "editor/tools/ArrowTool.h"
#include "editor/tools/EllipseTool.h"
#include "editor/tools/LineTool.h"
#include "editor/tools/PencilTool.h"
#include "editor/tools/PixelateTool.h"
#include "editor/tools/RectangleTool.h"
#include "editor/tools/ScissorsTool.h"
#include "editor/tools/SelectionTool.h"
#include "editor/tools/TextTool.h"

// One editor's tools, one instance of each; a code without a tool (read
// from a hand-edited settings file) gets one that does nothing at all.
class ToolSet {
public:
    ToolSet() = default;
    ToolSet(const ToolSet&) = delete;
    ToolSet& operator=(const ToolSet&) = delete;

    AnnotationTool& tool(Tool tool);
    const AnnotationTool& tool(Tool tool) const;
    const ScissorsTool& scissorsTool() const { return scissors; }

private:
    // A code the settings file held without a tool behind it.
    class UnknownTool final : public AnnotationTool {
    public:
        std::optional<SurfaceCursor> cursor() const override { return std::nullopt; }
    };

    SelectionTool selection;
    TextTool text;
    PencilTool pencil;
    ArrowTool arrow;
    LineTool line;
    EllipseTool ellipse;
    RectangleTool rectangle;
    ScissorsTool scissors;
    PixelateTool pixelate;
    UnknownTool unknown;
};
