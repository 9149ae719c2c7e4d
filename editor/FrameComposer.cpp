#include "editor/FrameComposer.h"
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "editor/FrameDamage.h"

namespace {

constexpr Color guidePenColor = 0xA0FFA0;
constexpr Color labelColor = 0x00FF00;
constexpr int32_t widthLabelRise = 20;
constexpr int32_t heightLabelGap = 10;

// The surface starts with a small default face and keeps the label font once
// a label has been drawn; both are made once, with their metrics.
struct SurfaceFonts {
    QFont normal;
    QFont label;
    QFontMetrics defaultMetrics;
    QFontMetrics labelMetrics;

    static QFont make(int pixelSize) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(pixelSize);
        return f;
    }
    SurfaceFonts()
        : normal(make(11)), label(make(16)), defaultMetrics(normal), labelMetrics(label) {}
};

const SurfaceFonts& surfaceFonts() {
    static const SurfaceFonts fonts;
    return fonts;
}

inline QRgb* row(QImage& img, int y) {
    return reinterpret_cast<QRgb*>(img.bits() + qsizetype(y) * img.bytesPerLine());
}
inline const QRgb* row(const QImage& img, int y) {
    return reinterpret_cast<const QRgb*>(img.constBits() + qsizetype(y) * img.bytesPerLine());
}

bool is32Bit(const QImage& img) {
    return img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32;
}

// What lies outside the selection is the backdrop: the capture as taken,
// halved in every channel as it is copied, so no dimmed copy of the monitor
// need be kept.
inline QRgb dimmedPixel(QRgb v) { return ((v >> 1) & 0x007F7F7Fu) | 0xFF000000u; }

// Columns [x0, x1) of a capture row onto a surface row, dimmed.
inline void backdropPixels(QRgb* to, const QRgb* from, int x0, int x1) {
    for (int x = x0; x < x1; ++x)
        to[x] = dimmedPixel(from[x]);
}

// Copies columns [x0, x1) of row y from src to the same place of dst, as far
// as src reaches; dst's bounds are the caller's.
inline void copySpan(QImage& dst, const QImage& src, int y, int x0, int x1) {
    if (y >= src.height())
        return;
    x1 = std::min(x1, src.width());
    if (x1 <= x0)
        return;
    std::memcpy(row(dst, y) + x0, row(src, y) + x0, size_t(x1 - x0) * sizeof(QRgb));
}

// Rows [y0, y1) of src onto dst whole. Pictures of one width are one block
// in memory, and one large copy lets the C library stream it past the cache.
void copyRows(QImage& dst, const QImage& src, int y0, int y1) {
    y1 = std::min({y1, dst.height(), src.height()});
    if (y1 <= y0)
        return;
    if (src.width() == dst.width() && src.bytesPerLine() == dst.bytesPerLine()) {
        std::memcpy(row(dst, y0), row(src, y0), size_t(y1 - y0) * size_t(dst.bytesPerLine()));
        return;
    }
    for (int y = y0; y < y1; ++y)
        copySpan(dst, src, y, 0, dst.width());
}

// The same rectangle of src onto dst; other formats go through QPainter.
void copyRect(QImage& dst, const QImage& src, QRect r) {
    r &= dst.rect();
    r &= src.rect();
    if (r.isEmpty())
        return;
    if (src.format() == QImage::Format_RGB32 && r.left() == 0 && r.width() == dst.width()) {
        copyRows(dst, src, r.top(), r.bottom() + 1);
    } else if (is32Bit(src)) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            copySpan(dst, src, y, r.left(), r.right() + 1);
        // An ARGB source must not leave its alpha in the opaque surface.
        if (src.format() == QImage::Format_ARGB32)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (QRgb* p = row(dst, y) + r.left(), *e = p + r.width(); p != e; ++p)
                    *p |= 0xFF000000u;
    } else {
        QPainter p(&dst);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(r, src, r);
    }
}

// Rows [y0, y1) of the backdrop onto the surface whole.
void backdropRows(QImage& dst, const QImage& capture, int y0, int y1) {
    y1 = std::min({y1, dst.height(), capture.height()});
    const int x1 = std::min(dst.width(), capture.width());
    for (int y = y0; y < y1; ++y)
        backdropPixels(row(dst, y), row(capture, y), 0, x1);
}

