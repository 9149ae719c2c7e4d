#pragma once
#include <QImage>
#include <cstdint>
#include "editor/Geometry.h"

// The scissors tool's working region: a rectangle of snapshot being moved.
struct Scissors {
    PixelRect sourceRect;
    PixelRect destRect;
    PixelRect startRect;
    bool dragging = false;
    QImage snapshot;

    // Callers pass editor coordinates cut to 16 bits, so a negative
    // coordinate is never inside.
    bool contains(uint16_t x, uint16_t y) const { return destRect.contains(x, y); }
};
