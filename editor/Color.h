#pragma once
#include <QColor>
#include <QRgb>
#include <cstdint>

// The program's colours are 0x00BBGGRR (red in the low byte); Qt's pixels are
// 0xAARRGGBB. These two functions are the only place where one becomes the
// other.
using TColor = int32_t;

inline QRgb ToQRgb(TColor c) {
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

inline TColor FromQRgb(QRgb p) {
    return static_cast<TColor>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

inline QColor ToQColor(TColor c) { return QColor(ToQRgb(c)); }