// Columns [x0, x1) of row y of the backdrop, as far as the capture reaches.
void backdropSpan(QImage& dst, const QImage& capture, int y, int x0, int x1) {
    if (y >= capture.height())
        return;
    backdropPixels(row(dst, y), row(capture, y), x0, std::min(x1, capture.width()));
}

// The whole backdrop onto the surface; a capture of another format is made
// 32-bit first.
void backdropWhole(QImage& dst, const QImage& capture) {
    if (is32Bit(capture)) {
        backdropRows(dst, capture, 0, dst.height());
        return;
    }
    backdropRows(dst, capture.convertToFormat(QImage::Format_RGB32), 0, dst.height());
}

// Backdrop and bright area in one pass: the dimmed capture everywhere except
// where bright covers r, so no pixel is written twice. Gives the same
// picture as copying the backdrop whole and r of bright over it.
void composeBackdrop(QImage& s, const QImage& capture, const QImage& bright, const PixelRect& r) {
    QRect b = r.toQRect() & s.rect() & bright.rect();
    if (!is32Bit(capture) || !is32Bit(bright) || bright.format() != QImage::Format_RGB32) {
        backdropWhole(s, capture);
        if (!b.isEmpty())
            copyRect(s, bright, b);
        return;
    }
    const int w = s.width();
    const int h = s.height();
    if (b.isEmpty()) {
        backdropRows(s, capture, 0, h);
        return;
    }
    backdropRows(s, capture, 0, b.top());
    for (int y = b.top(); y <= b.bottom(); ++y) {
        backdropSpan(s, capture, y, 0, b.left());
        copySpan(s, bright, y, b.left(), b.right() + 1);
        backdropSpan(s, capture, y, b.right() + 1, w);
    }
    backdropRows(s, capture, b.bottom() + 1, h);
}

void verticalLine(QImage& s, int32_t x, QRgb c) {
    if (x < 0 || x >= s.width())
        return;
    for (int y = 0, h = s.height(); y < h; ++y)
        row(s, y)[x] = c;
}

void horizontalLine(QImage& s, int32_t y, QRgb c) {
    if (y < 0 || y >= s.height())
        return;
    QRgb* line = row(s, y);
    std::fill(line, line + s.width(), c);
}

// The labels, in order, that the plan says to draw.
void drawLabels(QImage& s, const FrameOverlay& o, const std::array<bool, 2>& which) {
    if (!(o.labelShown[0] && which[0]) && !(o.labelShown[1] && which[1]))
        return;
    QPainter p(&s);
    p.setFont(surfaceFonts().label);
    p.setPen(toQColor(labelColor));
    p.setBackgroundMode(Qt::TransparentMode);
    for (size_t i = 0; i < o.labels.size(); ++i)
        if (o.labelShown[i] && which[i])
            p.drawText(o.labelAt[i], o.labels[i]);
}

// The whole frame: backdrop, lines, labels.
void composeWhole(QImage& s, const QImage& capture, const QImage& bright, const QRect& b, const FrameOverlay& o,
                  bool guideView) {
    if (guideView)
        backdropWhole(s, capture);
    else
        composeBackdrop(s, capture, bright, PixelRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1});
    const QRgb c = toQRgb(o.pen);
    verticalLine(s, o.columns[0], c);
    verticalLine(s, o.columns[1], c);
    horizontalLine(s, o.rows[0], c);
    horizontalLine(s, o.rows[1], c);
    drawLabels(s, o, {true, true});
}

