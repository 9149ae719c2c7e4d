#include "editor/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using int128 = __int128;

// Every figure writes 32-bit pixels in place; an image in any other format
// is brought to RGB32 first, a null one is left alone.
bool writable(QImage& canvas) {
    if (canvas.isNull())
        return false;
    if (canvas.depth() != 32)
        canvas = canvas.convertToFormat(QImage::Format_RGB32);
    return true;
}

// The canvas's scan lines, detached from any shared copy once per figure
// rather than once per pixel.
struct View {
    explicit View(QImage& canvas)
        : bits(canvas.bits()), stride(canvas.bytesPerLine()), width(canvas.width()), height(canvas.height()) {}
    QRgb* row(int64_t y) const { return reinterpret_cast<QRgb*>(bits + y * stride); }
    void put(int64_t x, int64_t y, QRgb pixel) const {
        if (static_cast<uint64_t>(x) < static_cast<uint64_t>(width) &&
            static_cast<uint64_t>(y) < static_cast<uint64_t>(height))
            row(y)[x] = pixel;
    }
    uchar* bits;
    qsizetype stride;
    int64_t width;
    int64_t height;
};

// Adding and taking away 1.5 * 2^52 leaves a double in [0, 2^51) rounded to
// an integer by the FPU's own mode, nearest with ties to even; unlike
// std::nearbyint it needs no library call on baseline x86-64, and the blend
// runs it three times per pixel.
inline int nearestChannel(double v) {
    constexpr double magic = 6755399441055744.0;
    return static_cast<int>((v + magic) - magic);
}

// floor() without the library call; callers keep |v| well below 2^62.
inline int64_t floorToInt(double v) {
    int64_t i = static_cast<int64_t>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}

inline double fractionalPart(double v) { return v - static_cast<double>(floorToInt(v)); }

// The pixel step of the Wu line: blends the line colour into one pixel with
// weight c, reading and writing the scan line directly.
struct Blend {
    uchar* bits;
    qsizetype stride;
    int64_t width;
    int64_t height;
    bool steep;
    QRgb line;
    double r, g, b;

    inline void operator()(int64_t major, int64_t minor, double c) const {
        // nearest(1 * old) is old: a zero weight changes nothing.
        if (c == 0.0)
            return;
        const int64_t x = steep ? minor : major;
        const int64_t y = steep ? major : minor;
        if (static_cast<uint64_t>(x) >= static_cast<uint64_t>(width) ||
            static_cast<uint64_t>(y) >= static_cast<uint64_t>(height))
            return;
        QRgb* p = reinterpret_cast<QRgb*>(bits + y * stride) + x;
        const QRgb old = *p;
        // A pixel that already has the line colour keeps it whatever the
        // weight (the rounding error of the blend is far below one half),
        // and inside a thick stroke most of them have: no arithmetic.
        if (old == line)
            return;
        const double keep = 1.0 - c;
        *p = qRgb(nearestChannel(r * c + keep * qRed(old)), nearestChannel(g * c + keep * qGreen(old)),
                  nearestChannel(b * c + keep * qBlue(old)));
    }
};

int64_t sign(int64_t v) { return (v > 0) - (v < 0); }

int128 floorDiv(int128 n, int128 d) {  // d > 0
    int128 q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}
int128 ceilDiv(int128 n, int128 d) {  // d > 0
    int128 q = n / d;
    return (n % d != 0 && n > 0) ? q + 1 : q;
}

}  // namespace

