#pragma once
#include <QImage>
#include <cstdint>
#include <vector>
#include "editor/Color.h"
#include "editor/Geometry.h"

// A 1-pixel antialiased line (Xiaolin Wu) blended into canvas; pixels off
// the canvas are skipped. canvas is Format_RGB32.
void antialiasedLine(QImage& canvas, double x0, double y0, double x1, double y1, Color color);

// The aliased 1-pixel figures the shape renderers are made of. Each one
// writes straight into the scan lines of a Format_RGB32 canvas, leaves out
// whatever lies off it, and does nothing on a null image.

// Dash pattern of a dashed line, counted along the line from its start.
constexpr int32_t dashOn = 6;
constexpr int32_t dashOff = 2;

// A line from (x0, y0) towards (x1, y1) that leaves out its end point, so a
// line to the same point paints nothing. The minor coordinate of the k-th
// pixel is the exact one rounded half away from the start.
void platformLine(QImage& canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Color color,
                  bool dashed = false);

// The four sides of the rectangle with opposite corners (sx, sy) and
// (px, py), each line leaving out its end point: the corners (px, sy) and
// (sx, py) stay unpainted by one copy of the frame.
void rectangleOutline(QImage& canvas, int64_t sx, int64_t sy, int64_t px, int64_t py, Color color, bool dashed);

// The closed outline through points (every corner is painted, also when the
// polygon has collapsed into one point).
void polygonOutline(QImage& canvas, const std::vector<PixelPoint>& points, Color color);
// The pixels whose centres lie inside points or on its edges.
void polygonFill(QImage& canvas, const std::vector<PixelPoint>& points, Color color);

// The outline of the ellipse inscribed in the box with corners (x1, y1) and
// (x2, y2), right and bottom edges excluded; it touches all four sides of the
// box. Made once per box size, so that thick strokes only shift it.
class EllipseOutline {
public:
    EllipseOutline(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
    // Draws the outline shifted by (dx, dy).
    void draw(QImage& canvas, int64_t dx, int64_t dy, Color color) const;

private:
    // The box, half-open, and its size less one pixel (the distance between
    // the centres of its outer pixels, which is twice the radius).
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t w = -1, h = -1;
    // In doubled coordinates about the centre (steps of 2, parity of w and
    // h): the outline's x in each row and its y in each column, first
    // quadrant, mirrored onto the other three when drawn.
    std::vector<int64_t> xOfRow;
    std::vector<int64_t> yOfColumn;
};

// Fills rect (half-open) with color.
void fillRect(QImage& canvas, const PixelRect& rect, Color color);
// Copies sourceRect of source onto dest with its top-left corner at destRect's.
// Where the two rectangles differ in size the smaller extent is copied;
// nothing happens when either is empty. source may be dest itself, also with
// overlapping rectangles.
void copyRect(QImage& dest, const PixelRect& destRect, const QImage& source, const PixelRect& sourceRect);
