#pragma once
#include <QImage>
#include <optional>
#include <Qt>
#include "editor/Color.h"
#include "editor/Geometry.h"
#include "editor/SurfaceCursor.h"

class FrameDamage;
class History;

// What the editor hands a tool for one step of a gesture: the pictures it
// may draw on and the values it draws with. A tool never announces anything
// itself; it leaves what the views should do (its cursor, the text panel)
// here, and the editor passes it on once the tool is done.
struct ToolCanvas {
    History& history;
    // The frame the editor has just composed, for previews, and what keeps
    // track of the parts of it that changed.
    QImage& surface;
    FrameDamage& damage;
    // The selection's two corners, which the selection tool spans.
    PixelPoint& selStart;
    PixelPoint& selEnd;
    // Where the gesture's last step ended; a tool drawing segment by segment
    // moves it along.
    PixelPoint& lastPoint;
    Color color = 0;
    int32_t width = 0;
    // The modifiers held at the last pointer move.
    Qt::KeyboardModifiers modifiers;

    // Left by the tool for the views.
    std::optional<SurfaceCursor> cursor;
    std::optional<PixelPoint> textPanelAt;
};
