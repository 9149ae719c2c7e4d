#include "editor/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using int128 = __int128;

// Every figure writes 32-bit pixels in place; an image in any other format
// is brought to RGB32 first, a null one is left alone.
bool Writable(QImage& Canvas) {
    if (Canvas.isNull())
        return false;
    if (Canvas.depth() != 32)
        Canvas = Canvas.convertToFormat(QImage::Format_RGB32);
    return true;
}

// The canvas's scan lines, detached from any shared copy once per figure
// rather than once per pixel.
struct TView {
    explicit TView(QImage& Canvas)
        : Bits(Canvas.bits()), Stride(Canvas.bytesPerLine()), Width(Canvas.width()), Height(Canvas.height()) {}
    QRgb* Row(int64_t y) const { return reinterpret_cast<QRgb*>(Bits + y * Stride); }
    void Put(int64_t x, int64_t y, QRgb Pixel) const {
        if (static_cast<uint64_t>(x) < static_cast<uint64_t>(Width) &&
            static_cast<uint64_t>(y) < static_cast<uint64_t>(Height))
            Row(y)[x] = Pixel;
    }
    uchar* Bits;
    qsizetype Stride;
    int64_t Width;
    int64_t Height;
};

// Adding and taking away 1.5 * 2^52 leaves a double in [0, 2^51) rounded to
// an integer by the FPU's own mode, nearest with ties to even; unlike
// std::nearbyint it needs no library call on baseline x86-64, and the blend
// runs it three times per pixel.
inline int NearestChannel(double v) {
    constexpr double Magic = 6755399441055744.0;
    return static_cast<int>((v + Magic) - Magic);
}

// floor() without the library call; callers keep |v| well below 2^62.
inline int64_t Floor(double v) {
    int64_t i = static_cast<int64_t>(v);
    return v < static_cast<double>(i) ? i - 1 : i;
}

inline double FPart(double v) { return v - static_cast<double>(Floor(v)); }

// The pixel step of the Wu line: blends the line colour into one pixel with
// weight C, reading and writing the scan line directly.
struct TBlend {
    uchar* Bits;
    qsizetype Stride;
    int64_t Width;
    int64_t Height;
    bool Steep;
    QRgb Line;
    double R, G, B;

    inline void operator()(int64_t Major, int64_t Minor, double C) const {
        // nearest(1 * old) is old: a zero weight changes nothing.
        if (C == 0.0)
            return;
        const int64_t x = Steep ? Minor : Major;
        const int64_t y = Steep ? Major : Minor;
        if (static_cast<uint64_t>(x) >= static_cast<uint64_t>(Width) ||
            static_cast<uint64_t>(y) >= static_cast<uint64_t>(Height))
            return;
        QRgb* p = reinterpret_cast<QRgb*>(Bits + y * Stride) + x;
        const QRgb old = *p;
        // A pixel that already has the line colour keeps it whatever the
        // weight (the rounding error of the blend is far below one half),
        // and inside a thick stroke most of them have: no arithmetic.
        if (old == Line)
            return;
        const double keep = 1.0 - C;
        *p = qRgb(NearestChannel(R * C + keep * qRed(old)), NearestChannel(G * C + keep * qGreen(old)),
                  NearestChannel(B * C + keep * qBlue(old)));
    }
};

int64_t Sign(int64_t v) { return (v > 0) - (v < 0); }

int128 FloorDiv(int128 n, int128 d) {  // d > 0
    int128 q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}
int128 CeilDiv(int128 n, int128 d) {  // d > 0
    int128 q = n / d;
    return (n % d != 0 && n > 0) ? q + 1 : q;
}

}  // namespace

