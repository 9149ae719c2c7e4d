#include "editor/Painting.h"
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "editor/Renderers.h"
#include "editor/Selection.h"

namespace {

constexpr TColor GuidePenColor = 0xA0FFA0;
constexpr TColor LabelColor = 0x00FF00;
constexpr int32_t WidthLabelRise = 20;
constexpr int32_t HeightLabelGap = 10;

// The surface starts with a small default face and keeps the label font once
// a label has been drawn; both are made once, with their metrics.
struct TSurfaceFonts {
    QFont Default;
    QFont Label;
    QFontMetrics DefaultMetrics;
    QFontMetrics LabelMetrics;

    static QFont Make(int pixelSize) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(pixelSize);
        return f;
    }
    TSurfaceFonts()
        : Default(Make(11)), Label(Make(16)), DefaultMetrics(Default), LabelMetrics(Label) {}
};

const TSurfaceFonts& SurfaceFonts() {
    static const TSurfaceFonts fonts;
    return fonts;
}

inline QRgb* Row(QImage& img, int y) {
    return reinterpret_cast<QRgb*>(img.bits() + qsizetype(y) * img.bytesPerLine());
}
inline const QRgb* Row(const QImage& img, int y) {
    return reinterpret_cast<const QRgb*>(img.constBits() + qsizetype(y) * img.bytesPerLine());
}

bool Is32Bit(const QImage& img) {
    return img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32;
}

// Copies columns [x0, x1) of row y from Src to the same place of Dst, as far
// as Src reaches; Dst's bounds are the caller's.
inline void CopySpan(QImage& Dst, const QImage& Src, int y, int x0, int x1) {
    if (y >= Src.height())
        return;
    x1 = std::min(x1, Src.width());
    if (x1 <= x0)
        return;
    std::memcpy(Row(Dst, y) + x0, Row(Src, y) + x0, size_t(x1 - x0) * sizeof(QRgb));
}

// Rows [y0, y1) of Src onto Dst whole. Pictures of one width are one block
// in memory, and one large copy lets the C library stream it past the cache.
void CopyRows(QImage& Dst, const QImage& Src, int y0, int y1) {
    y1 = std::min({y1, Dst.height(), Src.height()});
    if (y1 <= y0)
        return;
    if (Src.width() == Dst.width() && Src.bytesPerLine() == Dst.bytesPerLine()) {
        std::memcpy(Row(Dst, y0), Row(Src, y0), size_t(y1 - y0) * size_t(Dst.bytesPerLine()));
        return;
    }
    for (int y = y0; y < y1; ++y)
        CopySpan(Dst, Src, y, 0, Dst.width());
}

// The same rectangle of Src onto Dst; other formats go through QPainter.
void CopyRect(QImage& Dst, const QImage& Src, QRect r) {
    r &= Dst.rect();
    r &= Src.rect();
    if (r.isEmpty())
        return;
    if (Src.format() == QImage::Format_RGB32 && r.left() == 0 && r.width() == Dst.width()) {
        CopyRows(Dst, Src, r.top(), r.bottom() + 1);
    } else if (Is32Bit(Src)) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            CopySpan(Dst, Src, y, r.left(), r.right() + 1);
        // An ARGB source must not leave its alpha in the opaque surface.
        if (Src.format() == QImage::Format_ARGB32)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (QRgb* p = Row(Dst, y) + r.left(), *e = p + r.width(); p != e; ++p)
                    *p |= 0xFF000000u;
    } else {
        QPainter p(&Dst);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(r, Src, r);
    }
}

// Backdrop and bright area in one pass: Dimmed everywhere except where
// Bright covers R, so no pixel is written twice. Gives the same picture as
// copying the backdrop whole and R of Bright over it.
void ComposeBackdrop(QImage& S, const QImage& Dimmed, const QImage& Bright, const TRect& R) {
    QRect b = R.ToQRect() & S.rect() & Bright.rect();
    if (!Is32Bit(Dimmed) || !Is32Bit(Bright) || Bright.format() != QImage::Format_RGB32) {
        CopyRect(S, Dimmed, S.rect());
        if (!b.isEmpty())
            CopyRect(S, Bright, b);
        return;
    }
    const int w = S.width();
    const int h = S.height();
    if (b.isEmpty()) {
        CopyRows(S, Dimmed, 0, h);
        return;
    }
    CopyRows(S, Dimmed, 0, b.top());
    for (int y = b.top(); y <= b.bottom(); ++y) {
        CopySpan(S, Dimmed, y, 0, b.left());
        CopySpan(S, Bright, y, b.left(), b.right() + 1);
        CopySpan(S, Dimmed, y, b.right() + 1, w);
    }
    CopyRows(S, Dimmed, b.bottom() + 1, h);
}

void VerticalLine(QImage& S, int32_t x, QRgb c) {
    if (x < 0 || x >= S.width())
        return;
    for (int y = 0, h = S.height(); y < h; ++y)
        Row(S, y)[x] = c;
}

void HorizontalLine(QImage& S, int32_t y, QRgb c) {
    if (y < 0 || y >= S.height())
        return;
    QRgb* row = Row(S, y);
    std::fill(row, row + S.width(), c);
}

