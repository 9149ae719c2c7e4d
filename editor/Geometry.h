#pragma once
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdint>

// Editor coordinates: device pixels of the captured monitor, (0, 0) at its
// top-left corner. Nothing clamps them; points off the surface are kept.
struct TPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Half-open: a point is inside when Left <= x < Right and Top <= y < Bottom,
// so a rectangle of zero width or height contains nothing.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    static TRect Spanned(TPoint a, TPoint b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int32_t x, int32_t y) const { return Left <= x && x < Right && Top <= y && y < Bottom; }
    TRect Offset(int32_t dx, int32_t dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// Nearest integer with ties to the even one, as the editor's geometry needs
// (std::nearbyint follows the default round-to-nearest-even mode).
inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