void AntialiasedLine(QImage& Canvas, double X0, double Y0, double X1, double Y1, TColor Color) {
    if (!Writable(Canvas))
        return;
    // Callers pass 32-bit pixel coordinates plus small offsets; anything
    // beyond this bound cannot come from a pointer and would only make the
    // column walk below run for ages.
    constexpr double Bound = 1LL << 40;
    for (double v : {X0, Y0, X1, Y1})
        if (!(std::fabs(v) <= Bound))
            return;

    double dx = X1 - X0;
    double dy = Y1 - Y0;
    const bool steep = std::fabs(dy) > std::fabs(dx);
    if (steep) {
        std::swap(X0, Y0);
        std::swap(X1, Y1);
        std::swap(dx, dy);
    }
    // dx and dy keep their signs: only their ratio is used below.
    if (X1 < X0) {
        std::swap(X0, X1);
        std::swap(Y0, Y1);
    }
    if (dx == 0.0)
        dx = 1e-9;
    const double g = dy / dx;

    const QRgb line = ToQRgb(Color);
    const TBlend blend{Canvas.bits(),      Canvas.bytesPerLine(), Canvas.width(),
                       Canvas.height(),    steep,                 line,
                       double(qRed(line)), double(qGreen(line)),  double(qBlue(line))};

    // First end point: the gap weight is 1 - fpart(X0 + 0.5).
    double xend = std::nearbyint(X0);
    double yend = (xend - X0) * g + Y0;
    double xgap = 1.0 - FPart(X0 + 0.5);
    const int64_t xp1 = static_cast<int64_t>(xend);
    int64_t yp = Floor(yend);
    blend(xp1, yp, (1.0 - FPart(yend)) * xgap);
    blend(xp1, yp + 1, FPart(yend) * xgap);
    double intery = yend + g;

    // Second end point: here the gap weight is fpart(X1 + 0.5) itself.
    xend = std::nearbyint(X1);
    yend = (xend - X1) * g + Y1;
    xgap = FPart(X1 + 0.5);
    const int64_t xp2 = static_cast<int64_t>(xend);
    yp = Floor(yend);
    blend(xp2, yp, (1.0 - FPart(yend)) * xgap);
    blend(xp2, yp + 1, FPart(yend) * xgap);

    // Columns between. The running intersection is a sum, so columns before
    // the canvas are stepped through (one addition each) to keep every
    // later column's value bit for bit; columns past it end the walk. Only
    // a start millions of pixels off the canvas, which no pointer gives,
    // jumps there by one multiplication instead, at the cost of the last
    // bits.
    const int64_t majorSize = steep ? Canvas.height() : Canvas.width();
    const int64_t last = std::min(xp2 - 1, majorSize - 1);
    int64_t x = xp1 + 1;
    constexpr int64_t FarBefore = 1 << 22;
    if (x <= last && -x > FarBefore) {
        intery += g * static_cast<double>(-x);
        x = 0;
    }
    for (; x <= last && x < 0; ++x)
        intery += g;
    for (; x <= last; ++x) {
        const int64_t fy = Floor(intery);
        const double f = intery - static_cast<double>(fy);
        blend(x, fy, 1.0 - f);
        blend(x, fy + 1, f);
        intery += g;
    }
}

void PlatformLine(QImage& Canvas, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, TColor Color, bool Dashed) {
    if (!Writable(Canvas))
        return;
    const int64_t dx = X1 - X0;
    const int64_t dy = Y1 - Y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);  // pixels painted: the end point is left out
    if (n == 0)
        return;
    const int64_t a = xMajor ? std::llabs(dy) : std::llabs(dx);
    const int64_t sMajor = Sign(xMajor ? dx : dy);
    const int64_t sMinor = Sign(xMajor ? dy : dx);
    const int64_t major0 = xMajor ? X0 : Y0;
    const int64_t minor0 = xMajor ? Y0 : X0;
    const TView view(Canvas);
    const int64_t majorSize = xMajor ? view.Width : view.Height;
    const int64_t minorSize = xMajor ? view.Height : view.Width;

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
    const QRgb pixel = ToQRgb(Color);
    constexpr int64_t period = DashOn + DashOff;
    for (int64_t k = kLo; k < kHi; ++k) {
        const int64_t major = major0 + sMajor * k;
        const int64_t minor = minor0 + sMinor * off;
        if ((!Dashed || k % period < DashOn) && minor >= 0 && minor < minorSize) {
            if (xMajor)
                view.Row(minor)[major] = pixel;
            else
                view.Row(major)[minor] = pixel;
        }
        err += twoA;
        if (err >= twoN) {
            err -= twoN;
            ++off;
        }
    }
}

void PolygonOutline(QImage& Canvas, const std::vector<TPoint>& Points, TColor Color) {
    if (!Writable(Canvas) || Points.empty())
        return;
    const size_t n = Points.size();
    for (size_t i = 0; i < n; ++i) {
        const TPoint& p = Points[i];
        const TPoint& q = Points[(i + 1) % n];
        PlatformLine(Canvas, p.x, p.y, q.x, q.y, Color);
    }
    // Each corner starts an edge and is painted by it, except where the
    // edges have no length: a polygon collapsed into one point still shows
    // that point.
    const QRgb pixel = ToQRgb(Color);
    const TView view(Canvas);
    for (const TPoint& p : Points)
        view.Put(p.x, p.y, pixel);
}

