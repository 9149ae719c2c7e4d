#include "editor/FrameComposer.h"
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "editor/Selection.h"
#include "editor/tools/AnnotationTool.h"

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

// Copies columns [x0, x1) of row y from Src to the same place of Dst, as far
// as Src reaches; Dst's bounds are the caller's.
inline void copySpan(QImage& dst, const QImage& src, int y, int x0, int x1) {
    if (y >= src.height())
        return;
    x1 = std::min(x1, src.width());
    if (x1 <= x0)
        return;
    std::memcpy(row(dst, y) + x0, row(src, y) + x0, size_t(x1 - x0) * sizeof(QRgb));
}

// Rows [y0, y1) of Src onto Dst whole. Pictures of one width are one block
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

// The same rectangle of Src onto Dst; other formats go through QPainter.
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

// Backdrop and bright area in one pass: Dimmed everywhere except where
// Bright covers R, so no pixel is written twice. Gives the same picture as
// copying the backdrop whole and R of Bright over it.
void composeBackdrop(QImage& s, const QImage& dimmed, const QImage& bright, const PixelRect& r) {
    QRect b = r.toQRect() & s.rect() & bright.rect();
    if (!is32Bit(dimmed) || !is32Bit(bright) || bright.format() != QImage::Format_RGB32) {
        copyRect(s, dimmed, s.rect());
        if (!b.isEmpty())
            copyRect(s, bright, b);
        return;
    }
    const int w = s.width();
    const int h = s.height();
    if (b.isEmpty()) {
        copyRows(s, dimmed, 0, h);
        return;
    }
    copyRows(s, dimmed, 0, b.top());
    for (int y = b.top(); y <= b.bottom(); ++y) {
        copySpan(s, dimmed, y, 0, b.left());
        copySpan(s, bright, y, b.left(), b.right() + 1);
        copySpan(s, dimmed, y, b.right() + 1, w);
    }
    copyRows(s, dimmed, b.bottom() + 1, h);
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

void guideLines(EditorSession& session, PixelPoint a, PixelPoint b) {
    const QRgb c = toQRgb(session.surfacePenColor);
    verticalLine(session.surface, a.x, c);
    verticalLine(session.surface, b.x, c);
    horizontalLine(session.surface, a.y, c);
    horizontalLine(session.surface, b.y, c);
}

const QImage& brightSource(const EditorSession& session) {
    if (const QImage* own = toolFor(session.tools.currentTool).shownPicture(session))
        return *own;
    return session.history.current();
}

}  // namespace

QPoint toolbarPlacement(const EditorSession& session) {
    const PixelPoint p = session.pressPoint;
    const int32_t x = session.pointerX;
    const int32_t y = session.pointerY;
    const int32_t w = session.toolsPanelSize.width();
    const int32_t h = session.toolsPanelSize.height();
    const int32_t mh = session.captureMonitor.isEmpty() ? session.surface.height() : session.captureMonitor.height();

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
    return QPoint(left, panelTop);
}

void paintGuideView(EditorSession& session) {
    if (session.surface.isNull())
        return;
    copyRect(session.surface, session.history.dimmed, session.surface.rect());
    session.surfacePenColor = guidePenColor;
    guideLines(session, session.pressPoint, PixelPoint{session.pointerX, session.pointerY});
}

void paintSelection(EditorSession& session, bool followPointer) {
    if (session.surface.isNull())
        return;
    const PixelPoint K = followPointer ? PixelPoint{session.pointerX, session.pointerY} : session.selEnd;
    const PixelRect r = PixelRect::spanned(session.selStart, K);

    composeBackdrop(session.surface, session.history.dimmed, brightSource(session), r);
    guideLines(session, session.selStart, K);

    // Sizes in 64 bits: points dragged far off the surface must not overflow.
    const int64_t dx = std::llabs(int64_t(K.x) - session.selStart.x);
    const int64_t dy = std::llabs(int64_t(K.y) - session.selStart.y);
    const QString wt = QString::number(dx);
    const QString ht = QString::number(dy);

    // Extents come from the font the surface has before this frame's labels:
    // the small default face on the very first labelled frame.
    const SurfaceFonts& f = surfaceFonts();
    const QFontMetrics& m = session.surfaceLabelFont ? f.labelMetrics : f.defaultMetrics;
    const int64_t wx = r.left + dx / 2 - m.horizontalAdvance(wt) / 2;
    const int64_t wy = int64_t(r.top) - widthLabelRise;
    const int64_t hx = int64_t(r.left) - heightLabelGap - m.horizontalAdvance(ht);
    const int64_t hy = r.top + dy / 2 - m.height() / 2;

    if (followPointer)
        session.toolsPanelPos = toolbarPlacement(session);

    session.surfaceLabelFont = true;
    QPainter p(&session.surface);
    p.setFont(f.label);
    p.setPen(toQColor(labelColor));
    p.setBackgroundMode(Qt::TransparentMode);
    const int ascent = f.labelMetrics.ascent();
    // Labels far off the surface are skipped; QPainter takes int positions.
    auto draw = [&](int64_t x, int64_t y, const QString& s) {
        constexpr int64_t far = 1 << 24;
        if (x < -far || x > far || y < -far || y > far)
            return;
        p.drawText(int(x), int(y) + ascent, s);
    };
    draw(wx, wy, wt);
    draw(hx, hy, ht);
}

void painter(EditorSession& session) {
    emit session.textPanelRepaintRequested();

    if (session.pointerShift & ssLeft) {
        // The text tool draws nothing while the button is held.
        toolFor(session.tools.currentTool).preview(session, session.pointerX, session.pointerY);
        return;
    }

    applyHoverRule(session);
    if (session.tools.currentTool == Tool::None && session.releasePoint.x == session.pressPoint.x)
        paintGuideView(session);
    else
        paintSelection(session, false);
}
