#include "editor/Renderers.h"

#include <algorithm>
#include <cmath>
#include "editor/FrameComposer.h"
#include "editor/Rasterizer.h"

namespace {

// The scissors frame is drawn in green whatever colour the tools have.
constexpr Color scissorsFrameColor = 0x00FF00;
constexpr Color white = 0xFFFFFF;

double sign(double v) { return (v > 0) - (v < 0); }

// The common frame of the line, arrow, rectangle and ellipse: a preview
// goes onto the surface over a fresh selection view; a commit goes into a
// whole copy of the current step, which becomes exactly one new step, also
// when nothing of the shape is visible.
template <class TDraw>
void drawFramed(EditorSession& session, bool commit, TDraw&& Draw) {
    if (commit) {
        QImage step = session.history.currentCopy();
        Draw(step);
        session.history.push(step);
    } else {
        paintSelection(session, false);
        Draw(session.surface);
    }
}

// The four sides from the two opposite corners, each line leaving out its
// end point: the corners (P.x, S.y) and (S.x, P.y) stay unpainted by this
// copy of the frame.
void frameLines(QImage& canvas, int64_t sx, int64_t sy, int64_t px, int64_t py, Color color, bool dashed) {
    platformLine(canvas, sx, sy, sx, py, color, dashed);
    platformLine(canvas, sx, sy, px, sy, color, dashed);
    platformLine(canvas, px, py, px, sy, color, dashed);
    platformLine(canvas, px, py, sx, py, color, dashed);
}

}  // namespace

std::vector<QPoint> strokeOffsets(int32_t toolWidth) {
    // Truncating division, so widths 1 and 2 share h = 0. The square runs
    // from -h to 2h + 1 and so leans right and down; strokes have always
    // been drawn that way.
    // A width typed into the settings file by hand is taken as it is, but
    // not without bound: a huge one would ask for billions of copies and
    // take the editor down with it.
    const int32_t h = (std::min(toolWidth, maxStrokeWidth) - 1) / 2;
    std::vector<QPoint> offsets;
    if (2 * h + 1 >= -h)
        offsets.reserve(static_cast<size_t>(3 * h + 2) * static_cast<size_t>(3 * h + 2));
    for (int32_t i = -h; i <= 2 * h + 1; ++i)
        for (int32_t j = -h; j <= 2 * h + 1; ++j)
            offsets.emplace_back(i, j);
    return offsets;
}

void drawLine(EditorSession& session, int32_t x, int32_t y, bool commit) {
    const PixelPoint s = session.lastPoint;
    const Color color = session.toolColor;
    const std::vector<QPoint> offsets = strokeOffsets(session.toolWidth);
    drawFramed(session, commit, [&](QImage& canvas) {
        for (const QPoint& o : offsets)
            antialiasedLine(canvas, double(s.x) + o.x(), double(s.y) + o.y(), double(x) + o.x(), double(y) + o.y(),
                            color);
    });
}

void drawArrow(EditorSession& session, int32_t x, int32_t y, bool commit) {
    const PixelPoint s = session.lastPoint;
    const Color color = session.toolColor;
    const std::vector<QPoint> offsets = strokeOffsets(session.toolWidth);

    // u points from the pointer to the press point, its larger component
    // scaled to +-1. The signs are taken before a zero dy becomes 1, so a
    // level drag tilts the head by 1/|dx| and a click collapses it to S.
    double dx = double(s.x) - x;
    double dy = double(s.y) - y;
    const double sx = sign(dx);
    const double sy = sign(dy);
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
    const double w = session.toolWidth;
    const std::vector<PixelPoint> head = {
        {roundEven(s.x - 7 * w * ux + 2 * w * uy), roundEven(s.y - 7 * w * uy - 2 * w * ux)},
        s,
        {roundEven(s.x - 7 * w * ux - 2 * w * uy), roundEven(s.y - 7 * w * uy + 2 * w * ux)},
    };

    drawFramed(session, commit, [&](QImage& canvas) {
        // The solid polygon and the outline-only pass that follows it paint
        // the same outline in the same colour, so the head is one fill and
        // one outline.
        polygonFill(canvas, head, color);
        polygonOutline(canvas, head, color);
        // The shaft is a fan: every copy starts at the tip and only its far
        // end is offset, so it is one pixel wide at the head.
        for (const QPoint& o : offsets)
            antialiasedLine(canvas, s.x, s.y, double(x) + o.x(), double(y) + o.y(), color);
    });
}