void antialiasedLine(QImage& canvas, double x0, double y0, double x1, double y1, Color color) {
    if (!writable(canvas))
        return;
    // Callers pass 32-bit pixel coordinates plus small offsets; anything
    // beyond this bound cannot come from a pointer and would only make the
    // column walk below run for ages.
    constexpr double bound = 1LL << 40;
    for (double v : {x0, y0, x1, y1})
        if (!(std::fabs(v) <= bound))
            return;

    double dx = x1 - x0;
    double dy = y1 - y0;
    const bool steep = std::fabs(dy) > std::fabs(dx);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
        std::swap(dx, dy);
    }
    // dx and dy keep their signs: only their ratio is used below.
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (dx == 0.0)
        dx = 1e-9;
    const double g = dy / dx;

    const QRgb line = toQRgb(color);
    const Blend blend{canvas.bits(),      canvas.bytesPerLine(), canvas.width(),
                       canvas.height(),    steep,                 line,
                       double(qRed(line)), double(qGreen(line)),  double(qBlue(line))};

    // First end point: the gap weight is 1 - fpart(x0 + 0.5).
    double xend = std::nearbyint(x0);
    double yend = (xend - x0) * g + y0;
    double xgap = 1.0 - fractionalPart(x0 + 0.5);
    const int64_t xp1 = static_cast<int64_t>(xend);
    int64_t yp = floorToInt(yend);
    blend(xp1, yp, (1.0 - fractionalPart(yend)) * xgap);
    blend(xp1, yp + 1, fractionalPart(yend) * xgap);
    double intery = yend + g;

    // Second end point: here the gap weight is fpart(x1 + 0.5) itself.
    xend = std::nearbyint(x1);
    yend = (xend - x1) * g + y1;
    xgap = fractionalPart(x1 + 0.5);
    const int64_t xp2 = static_cast<int64_t>(xend);
    yp = floorToInt(yend);
    blend(xp2, yp, (1.0 - fractionalPart(yend)) * xgap);
    blend(xp2, yp + 1, fractionalPart(yend) * xgap);

    // Columns between. The running intersection is a sum, so columns before
    // the canvas are stepped through (one addition each) to keep every
    // later column's value bit for bit; columns past it end the walk. Only
    // a start millions of pixels off the canvas, which no pointer gives,
    // jumps there by one multiplication instead, at the cost of the last
    // bits.
    const int64_t majorSize = steep ? canvas.height() : canvas.width();
    const int64_t last = std::min(xp2 - 1, majorSize - 1);
    int64_t x = xp1 + 1;
    constexpr int64_t farBefore = 1 << 22;
    if (x <= last && -x > farBefore) {
        intery += g * static_cast<double>(-x);
        x = 0;
    }
    for (; x <= last && x < 0; ++x)
        intery += g;
    for (; x <= last; ++x) {
        const int64_t fy = floorToInt(intery);
        const double f = intery - static_cast<double>(fy);
        blend(x, fy, 1.0 - f);
        blend(x, fy + 1, f);
        intery += g;
    }
}

void platformLine(QImage& canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Color color, bool dashed) {
    if (!writable(canvas))
        return;
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);  // pixels painted: the end point is left out
    if (n == 0)
        return;
    const int64_t a = xMajor ? std::llabs(dy) : std::llabs(dx);
    const int64_t sMajor = sign(xMajor ? dx : dy);
    const int64_t sMinor = sign(xMajor ? dy : dx);
    const int64_t major0 = xMajor ? x0 : y0;
    const int64_t minor0 = xMajor ? y0 : x0;
    const View view(canvas);
    const int64_t majorSize = xMajor ? view.width : view.height;
    const int64_t minorSize = xMajor ? view.height : view.width;

    // Only the steps whose major coordinate lies on the canvas are walked.
    int64_t kLo, kHi;
    if (sMajor > 0) {
        kLo = std::max<int64_t>(0, -major0);
        kHi = std::min<int64_t>(n, majorSize - major0);
    } else {
        kLo = std::max<int64_t>(0, major0 - majorSize + 1);
        kHi = std::min<int64_t>(n, major0 + 1);
    }
    if (kLo >= kHi)
        return;

    // Minor offset of step k: floor((2ka + n) / 2n), carried from the first
    // visible step on as a Bresenham error term.
    const int128 start = int128(2) * kLo * a + n;
    int64_t off = static_cast<int64_t>(start / (int128(2) * n));
    int64_t err = static_cast<int64_t>(start % (int128(2) * n));
    const int64_t twoN = 2 * n;
    const int64_t twoA = 2 * a;
    const QRgb pixel = toQRgb(color);
    constexpr int64_t period = dashOn + dashOff;
    for (int64_t k = kLo; k < kHi; ++k) {
        const int64_t major = major0 + sMajor * k;
        const int64_t minor = minor0 + sMinor * off;
        if ((!dashed || k % period < dashOn) && minor >= 0 && minor < minorSize) {
            if (xMajor)
                view.row(minor)[major] = pixel;
            else
                view.row(major)[minor] = pixel;
        }
        err += twoA;
        if (err >= twoN) {
            err -= twoN;
            ++off;
        }
    }
}

void polygonOutline(QImage& canvas, const std::vector<PixelPoint>& points, Color color) {
    if (!writable(canvas) || points.empty())
        return;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const PixelPoint& p = points[i];
        const PixelPoint& q = points[(i + 1) % n];
        platformLine(canvas, p.x, p.y, q.x, q.y, color);
    }
    // Each corner starts an edge and is painted by it, except where the
    // edges have no length: a polygon collapsed into one point still shows
    // that point.
    const QRgb pixel = toQRgb(color);
    const View view(canvas);
    for (const PixelPoint& p : points)
        view.put(p.x, p.y, pixel);
}

