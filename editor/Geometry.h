#pragma once
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdint>

// Editor coordinates: device pixels of the captured monitor, (0, 0) at its
// top-left corner. Nothing clamps them; points off the surface are kept.
struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// Half-open: a point is inside when left <= x < right and top <= y < bottom,
// so a rectangle of zero width or height contains nothing.
struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    static PixelRect spanned(PixelPoint a, PixelPoint b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
    PixelRect offset(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    QRect toQRect() const { return QRect(left, top, width(), height()); }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Nearest integer with ties to the even one, as the editor's geometry needs
// (std::nearbyint follows the default round-to-nearest-even mode).
inline int32_t roundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