void PolygonFill(QImage& Canvas, const std::vector<TPoint>& Points, TColor Color) {
    if (!Writable(Canvas) || Points.size() < 3)
        return;
    int64_t minY = Points[0].y, maxY = Points[0].y;
    for (const TPoint& p : Points) {
        minY = std::min<int64_t>(minY, p.y);
        maxY = std::max<int64_t>(maxY, p.y);
    }
    minY = std::max<int64_t>(minY, 0);
    maxY = std::min<int64_t>(maxY, Canvas.height() - 1);
    const QRgb pixel = ToQRgb(Color);
    const TView view(Canvas);
    const int64_t width = view.Width;
    const size_t n = Points.size();
    struct TCross {
        int128 Num;
        int128 Den;  // > 0
    };
    std::vector<TCross> cross;
    for (int64_t y = minY; y <= maxY; ++y) {
        cross.clear();
        // Edges are half-open in y (top end in, bottom end out), so a corner
        // shared by two edges is crossed once and rows pair up even-odd.
        for (size_t i = 0; i < n; ++i) {
            const TPoint& p = Points[i];
            const TPoint& q = Points[(i + 1) % n];
            if (p.y == q.y)
                continue;
            const TPoint& top = p.y < q.y ? p : q;
            const TPoint& bottom = p.y < q.y ? q : p;
            if (y < top.y || y >= bottom.y)
                continue;
            const int128 den = int128(bottom.y) - top.y;
            cross.push_back({int128(top.x) * den + (int128(y) - top.y) * (int128(bottom.x) - top.x), den});
        }
        std::sort(cross.begin(), cross.end(),
                  [](const TCross& l, const TCross& r) { return l.Num * r.Den < r.Num * l.Den; });
        QRgb* row = view.Row(y);
        for (size_t i = 0; i + 1 < cross.size(); i += 2) {
            const int128 from = std::max<int128>(CeilDiv(cross[i].Num, cross[i].Den), 0);
            const int128 to = std::min<int128>(FloorDiv(cross[i + 1].Num, cross[i + 1].Den), width - 1);
            for (int128 x = from; x <= to; ++x)
                row[static_cast<int64_t>(x)] = pixel;
        }
    }
}

namespace {

// The largest value a of Base, Base + 2, ... up to Max for which the
// midpoint a - 1 below it still lies inside the curve, (a - 1)^2 * D <= N:
// the step nearest to sqrt(N / D), ties going outwards. Never below Base.
int64_t NearestStep(int64_t Base, int64_t Max, int128 N, int128 D) {
    auto inside = [&](int64_t a) { return int128(a - 1) * (a - 1) * D <= N; };
    int64_t a = Max;
    if (D != 0) {
        const double t = std::sqrt(static_cast<double>(N) / static_cast<double>(D));
        a = std::clamp<int64_t>(static_cast<int64_t>(t), Base, Max);
        if ((a - Base) % 2 != 0)
            --a;
    }
    while (a + 2 <= Max && inside(a + 2))
        a += 2;
    while (a - 2 >= Base && !inside(a))
        a -= 2;
    return a;
}

}  // namespace

TEllipseOutline::TEllipseOutline(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2)
    : Left(std::min(X1, X2)), Top(std::min(Y1, Y2)), Right(std::max(X1, X2)), Bottom(std::max(Y1, Y2)) {
    // Boxes wider or taller than this cannot come from a pointer; they are
    // left undrawn rather than given tables of that size.
    constexpr int64_t MaxSide = 1 << 20;
    if (Right - Left <= 0 || Bottom - Top <= 0 || Right - Left > MaxSide || Bottom - Top > MaxSide)
        return;
    // In doubled coordinates about the centre the outer pixel centres sit at
    // +-W and +-H, and the curve X^2 H^2 + Y^2 W^2 = W^2 H^2 passes through
    // all four, so the outline touches every side of the box. Each row takes
    // the column nearest the curve and each column the row nearest it; the
    // two together close the gaps either leaves on its own where the curve
    // runs flat or steep.
    W = Right - Left - 1;
    H = Bottom - Top - 1;
    const int128 w2 = int128(W) * W;
    const int128 h2 = int128(H) * H;
    for (int64_t Y = H % 2; Y <= H; Y += 2)
        XOfRow.push_back(NearestStep(W % 2, W, w2 * (h2 - int128(Y) * Y), h2));
    for (int64_t X = W % 2; X <= W; X += 2)
        YOfColumn.push_back(NearestStep(H % 2, H, h2 * (w2 - int128(X) * X), w2));
}

