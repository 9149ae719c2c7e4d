#pragma once
#include <QImage>
#include <QRect>

// Reads a rectangle of the X screen (virtual-desktop pixels) into RawCapture
// (Format_RGB32, pixels unchanged) and Dimmed (every channel halved), in one
// pass. Uses shared memory when the server offers it. Returns false when
// there is no X connection or the server refuses the read.
bool CaptureScreenRect(const QRect& Rect, QImage& RawCapture, QImage& Dimmed);

// The halving of every channel (v -> v >> 1), with the pixels made opaque;
// also the second half of CaptureScreenRect. Works two pixels per step.
void DimInto(const uchar* Source, qsizetype SourceStride, QImage& RawCapture, QImage& Dimmed);
