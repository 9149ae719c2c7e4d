#pragma once
#include <QByteArray>
#include <QImage>
#include "editor/Geometry.h"

// Baseline JPEG (JFIF, YCbCr, 8 bits) at quality 100 of the pixels of Image
// inside Region, every other encoder setting left at libjpeg's defaults so the
// bytes match what `cjpeg -quality 100` makes of the same pixels. The part of
// Region outside the image is ignored; nothing left means an empty result.
// An encoder failure (out of memory) also gives an empty result.
QByteArray EncodeJpeg(const QImage& Image, const TRect& Region);
