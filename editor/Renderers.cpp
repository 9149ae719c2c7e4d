#include "editor/Renderers.h"

#include <algorithm>
#include <cmath>
#include "editor/Painting.h"
#include "editor/Rasterizer.h"

namespace {

// The scissors frame is drawn in green whatever colour the tools have.
constexpr TColor ScissorsFrameColor = 0x00FF00;
constexpr TColor White = 0xFFFFFF;

double Sign(double v) { return (v > 0) - (v < 0); }

// The common frame of the line, arrow, rectangle and ellipse: a preview
// goes onto the surface over a fresh selection view; a commit goes into a
// whole copy of the current step, which becomes exactly one new step, also
// when nothing of the shape is visible.
template <class TDraw>
void DrawFramed(TEditorState& E, bool Commit, TDraw&& Draw) {
    if (Commit) {
        QImage step = E.History.CurrentCopy();
        Draw(step);
        E.History.Push(step);
    } else {
        PaintSelection(E, false);
        Draw(E.Surface);
    }
}

// The four sides from the two opposite corners, each line leaving out its
// end point: the corners (P.x, S.y) and (S.x, P.y) stay unpainted by this
// copy of the frame.
void FrameLines(QImage& Canvas, int64_t Sx, int64_t Sy, int64_t Px, int64_t Py, TColor Color, bool Dashed) {
    PlatformLine(Canvas, Sx, Sy, Sx, Py, Color, Dashed);
    PlatformLine(Canvas, Sx, Sy, Px, Sy, Color, Dashed);
    PlatformLine(Canvas, Px, Py, Px, Sy, Color, Dashed);
    PlatformLine(Canvas, Px, Py, Sx, Py, Color, Dashed);
}

}  // namespace

std::vector<QPoint> StrokeOffsets(int32_t ToolWidth) {
    // Truncating division, so widths 1 and 2 share h = 0. The square runs
    // from -h to 2h + 1 and so leans right and down; strokes have always
    // been drawn that way.
    // A width typed into the settings file by hand is taken as it is, but
    // not without bound: a huge one would ask for billions of copies and
    // take the editor down with it.
    const int32_t h = (std::min(ToolWidth, MaxStrokeWidth) - 1) / 2;
    std::vector<QPoint> offsets;
    if (2 * h + 1 >= -h)
        offsets.reserve(static_cast<size_t>(3 * h + 2) * static_cast<size_t>(3 * h + 2));
    for (int32_t i = -h; i <= 2 * h + 1; ++i)
        for (int32_t j = -h; j <= 2 * h + 1; ++j)
            offsets.emplace_back(i, j);
    return offsets;
}

void DrawLine(TEditorState& E, int32_t X, int32_t Y, bool Commit) {
    const TPoint S = E.LastPoint;
    const TColor color = E.ToolColor;
    const std::vector<QPoint> offsets = StrokeOffsets(E.ToolWidth);
    DrawFramed(E, Commit, [&](QImage& Canvas) {
        for (const QPoint& o : offsets)
            AntialiasedLine(Canvas, double(S.x) + o.x(), double(S.y) + o.y(), double(X) + o.x(), double(Y) + o.y(),
                            color);
    });
}

void DrawArrow(TEditorState& E, int32_t X, int32_t Y, bool Commit) {
    const TPoint S = E.LastPoint;
    const TColor color = E.ToolColor;
    const std::vector<QPoint> offsets = StrokeOffsets(E.ToolWidth);

    // u points from the pointer to the press point, its larger component
    // scaled to +-1. The signs are taken before a zero dy becomes 1, so a
    // level drag tilts the head by 1/|dx| and a click collapses it to S.
    double dx = double(S.x) - X;
    double dy = double(S.y) - Y;
    const double sx = Sign(dx);
    const double sy = Sign(dy);
    if (dy == 0)
        dy = 1;
    double ux, uy;
    if (std::fabs(dy) < std::fabs(dx)) {
        ux = sx;
        uy = sx * dy / dx;
    } else {
        ux = sy * dx / dy;
        uy = sy;
    }
    const double W = E.ToolWidth;
    const std::vector<TPoint> head = {
        {RoundEven(S.x - 7 * W * ux + 2 * W * uy), RoundEven(S.y - 7 * W * uy - 2 * W * ux)},
        S,
        {RoundEven(S.x - 7 * W * ux - 2 * W * uy), RoundEven(S.y - 7 * W * uy + 2 * W * ux)},
    };

    DrawFramed(E, Commit, [&](QImage& Canvas) {
        // The solid polygon and the outline-only pass that follows it paint
        // the same outline in the same colour, so the head is one fill and
        // one outline.
        PolygonFill(Canvas, head, color);
        PolygonOutline(Canvas, head, color);
        // The shaft is a fan: every copy starts at the tip and only its far
        // end is offset, so it is one pixel wide at the head.
        for (const QPoint& o : offsets)
            AntialiasedLine(Canvas, S.x, S.y, double(X) + o.x(), double(Y) + o.y(), color);
    });
}