void drawRectangle(EditorSession& session, int32_t x, int32_t y, bool commit) {
    const PixelPoint s = session.lastPoint;
    const Color color = session.toolColor;
    const std::vector<QPoint> offsets = strokeOffsets(session.toolWidth);
    drawFramed(session, commit, [&](QImage& canvas) {
        for (const QPoint& o : offsets)
            frameLines(canvas, int64_t(s.x) + o.x(), int64_t(s.y) + o.y(), int64_t(x) + o.x(), int64_t(y) + o.y(),
                       color, false);
    });
}

void drawEllipse(EditorSession& session, int32_t x, int32_t y, bool commit) {
    const Color color = session.toolColor;
    const std::vector<QPoint> offsets = strokeOffsets(session.toolWidth);
    // Every copy has the same box, only shifted.
    const EllipseOutline outline(session.lastPoint.x, session.lastPoint.y, x, y);
    drawFramed(session, commit, [&](QImage& canvas) {
        for (const QPoint& o : offsets)
            outline.draw(canvas, o.x(), o.y(), color);
    });
}

void drawPencil(EditorSession& session, int32_t x, int32_t y, bool commit) {
    paintSelection(session, false);
    // A press fills the buffer from the current step; should a stroke ever
    // end without one, it starts from that step rather than pushing an
    // empty picture in its place.
    if (session.pencilBuffer.isNull())
        session.pencilBuffer = session.history.currentCopy();
    const PixelPoint l = session.lastPoint;
    for (const QPoint& o : strokeOffsets(session.toolWidth))
        platformLine(session.pencilBuffer, int64_t(l.x) + o.x(), int64_t(l.y) + o.y(), int64_t(x) + o.x(),
                     int64_t(y) + o.y(), session.toolColor);
    if (commit)
        session.history.push(session.pencilBuffer);
    session.lastPoint = {x, y};
}

void drawScissorsFrame(EditorSession& session, int32_t x, int32_t y, bool commit) {
    const PixelPoint s = session.lastPoint;
    if (!commit) {
        paintSelection(session, false);
        frameLines(session.surface, s.x, s.y, x, y, scissorsFrameColor, true);
        return;
    }
    Scissors& sc = session.scissors;
    frameLines(sc.snapshot, s.x, s.y, x, y, scissorsFrameColor, true);
    // Carry the move made since the last commit into the snapshot; the
    // frame just drawn stays wherever this does not paint over it.
    if (session.pointerShift & ssShift)
        fillRect(sc.snapshot, sc.sourceRect, white);
    copyRect(sc.snapshot, sc.destRect, sc.snapshot, sc.sourceRect);
    sc.sourceRect = PixelRect::spanned(s, {x, y});
    sc.destRect = sc.sourceRect;
    sc.startRect = sc.sourceRect;
}

void drawScissorsMove(EditorSession& session, int32_t x, int32_t y, ShiftState shift) {
    paintSelection(session, false);
    Scissors& sc = session.scissors;
    sc.destRect = sc.startRect.offset(x - session.lastPoint.x, y - session.lastPoint.y);
    // With Shift the region is cut out rather than copied: its old place
    // shows white.
    if (shift & ssShift)
        fillRect(session.surface, sc.sourceRect, white);
    copyRect(session.surface, sc.destRect, sc.snapshot, sc.sourceRect);
}