void polygonFill(QImage& canvas, const std::vector<PixelPoint>& points, Color color) {
    if (!writable(canvas) || points.size() < 3)
        return;
    int64_t minY = points[0].y, maxY = points[0].y;
    for (const PixelPoint& p : points) {
        minY = std::min<int64_t>(minY, p.y);
        maxY = std::max<int64_t>(maxY, p.y);
    }
    minY = std::max<int64_t>(minY, 0);
    maxY = std::min<int64_t>(maxY, canvas.height() - 1);
    const QRgb pixel = toQRgb(color);
    const View view(canvas);
    const int64_t width = view.width;
    const size_t n = points.size();
    struct Cross {
        int128 num;
        int128 den;  // > 0
    };
    std::vector<Cross> cross;
    for (int64_t y = minY; y <= maxY; ++y) {
        cross.clear();
        // Edges are half-open in y (top end in, bottom end out), so a corner
        // shared by two edges is crossed once and rows pair up even-odd.
        for (size_t i = 0; i < n; ++i) {
            const PixelPoint& p = points[i];
            const PixelPoint& q = points[(i + 1) % n];
            if (p.y == q.y)
                continue;
            const PixelPoint& top = p.y < q.y ? p : q;
            const PixelPoint& bottom = p.y < q.y ? q : p;
            if (y < top.y || y >= bottom.y)
                continue;
            const int128 den = int128(bottom.y) - top.y;
            cross.push_back({int128(top.x) * den + (int128(y) - top.y) * (int128(bottom.x) - top.x), den});
        }
        std::sort(cross.begin(), cross.end(),
                  [](const Cross& l, const Cross& r) { return l.num * r.den < r.num * l.den; });
        QRgb* row = view.row(y);
        for (size_t i = 0; i + 1 < cross.size(); i += 2) {
            const int128 from = std::max<int128>(ceilDiv(cross[i].num, cross[i].den), 0);
            const int128 to = std::min<int128>(floorDiv(cross[i + 1].num, cross[i + 1].den), width - 1);
            for (int128 x = from; x <= to; ++x)
                row[static_cast<int64_t>(x)] = pixel;
        }
    }
}

namespace {

// The largest value a of base, base + 2, ... up to max for which the
// midpoint a - 1 below it still lies inside the curve, (a - 1)^2 * d <= n:
// the step nearest to sqrt(n / d), ties going outwards. Never below base.
int64_t nearestStep(int64_t base, int64_t max, int128 n, int128 d) {
    auto inside = [&](int64_t a) { return int128(a - 1) * (a - 1) * d <= n; };
    int64_t a = max;
    if (d != 0) {
        const double t = std::sqrt(static_cast<double>(n) / static_cast<double>(d));
        a = std::clamp<int64_t>(static_cast<int64_t>(t), base, max);
        if ((a - base) % 2 != 0)
            --a;
    }
    while (a + 2 <= max && inside(a + 2))
        a += 2;
    while (a - 2 >= base && !inside(a))
        a -= 2;
    return a;
}

}  // namespace