// The part of a frame the plan asks for, pixel for pixel what composeWhole
// gives there. The layout is the plain one FrameDamage insists on (opaque
// 32-bit pictures, the capture of the surface's size). Rows are visited
// once each: restoring the backdrop and setting the columns' pixels happen
// in the same pass, since a column of a tall surface touches a fresh page
// of memory in every row.
void composePart(QImage& s, const QImage& capture, const QImage& bright, const QRect& b, const FrameOverlay& o,
                 const FrameDamage::Plan& plan) {
    const QRgb c = toQRgb(o.pen);
    const int w = s.width();
    const int h = s.height();
    uchar* const surfaceBits = s.bits();
    const qsizetype surfaceStride = s.bytesPerLine();
    const uchar* const captureBits = capture.constBits();
    const qsizetype captureStride = capture.bytesPerLine();
    const uchar* const brightBits = b.isEmpty() ? nullptr : bright.constBits();
    const qsizetype brightStride = bright.bytesPerLine();
    auto surfaceRow = [&](int y) { return reinterpret_cast<QRgb*>(surfaceBits + y * surfaceStride); };
    auto copy = [](QRgb* to, const uchar* fromRow, int x0, int x1) {
        if (x1 - x0 == 1)
            to[x0] = reinterpret_cast<const QRgb*>(fromRow)[x0];
        else if (x1 > x0)
            std::memcpy(to + x0, reinterpret_cast<const QRgb*>(fromRow) + x0, size_t(x1 - x0) * sizeof(QRgb));
    };

    // Columns drawn whole also cross rows the restored region misses.
    auto wholeColumns = [&](int y0, int y1) {
        for (size_t i = 0; i < 2; ++i) {
            const int32_t x = o.columns[i];
            if (!plan.lineWhole[i] || x < 0 || x >= w)
                continue;
            for (int y = y0; y < y1; ++y)
                surfaceRow(y)[x] = c;
        }
    };
    const QRegion& region = plan.restore;
    int y = 0;
    for (auto band = region.begin(), end = region.end(); band != end;) {
        auto bandEnd = band;
        while (bandEnd != end && bandEnd->top() == band->top())
            ++bandEnd;
        wholeColumns(y, band->top());
        // Which columns cross this band where it is restored.
        std::array<bool, 2> column{};
        for (size_t i = 0; i < 2; ++i) {
            const int32_t x = o.columns[i];
            column[i] = x >= 0 && x < w && plan.lineWhole[i];
            for (auto r = band; !column[i] && r != bandEnd; ++r)
                column[i] = r->left() <= x && x <= r->right();
        }
        for (y = band->top(); y <= band->bottom(); ++y) {
            QRgb* line = surfaceRow(y);
            const QRgb* backRow = reinterpret_cast<const QRgb*>(captureBits + y * captureStride);
            const bool brightRow = brightBits && y >= b.top() && y <= b.bottom();
            const uchar* brightRow_ = brightRow ? brightBits + y * brightStride : nullptr;
            for (auto r = band; r != bandEnd; ++r) {
                const int x0 = r->left();
                const int x1 = r->right() + 1;
                if (!brightRow) {
                    backdropPixels(line, backRow, x0, x1);
                    continue;
                }
                const int bl = std::clamp(b.left(), x0, x1);
                const int br = std::clamp(b.right() + 1, x0, x1);
                backdropPixels(line, backRow, x0, bl);
                copy(line, brightRow_, bl, br);
                backdropPixels(line, backRow, br, x1);
            }
            if (column[0])
                line[o.columns[0]] = c;
            if (column[1])
                line[o.columns[1]] = c;
        }
        band = bandEnd;
    }
    wholeColumns(y, h);

    for (size_t i = 0; i < 2; ++i) {
        const int32_t ly = o.rows[i];
        if (ly < 0 || ly >= h)
            continue;
        QRgb* line = surfaceRow(ly);
        if (plan.lineWhole[2 + i]) {
            std::fill(line, line + w, c);
            continue;
        }
        for (const QRect& r : region)
            if (r.top() <= ly && ly <= r.bottom())
                std::fill(line + r.left(), line + r.right() + 1, c);
    }
    drawLabels(s, o, plan.drawLabel);
}

// Where each part of the overlay paints: 1-pixel strips for the lines, and
// for each label its ink box and its advance box grown by a margin, for
// antialiasing.
OverlayAreas overlayAreas(const QImage& s, const FrameOverlay& o) {
    OverlayAreas a;
    for (size_t i = 0; i < 2; ++i) {
        if (o.columns[i] >= 0 && o.columns[i] < s.width())
            a.lines[i] = QRect(o.columns[i], 0, 1, s.height());
        if (o.rows[i] >= 0 && o.rows[i] < s.height())
            a.lines[2 + i] = QRect(0, o.rows[i], s.width(), 1);
    }
    const QFontMetrics& m = surfaceFonts().labelMetrics;
    for (size_t i = 0; i < o.labels.size(); ++i) {
        if (!o.labelShown[i])
            continue;
        const QPoint at = o.labelAt[i];
        const QRect ink = m.boundingRect(o.labels[i]).translated(at);
        const QRect box(at.x(), at.y() - m.ascent(), m.horizontalAdvance(o.labels[i]), m.height());
        a.labels[i] = ink.united(box).adjusted(-4, -4, 4, 4) & s.rect();
    }
    return a;
}

}  // namespace