void DrawRectangle(TEditorState& E, int32_t X, int32_t Y, bool Commit) {
    const TPoint S = E.LastPoint;
    const TColor color = E.ToolColor;
    const std::vector<QPoint> offsets = StrokeOffsets(E.ToolWidth);
    DrawFramed(E, Commit, [&](QImage& Canvas) {
        for (const QPoint& o : offsets)
            FrameLines(Canvas, int64_t(S.x) + o.x(), int64_t(S.y) + o.y(), int64_t(X) + o.x(), int64_t(Y) + o.y(),
                       color, false);
    });
}

void DrawEllipse(TEditorState& E, int32_t X, int32_t Y, bool Commit) {
    const TColor color = E.ToolColor;
    const std::vector<QPoint> offsets = StrokeOffsets(E.ToolWidth);
    // Every copy has the same box, only shifted.
    const TEllipseOutline outline(E.LastPoint.x, E.LastPoint.y, X, Y);
    DrawFramed(E, Commit, [&](QImage& Canvas) {
        for (const QPoint& o : offsets)
            outline.Draw(Canvas, o.x(), o.y(), color);
    });
}

void DrawPencil(TEditorState& E, int32_t X, int32_t Y, bool Commit) {
    PaintSelection(E, false);
    // A press fills the buffer from the current step; should a stroke ever
    // end without one, it starts from that step rather than pushing an
    // empty picture in its place.
    if (E.PencilBuffer.isNull())
        E.PencilBuffer = E.History.CurrentCopy();
    const TPoint L = E.LastPoint;
    for (const QPoint& o : StrokeOffsets(E.ToolWidth))
        PlatformLine(E.PencilBuffer, int64_t(L.x) + o.x(), int64_t(L.y) + o.y(), int64_t(X) + o.x(),
                     int64_t(Y) + o.y(), E.ToolColor);
    if (Commit)
        E.History.Push(E.PencilBuffer);
    E.LastPoint = {X, Y};
}

void DrawScissorsFrame(TEditorState& E, int32_t X, int32_t Y, bool Commit) {
    const TPoint S = E.LastPoint;
    if (!Commit) {
        PaintSelection(E, false);
        FrameLines(E.Surface, S.x, S.y, X, Y, ScissorsFrameColor, true);
        return;
    }
    TScissors& sc = E.Scissors;
    FrameLines(sc.Snapshot, S.x, S.y, X, Y, ScissorsFrameColor, true);
    // Carry the move made since the last commit into the snapshot; the
    // frame just drawn stays wherever this does not paint over it.
    if (E.PointerShift & ssShift)
        FillRect(sc.Snapshot, sc.SourceRect, White);
    CopyRect(sc.Snapshot, sc.DestRect, sc.Snapshot, sc.SourceRect);
    sc.SourceRect = TRect::Spanned(S, {X, Y});
    sc.DestRect = sc.SourceRect;
    sc.StartRect = sc.SourceRect;
}

void DrawScissorsMove(TEditorState& E, int32_t X, int32_t Y, TShiftState Shift) {
    PaintSelection(E, false);
    TScissors& sc = E.Scissors;
    sc.DestRect = sc.StartRect.Offset(X - E.LastPoint.x, Y - E.LastPoint.y);
    // With Shift the region is cut out rather than copied: its old place
    // shows white.
    if (Shift & ssShift)
        FillRect(E.Surface, sc.SourceRect, White);
    CopyRect(E.Surface, sc.DestRect, sc.Snapshot, sc.SourceRect);
}
