#pragma once
#include "editor/tools/AnnotationTool.h"

// The text tool: a press opens the text panel there; the panel commits the
// text itself. Nothing is drawn while the button is held.
class TextTool final : public AnnotationTool {
public:
    std::optional<SurfaceCursor> cursor() const override { return SurfaceCursor::IBeam; }
    void press(ToolCanvas& canvas, PixelPoint at) override;
};