void GuideLines(TEditorState& E, TPoint a, TPoint b) {
    const QRgb c = ToQRgb(E.SurfacePenColor);
    VerticalLine(E.Surface, a.x, c);
    VerticalLine(E.Surface, b.x, c);
    HorizontalLine(E.Surface, a.y, c);
    HorizontalLine(E.Surface, b.y, c);
}

const QImage& BrightSource(TEditorState& E) {
    if (E.Tools.CurrentTool == ToolPencil && (E.PointerShift & ssLeft))
        return E.PencilBuffer;
    if (E.Tools.CurrentTool == ToolScissors)
        return E.Scissors.Snapshot;
    return E.History.Current();
}

}  // namespace

QPoint ToolbarPlacement(const TEditorState& E) {
    const TPoint P = E.PressPoint;
    const int32_t x = E.PointerX;
    const int32_t y = E.PointerY;
    const int32_t W = E.ToolsPnlSize.width();
    const int32_t H = E.ToolsPnlSize.height();
    const int32_t MH = E.CaptureMonitor.isEmpty() ? E.Surface.height() : E.CaptureMonitor.height();

    const int32_t left = std::min(P.x, x) + std::abs(x - P.x) / 2 - W / 2;
    const int32_t bottom = std::max(P.y, y);
    const int32_t top = std::min(P.y, y);
    int32_t panelTop;
    if (MH - bottom > H)
        panelTop = bottom;
    else if (top > H)
        panelTop = top - H;
    else
        panelTop = bottom - H;
    return QPoint(left, panelTop);
}

void PaintGuideView(TEditorState& E) {
    if (E.Surface.isNull())
        return;
    CopyRect(E.Surface, E.History.Dimmed, E.Surface.rect());
    E.SurfacePenColor = GuidePenColor;
    GuideLines(E, E.PressPoint, TPoint{E.PointerX, E.PointerY});
}

void PaintSelection(TEditorState& E, bool FollowPointer) {
    if (E.Surface.isNull())
        return;
    const TPoint K = FollowPointer ? TPoint{E.PointerX, E.PointerY} : E.SelEnd;
    const TRect R = TRect::Spanned(E.SelStart, K);

    ComposeBackdrop(E.Surface, E.History.Dimmed, BrightSource(E), R);
    GuideLines(E, E.SelStart, K);

    // Sizes in 64 bits: points dragged far off the surface must not overflow.
    const int64_t dx = std::llabs(int64_t(K.x) - E.SelStart.x);
    const int64_t dy = std::llabs(int64_t(K.y) - E.SelStart.y);
    const QString Wt = QString::number(dx);
    const QString Ht = QString::number(dy);

    // Extents come from the font the surface has before this frame's labels:
    // the small default face on the very first labelled frame.
    const TSurfaceFonts& F = SurfaceFonts();
    const QFontMetrics& m = E.SurfaceLabelFont ? F.LabelMetrics : F.DefaultMetrics;
    const int64_t wx = R.Left + dx / 2 - m.horizontalAdvance(Wt) / 2;
    const int64_t wy = int64_t(R.Top) - WidthLabelRise;
    const int64_t hx = int64_t(R.Left) - HeightLabelGap - m.horizontalAdvance(Ht);
    const int64_t hy = R.Top + dy / 2 - m.height() / 2;

    if (FollowPointer)
        E.ToolsPnlPos = ToolbarPlacement(E);

    E.SurfaceLabelFont = true;
    QPainter p(&E.Surface);
    p.setFont(F.Label);
    p.setPen(ToQColor(LabelColor));
    p.setBackgroundMode(Qt::TransparentMode);
    const int ascent = F.LabelMetrics.ascent();
    // Labels far off the surface are skipped; QPainter takes int positions.
    auto draw = [&](int64_t x, int64_t y, const QString& s) {
        constexpr int64_t Far = 1 << 24;
        if (x < -Far || x > Far || y < -Far || y > Far)
            return;
        p.drawText(int(x), int(y) + ascent, s);
    };
    draw(wx, wy, Wt);
    draw(hx, hy, Ht);
}

void Painter(TEditorState& E) {
    emit E.textPanelRepaintRequested();

    const int32_t px = E.PointerX;
    const int32_t py = E.PointerY;
    if (E.PointerShift & ssLeft) {
        switch (E.Tools.CurrentTool) {
        case ToolNone: PaintSelection(E, true); break;
        case ToolPencil: DrawPencil(E, px, py, false); break;
        case ToolLine: DrawLine(E, px, py, false); break;
        case ToolArrow: DrawArrow(E, px, py, false); break;
        case ToolSquare: DrawRectangle(E, px, py, false); break;
        case ToolCircle: DrawEllipse(E, px, py, false); break;
        case ToolScissors:
            if (E.Scissors.Dragging) {
                DrawScissorsMove(E, px, py, E.PointerShift);
                emit E.cursorChanged(TCursor::Drag);
            } else {
                DrawScissorsFrame(E, px, py, false);
                emit E.cursorChanged(TCursor::Cross);
            }
            break;
        default: break;  // the text tool draws nothing while the button is held
        }
        return;
    }

    ApplyHoverRule(E);
    if (E.Tools.CurrentTool == ToolNone && E.ReleasePoint.x == E.PressPoint.x)
        PaintGuideView(E);
    else
        PaintSelection(E, false);
}
