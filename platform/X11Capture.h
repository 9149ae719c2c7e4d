#pragma once
#include <QImage>
#include <QRect>

// Reads a rectangle of the X screen (virtual-desktop pixels) into rawCapture
// (Format_RGB32, pixels unchanged but opaque). Uses shared memory when the
// server offers it. Returns false when there is no X connection or the
// server refuses the read.
bool captureScreenRect(const QRect& rect, QImage& rawCapture);

// Readies what captureScreenRect keeps between captures for a rectangle of
// that size: the shared segment is made (or grown), attached and its pages
// are in memory, so the first capture pays for none of it. Nothing is read
// from the screen. False when there is no X connection or no shared memory;
// the capture then reads the plain way and has nothing to ready.
bool prepareScreenCapture(const QSize& size);

// Whether the X server reads and writes memory we share with it, as a server
// on this machine does: true once prepareScreenCapture or a capture has made
// a segment the server took. A remote server (ssh -X) gets pictures through
// its socket instead, 33 MB for a 4K screen.
bool screenSharesMemory();

// The rows of source, as many as rawCapture has, copied into it with every
// pixel made opaque: X leaves the alpha byte of a 24-bit screen at zero.
// The second half of captureScreenRect; source may be rawCapture's own
// pixels.
void opaqueInto(const uchar* source, qsizetype sourceStride, QImage& rawCapture);
