#pragma once
#include <QImage>
#include <QRect>

// Reads a rectangle of the X screen (virtual-desktop pixels) into rawCapture
// (Format_RGB32, pixels unchanged) and Dimmed (every channel halved), in one
// pass. Uses shared memory when the server offers it. Returns false when
// there is no X connection or the server refuses the read.
bool captureScreenRect(const QRect& rect, QImage& rawCapture, QImage& dimmed);

// The halving of every channel (v -> v >> 1), with the pixels made opaque;
// also the second half of captureScreenRect. Works two pixels per step.
void dimInto(const uchar* source, qsizetype sourceStride, QImage& rawCapture, QImage& dimmed);
