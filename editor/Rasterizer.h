#pragma once
#include <QImage>
#include <cstdint>
#include <vector>
#include "editor/Color.h"
#include "editor/Geometry.h"

// A 1-pixel antialiased line (Xiaolin Wu) blended into Canvas; pixels off
// the canvas are skipped. Canvas is Format_RGB32.
void AntialiasedLine(QImage& Canvas, double X0, double Y0, double X1, double Y1, TColor Color);

// The aliased 1-pixel figures the shape renderers are made of. Each one
// writes straight into the scan lines of a Format_RGB32 canvas, leaves out
// whatever lies off it, and does nothing on a null image.

// Dash pattern of a dashed line, counted along the line from its start.
constexpr int32_t DashOn = 6;
constexpr int32_t DashOff = 2;

// A line from (X0, Y0) towards (X1, Y1) that leaves out its end point, so a
// line to the same point paints nothing. The minor coordinate of the k-th
// pixel is the exact one rounded half away from the start.
void PlatformLine(QImage& Canvas, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, TColor Color,
                  bool Dashed = false);

// The closed outline through Points (every corner is painted, also when the
// polygon has collapsed into one point).
void PolygonOutline(QImage& Canvas, const std::vector<TPoint>& Points, TColor Color);
// The pixels whose centres lie inside Points or on its edges.
void PolygonFill(QImage& Canvas, const std::vector<TPoint>& Points, TColor Color);

// The outline of the ellipse inscribed in the box with corners (X1, Y1) and
// (X2, Y2), right and bottom edges excluded; it touches all four sides of the
// box. Made once per box size, so that thick strokes only shift it.
class TEllipseOutline {
public:
    TEllipseOutline(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2);
    // Draws the outline shifted by (DX, DY).
    void Draw(QImage& Canvas, int64_t DX, int64_t DY, TColor Color) const;

private:
    // The box, half-open, and its size less one pixel (the distance between
    // the centres of its outer pixels, which is twice the radius).
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int64_t W = -1, H = -1;
    // In doubled coordinates about the centre (steps of 2, parity of W and
    // H): the outline's X in each row and its Y in each column, first
    // quadrant, mirrored onto the other three when drawn.
    std::vector<int64_t> XOfRow;
    std::vector<int64_t> YOfColumn;
};
void EllipseOutline(QImage& Canvas, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, TColor Color);

// Fills Rect (half-open) with Color.
void FillRect(QImage& Canvas, const TRect& Rect, TColor Color);
// Copies SourceRect of Source onto Dest with its top-left corner at DestRect's.
// Where the two rectangles differ in size the smaller extent is copied;
// nothing happens when either is empty. Source may be Dest itself, also with
// overlapping rectangles.
void CopyRect(QImage& Dest, const TRect& DestRect, const QImage& Source, const TRect& SourceRect);
