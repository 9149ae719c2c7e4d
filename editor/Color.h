#pragma once
#include <QColor>
#include <QRgb>
#include <cstdint>

// The program's colours are 0x00BBGGRR (red in the low byte); Qt's pixels are
// 0xAARRGGBB. These two functions are the only place where one becomes the
// other.
using Color = int32_t;

inline QRgb toQRgb(Color c) {
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

inline Color fromQRgb(QRgb p) {
    return static_cast<Color>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

inline QColor toQColor(Color c) { return QColor(toQRgb(c)); }