// One frame of the selection or guide view: all of it, or only what
// differs from the last one.
void FrameComposer::composeFrame(const QImage& capture, const QImage& brightPicture, const QRect& bright,
                                 const FrameOverlay& overlay, bool guideView) {
    QImage& s = picture;
    const OverlayAreas areas = overlayAreas(s, overlay);
    const FrameDamage::Plan plan = frameDamage.plan(s, capture, brightPicture, bright, overlay, areas);
    if (plan.whole)
        composeWhole(s, capture, brightPicture, bright, overlay, guideView);
    else
        composePart(s, capture, brightPicture, bright, overlay, plan);
    frameDamage.composed(s, capture, brightPicture, bright, overlay, areas, plan);
}

QPoint toolbarPlacement(PixelPoint p, PixelPoint pointer, QSize panel, QSize monitor) {
    const int32_t x = pointer.x;
    const int32_t y = pointer.y;
    const int32_t w = panel.width();
    const int32_t h = panel.height();
    const int32_t mw = monitor.width();
    const int32_t mh = monitor.height();

    const int32_t left = std::min(p.x, x) + std::abs(x - p.x) / 2 - w / 2;
    const int32_t bottom = std::max(p.y, y);
    const int32_t top = std::min(p.y, y);
    int32_t panelTop;
    if (mh - bottom > h)
        panelTop = bottom;
    else if (top > h)
        panelTop = top - h;
    else
        panelTop = bottom - h;
    // A selection near a corner or an edge would put part of the panel, and
    // the buttons there, off the monitor, where no click reaches them.
    // Without a monitor size (no capture yet) there is nothing to keep to.
    const auto onMonitor = [](int32_t at, int32_t size, int32_t monitor) {
        return monitor > 0 ? std::max<int32_t>(0, std::min(at, monitor - size)) : at;
    };
    return QPoint(onMonitor(left, w, mw), onMonitor(panelTop, h, mh));
}

void FrameComposer::paintGuideView(const QImage& capture, PixelPoint pressPoint, PixelPoint pointer) {
    if (picture.isNull())
        return;
    surfacePenColor = guidePenColor;
    FrameOverlay o;
    o.pen = guidePenColor;
    o.columns = {pressPoint.x, pointer.x};
    o.rows = {pressPoint.y, pointer.y};
    static const QImage noPicture;
    composeFrame(capture, noPicture, QRect(), o, true);
}

void FrameComposer::paintSelection(const QImage& capture, const QImage& bright, PixelPoint selStart,
                                   PixelPoint K) {
    if (picture.isNull())
        return;
    const PixelRect r = PixelRect::spanned(selStart, K);

    FrameOverlay o;
    o.pen = surfacePenColor;
    o.columns = {selStart.x, K.x};
    o.rows = {selStart.y, K.y};

    // Sizes in 64 bits: points dragged far off the surface must not overflow.
    const int64_t dx = std::llabs(int64_t(K.x) - selStart.x);
    const int64_t dy = std::llabs(int64_t(K.y) - selStart.y);
    o.labels = {QString::number(dx), QString::number(dy)};

    // Extents come from the font the surface has before this frame's labels:
    // the small default face on the very first labelled frame.
    const SurfaceFonts& f = surfaceFonts();
    const QFontMetrics& m = surfaceLabelFont ? f.labelMetrics : f.defaultMetrics;
    const int64_t wx = r.left + dx / 2 - m.horizontalAdvance(o.labels[0]) / 2;
    const int64_t wy = int64_t(r.top) - widthLabelRise;
    const int64_t hx = int64_t(r.left) - heightLabelGap - m.horizontalAdvance(o.labels[1]);
    const int64_t hy = r.top + dy / 2 - m.height() / 2;
    surfaceLabelFont = true;

    // Labels far off the surface are skipped; QPainter takes int positions.
    const int ascent = f.labelMetrics.ascent();
    auto place = [&](size_t i, int64_t x, int64_t y) {
        constexpr int64_t far = 1 << 24;
        o.labelShown[i] = !(x < -far || x > far || y < -far || y > far);
        if (o.labelShown[i])
            o.labelAt[i] = QPoint(int(x), int(y) + ascent);
    };
    place(0, wx, wy);
    place(1, hx, hy);

    composeFrame(capture, bright, r.toQRect() & picture.rect() & bright.rect(), o, false);
}
