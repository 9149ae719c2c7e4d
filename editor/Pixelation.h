#pragma once
#include <QImage>
#include <cstdint>
#include "editor/Geometry.h"

// The pixelate tool's redaction, kept apart from any widget so that it can
// be held to a reference and timed on its own.

// The side of the square blocks at a stroke width step: 6 picture pixels a
// step, never below 8, so that even width 1 hides text of an ordinary size.
// Widths a hand-edited settings file gives (0, negative, huge) stay within
// 8 and INT32_MAX.
int32_t pixelBlockSide(int32_t width);

// Replaces area of picture (Format_RGB32), cut to the picture, with squares
// of side blockSide laid from the cut area's top-left corner; the last
// column and row of squares are cut short by the area's right and bottom
// edges. Each square (or part of one) takes the mean of its own pixels as
// they were, per channel, rounded to the nearest integer with halves
// rounded up: 2.5 becomes 3. Only an even count of pixels can give a half.
// Pixels outside the area are never read or written. Does nothing for an
// empty area, a null picture, another format or a side below 1.
void pixelate(QImage& picture, const PixelRect& area, int32_t blockSide);

// area cut to a picture of that size; empty (all zero) when nothing of it
// lies on it.
PixelRect clippedToPicture(const PixelRect& area, const QSize& picture);
