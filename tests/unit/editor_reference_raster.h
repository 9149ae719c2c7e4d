#pragma once
// Plain, slow reference drawings for the pixel tests of the rasterizer and
// the renderers: written straight from the rules, one QImage::pixel and
// setPixel per pixel, with none of the production code's shortcuts
// (clipped walks, error terms, magic-number rounding).
#include <QImage>
#include <QString>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace ref {

inline QRgb rgb(uint32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The backdrop outside the selection: a pixel of the capture with every
// channel halved, rounded down.
inline QRgb dimmed(QRgb capture) { return qRgb(qRed(capture) / 2, qGreen(capture) / 2, qBlue(capture) / 2); }

inline QImage filled(int w, int h, uint32_t bgr) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(rgb(bgr));
    return img;
}

// Lists the pixels where two pictures differ, for readable failures.
inline std::string diff(const QImage& got, const QImage& want) {
    if (got.size() != want.size())
        return "size differs";
    std::string out;
    int shown = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y) && shown++ < 12)
                out += "(" + std::to_string(x) + "," + std::to_string(y) + ") got " +
                       QString::number(got.pixel(x, y) & 0xFFFFFF, 16).toStdString() + " want " +
                       QString::number(want.pixel(x, y) & 0xFFFFFF, 16).toStdString() + "; ";
    return out;
}

inline void plot(QImage& img, int64_t x, int64_t y, QRgb c) {
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        img.setPixel(int(x), int(y), c);
}

// Xiaolin Wu's line as the editor defines it.
inline void wuLine(QImage& img, double x0, double y0, double x1, double y1, uint32_t bgr) {
    const double cr = bgr & 0xFF, cg = (bgr >> 8) & 0xFF, cb = (bgr >> 16) & 0xFF;
    auto fpart = [](double v) { return v - std::floor(v); };
    double dx = x1 - x0, dy = y1 - y0;
    const bool steep = std::abs(dy) > std::abs(dx);
    auto blend = [&](double x, double y, double c) {
        long px = std::lrint(x), py = std::lrint(y);  // lrint: ties to even
        if (steep)
            std::swap(px, py);
        if (px < 0 || py < 0 || px >= img.width() || py >= img.height())
            return;
        const QRgb o = img.pixel(int(px), int(py));
        const long r = std::lrint(cr * c + (1 - c) * qRed(o));
        const long g = std::lrint(cg * c + (1 - c) * qGreen(o));
        const long b = std::lrint(cb * c + (1 - c) * qBlue(o));
        img.setPixel(int(px), int(py), qRgb(int(r), int(g), int(b)));
    };
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
        std::swap(dx, dy);
    }
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (dx == 0)
        dx = 1e-9;
    const double g = dy / dx;
    double xend = std::nearbyint(x0);
    double yend = (xend - x0) * g + y0;
    double xgap = 1 - fpart(x0 + 0.5);
    const double xp1 = xend;
    blend(xp1, std::floor(yend), (1 - fpart(yend)) * xgap);
    blend(xp1, std::floor(yend) + 1, fpart(yend) * xgap);
    double intery = yend + g;
    xend = std::nearbyint(x1);
    yend = (xend - x1) * g + y1;
    xgap = fpart(x1 + 0.5);
    const double xp2 = xend;
    blend(xp2, std::floor(yend), (1 - fpart(yend)) * xgap);
    blend(xp2, std::floor(yend) + 1, fpart(yend) * xgap);
    for (double x = xp1 + 1; x <= xp2 - 1; x += 1) {
        blend(x, std::floor(intery), 1 - fpart(intery));
        blend(x, std::floor(intery) + 1, fpart(intery));
        intery += g;
    }
}

// The aliased line: n = the larger of |dx| and |dy| pixels, the k-th one
// offset along the minor axis by k * minor / n rounded half away from the
// start; the end point itself is left out. Dashes count k from the start.
inline void line(QImage& img, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t bgr, bool dashed = false) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    for (int64_t k = 0; k < n; ++k) {
        if (dashed && k % 8 >= 6)
            continue;
        auto along = [&](int64_t d) {
            const int64_t s = d < 0 ? -1 : 1;
            // floor((2k|d| + n) / 2n), all terms non-negative.
            return s * ((2 * k * std::llabs(d) + n) / (2 * n));
        };
        if (std::llabs(dx) >= std::llabs(dy))
            plot(img, x0 + (dx < 0 ? -k : k), y0 + along(dy), rgb(bgr));
        else
            plot(img, x0 + along(dx), y0 + (dy < 0 ? -k : k), rgb(bgr));
    }
}

// Pixel centres inside the triangle or on its edges.
inline bool inTriangle(int64_t x, int64_t y, QPoint a, QPoint b, QPoint c) {
    auto cross = [](QPoint p, QPoint q, int64_t x, int64_t y) {
        return (int64_t(q.x()) - p.x()) * (y - p.y()) - (int64_t(q.y()) - p.y()) * (x - p.x());
    };
    const int64_t d1 = cross(a, b, x, y), d2 = cross(b, c, x, y), d3 = cross(c, a, x, y);
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// A solid triangle in one colour: its inside and edges, then its outline.
inline void triangle(QImage& img, QPoint a, QPoint b, QPoint c, uint32_t bgr) {
    const bool flat = (int64_t(b.x()) - a.x()) * (int64_t(c.y()) - a.y()) ==
                      (int64_t(b.y()) - a.y()) * (int64_t(c.x()) - a.x());
    if (!flat)
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (inTriangle(x, y, a, b, c))
                    img.setPixel(x, y, rgb(bgr));
    line(img, a.x(), a.y(), b.x(), b.y(), bgr);
    line(img, b.x(), b.y(), c.x(), c.y(), bgr);
    line(img, c.x(), c.y(), a.x(), a.y(), bgr);
    for (QPoint p : {a, b, c})
        plot(img, p.x(), p.y(), rgb(bgr));
}

// A picture with a different colour in every pixel, so that a blend or a
// copy from the wrong place shows.
inline QImage noise(int w, int h, uint32_t seed = 1) {
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            img.setPixel(x, y, qRgb((s >> 8) & 0xFF, (s >> 16) & 0xFF, (s >> 24) & 0xFF));
        }
    return img;
}

}  // namespace ref
