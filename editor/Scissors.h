#pragma once
#include <QImage>
#include <cstdint>
#include "editor/Geometry.h"

// The scissors tool's working region: a rectangle of Snapshot being moved.
struct TScissors {
    TRect SourceRect;
    TRect DestRect;
    TRect StartRect;
    bool Dragging = false;
    QImage Snapshot;

    // Callers pass editor coordinates cut to 16 bits, so a negative
    // coordinate is never inside.
    bool Contains(uint16_t X, uint16_t Y) const { return DestRect.Contains(X, Y); }
};
