#pragma once
#include <QImage>
#include <QRect>

// Reads a rectangle of the X screen (virtual-desktop pixels) into rawCapture
// (Format_RGB32, pixels unchanged) and Dimmed (every channel halved), in one
// pass. Uses shared memory when the server offers it. Returns false when
// there is no X connection or the server refuses the read.
// dimmed null: the raw picture alone.
bool captureScreenRect(const QRect& rect, QImage& rawCapture, QImage* dimmed);
inline bool captureScreenRect(const QRect& rect, QImage& rawCapture, QImage& dimmed) {
    return captureScreenRect(rect, rawCapture, &dimmed);
}

// Readies what captureScreenRect keeps between captures for a rectangle of
// that size: the shared segment is made (or grown), attached and its pages
// are in memory, so the first capture pays for none of it. Nothing is read
// from the screen. False when there is no X connection or no shared memory;
// the capture then reads the plain way and has nothing to ready.
bool prepareScreenCapture(const QSize& size);

// The halving of every channel (v -> v >> 1), with the pixels made opaque;
// also the second half of captureScreenRect. Works two pixels per step.
// dimmed null: only the opaque raw picture is written.
void dimInto(const uchar* source, qsizetype sourceStride, QImage& rawCapture, QImage* dimmed);
inline void dimInto(const uchar* source, qsizetype sourceStride, QImage& rawCapture, QImage& dimmed) {
    dimInto(source, sourceStride, rawCapture, &dimmed);
}
