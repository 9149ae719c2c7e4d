#pragma once
#include <QByteArray>
#include <QImage>
#include <QRect>

// Baseline JPEG (JFIF, YCbCr, 8 bits) at quality 100 of the pixels of image
// inside region, every other encoder setting left at libjpeg's defaults so the
// bytes match what `cjpeg -quality 100` makes of the same pixels. region runs
// from (x, y) over width x height pixels; one of zero or negative width or
// height holds nothing (it is never flipped round). The part of region outside
// the image is ignored; nothing left means an empty result. An encoder failure
// (out of memory) also gives an empty result.
QByteArray encodeJpeg(const QImage& image, const QRect& region);