void TEllipseOutline::Draw(QImage& Canvas, int64_t DX, int64_t DY, TColor Color) const {
    if (W < 0 || !Writable(Canvas))
        return;
    const int64_t left = Left + DX, top = Top + DY;
    const QRgb pixel = ToQRgb(Color);
    const TView view(Canvas);
    // Only the rows and columns of the box that lie on the canvas are looked
    // at; each gives two mirrored pixels.
    const int64_t rowFrom = std::max<int64_t>(top, 0);
    const int64_t rowTo = std::min<int64_t>(top + H, Canvas.height() - 1);
    for (int64_t y = rowFrom; y <= rowTo; ++y) {
        const int64_t Y = std::llabs(2 * (y - top) - H);
        const int64_t X = XOfRow[static_cast<size_t>((Y - H % 2) / 2)];
        view.Put(left + (W - X) / 2, y, pixel);
        view.Put(left + (W + X) / 2, y, pixel);
    }
    const int64_t colFrom = std::max<int64_t>(left, 0);
    const int64_t colTo = std::min<int64_t>(left + W, Canvas.width() - 1);
    for (int64_t x = colFrom; x <= colTo; ++x) {
        const int64_t X = std::llabs(2 * (x - left) - W);
        const int64_t Y = YOfColumn[static_cast<size_t>((X - W % 2) / 2)];
        view.Put(x, top + (H - Y) / 2, pixel);
        view.Put(x, top + (H + Y) / 2, pixel);
    }
}

void EllipseOutline(QImage& Canvas, int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, TColor Color) {
    TEllipseOutline(X1, Y1, X2, Y2).Draw(Canvas, 0, 0, Color);
}

void FillRect(QImage& Canvas, const TRect& Rect, TColor Color) {
    if (!Writable(Canvas))
        return;
    const int64_t l = std::max<int64_t>(Rect.Left, 0), t = std::max<int64_t>(Rect.Top, 0);
    const int64_t r = std::min<int64_t>(Rect.Right, Canvas.width());
    const int64_t b = std::min<int64_t>(Rect.Bottom, Canvas.height());
    if (l >= r || t >= b)
        return;
    const QRgb pixel = ToQRgb(Color);
    const TView view(Canvas);
    for (int64_t y = t; y < b; ++y)
        std::fill_n(view.Row(y) + l, r - l, pixel);
}

void CopyRect(QImage& Dest, const TRect& DestRect, const QImage& Source, const TRect& SourceRect) {
    if (DestRect.IsEmpty() || SourceRect.IsEmpty() || Source.isNull() || !Writable(Dest))
        return;
    const int64_t w = std::min<int64_t>(DestRect.Width(), SourceRect.Width());
    const int64_t h = std::min<int64_t>(DestRect.Height(), SourceRect.Height());
    // Offsets (u, v) in [u0, u1) x [v0, v1) whose pixel lies inside both images.
    const int64_t u0 = std::max<int64_t>({0, -int64_t(SourceRect.Left), -int64_t(DestRect.Left)});
    const int64_t v0 = std::max<int64_t>({0, -int64_t(SourceRect.Top), -int64_t(DestRect.Top)});
    const int64_t u1 = std::min<int64_t>({w, Source.width() - int64_t(SourceRect.Left), Dest.width() - int64_t(DestRect.Left)});
    const int64_t v1 = std::min<int64_t>({h, Source.height() - int64_t(SourceRect.Top), Dest.height() - int64_t(DestRect.Top)});
    if (u0 >= u1 || v0 >= v1)
        return;
    // The piece is taken out first, so a copy within one image (the
    // scissors move their region inside the snapshot) reads no pixel it has
    // already written.
    QImage piece = Source.copy(static_cast<int>(SourceRect.Left + u0), static_cast<int>(SourceRect.Top + v0),
                               static_cast<int>(u1 - u0), static_cast<int>(v1 - v0));
    if (piece.depth() != 32)
        piece = piece.convertToFormat(QImage::Format_RGB32);
    const TView view(Dest);
    for (int64_t v = 0; v < v1 - v0; ++v)
        std::memcpy(view.Row(DestRect.Top + v0 + v) + DestRect.Left + u0, piece.constScanLine(static_cast<int>(v)),
                    static_cast<size_t>(u1 - u0) * sizeof(QRgb));
}