EllipseOutline::EllipseOutline(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
    : left(std::min(x1, x2)), top(std::min(y1, y2)), right(std::max(x1, x2)), bottom(std::max(y1, y2)) {
    // Boxes wider or taller than this cannot come from a pointer; they are
    // left undrawn rather than given tables of that size.
    constexpr int64_t maxSide = 1 << 20;
    if (right - left <= 0 || bottom - top <= 0 || right - left > maxSide || bottom - top > maxSide)
        return;
    // In doubled coordinates about the centre the outer pixel centres sit at
    // +-w and +-h, and the curve x^2 h^2 + y^2 w^2 = w^2 h^2 passes through
    // all four, so the outline touches every side of the box. Each row takes
    // the column nearest the curve and each column the row nearest it; the
    // two together close the gaps either leaves on its own where the curve
    // runs flat or steep.
    w = right - left - 1;
    h = bottom - top - 1;
    const int128 w2 = int128(w) * w;
    const int128 h2 = int128(h) * h;
    for (int64_t y = h % 2; y <= h; y += 2)
        xOfRow.push_back(nearestStep(w % 2, w, w2 * (h2 - int128(y) * y), h2));
    for (int64_t x = w % 2; x <= w; x += 2)
        yOfColumn.push_back(nearestStep(h % 2, h, h2 * (w2 - int128(x) * x), w2));
}

void EllipseOutline::draw(QImage& canvas, int64_t dx, int64_t dy, Color color) const {
    if (w < 0 || !writable(canvas))
        return;
    const int64_t boxLeft = left + dx, boxTop = top + dy;
    const QRgb pixel = toQRgb(color);
    const View view(canvas);
    // Only the rows and columns of the box that lie on the canvas are looked
    // at; each gives two mirrored pixels.
    const int64_t rowFrom = std::max<int64_t>(boxTop, 0);
    const int64_t rowTo = std::min<int64_t>(boxTop + h, canvas.height() - 1);
    for (int64_t y = rowFrom; y <= rowTo; ++y) {
        const int64_t rowSpan = std::llabs(2 * (y - boxTop) - h);
        const int64_t width = xOfRow[static_cast<size_t>((rowSpan - h % 2) / 2)];
        view.put(boxLeft + (w - width) / 2, y, pixel);
        view.put(boxLeft + (w + width) / 2, y, pixel);
    }
    const int64_t colFrom = std::max<int64_t>(boxLeft, 0);
    const int64_t colTo = std::min<int64_t>(boxLeft + w, canvas.width() - 1);
    for (int64_t x = colFrom; x <= colTo; ++x) {
        const int64_t colSpan = std::llabs(2 * (x - boxLeft) - w);
        const int64_t height = yOfColumn[static_cast<size_t>((colSpan - w % 2) / 2)];
        view.put(x, boxTop + (h - height) / 2, pixel);
        view.put(x, boxTop + (h + height) / 2, pixel);
    }
}

void fillRect(QImage& canvas, const PixelRect& rect, Color color) {
    if (!writable(canvas))
        return;
    const int64_t l = std::max<int64_t>(rect.left, 0), t = std::max<int64_t>(rect.top, 0);
    const int64_t r = std::min<int64_t>(rect.right, canvas.width());
    const int64_t b = std::min<int64_t>(rect.bottom, canvas.height());
    if (l >= r || t >= b)
        return;
    const QRgb pixel = toQRgb(color);
    const View view(canvas);
    for (int64_t y = t; y < b; ++y)
        std::fill_n(view.row(y) + l, r - l, pixel);
}

void copyRect(QImage& dest, const PixelRect& destRect, const QImage& source, const PixelRect& sourceRect) {
    if (destRect.isEmpty() || sourceRect.isEmpty() || source.isNull() || !writable(dest))
        return;
    const int64_t w = std::min<int64_t>(destRect.width(), sourceRect.width());
    const int64_t h = std::min<int64_t>(destRect.height(), sourceRect.height());
    // Offsets (u, v) in [u0, u1) x [v0, v1) whose pixel lies inside both images.
    const int64_t u0 = std::max<int64_t>({0, -int64_t(sourceRect.left), -int64_t(destRect.left)});
    const int64_t v0 = std::max<int64_t>({0, -int64_t(sourceRect.top), -int64_t(destRect.top)});
    const int64_t u1 = std::min<int64_t>({w, source.width() - int64_t(sourceRect.left), dest.width() - int64_t(destRect.left)});
    const int64_t v1 = std::min<int64_t>({h, source.height() - int64_t(sourceRect.top), dest.height() - int64_t(destRect.top)});
    if (u0 >= u1 || v0 >= v1)
        return;
    // The piece is taken out first, so a copy within one image (the
    // scissors move their region inside the snapshot) reads no pixel it has
    // already written.
    QImage piece = source.copy(static_cast<int>(sourceRect.left + u0), static_cast<int>(sourceRect.top + v0),
                               static_cast<int>(u1 - u0), static_cast<int>(v1 - v0));
    if (piece.depth() != 32)
        piece = piece.convertToFormat(QImage::Format_RGB32);
    const View view(dest);
    for (int64_t v = 0; v < v1 - v0; ++v)
        std::memcpy(view.row(destRect.top + v0 + v) + destRect.left + u0, piece.constScanLine(static_cast<int>(v)),
                    static_cast<size_t>(u1 - u0) * sizeof(QRgb));
}

void rectangleOutline(QImage& canvas, int64_t sx, int64_t sy, int64_t px, int64_t py, Color color, bool dashed) {
    platformLine(canvas, sx, sy, sx, py, color, dashed);
    platformLine(canvas, sx, sy, px, sy, color, dashed);
    platformLine(canvas, px, py, px, sy, color, dashed);
    platformLine(canvas, px, py, sx, py, color, dashed);
}
