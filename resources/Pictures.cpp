#include "resources/Pictures.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QScreen>
#include <QTransform>

#include <cmath>
#include <cstdlib>

namespace Pictures {
namespace {

// One palette for every picture, so that the toolbar, its overlays and the
// pop-up read as one family.
const QColor kToolbarBack(23, 18, 21);
const QColor kToolbarEdge(44, 37, 42);
const QColor kTile(38, 32, 36);
const QColor kTileEdge(52, 45, 50);
const QColor kIcon(200, 196, 200);
const QColor kDimmed(82, 76, 80);       // greyed undo / redo
const QColor kBright(232, 230, 234);    // live undo / redo
const QColor kGrip(74, 67, 72);
const QColor kSeparator(50, 43, 48);
const QColor kTrack(118, 112, 116);
const QColor kStripBorder(104, 100, 103);
const QColor kAccent(38, 168, 232);
const QColor kAccentDark(14, 112, 196);
const QColor kRing(226, 224, 228);
const QColor kOutline(20, 16, 18);
const QColor kPopupBack(41, 39, 39);

// Colour strip geometry in toolbar pixels. The knob reads row 64, so the
// strip rows must hold exact colours: they are written pixel by pixel after
// all antialiased painting is done.
constexpr int kStripTop = 63, kStripBottom = 67;    // inclusive
constexpr int kWhiteFirst = 116, kWhiteLast = 122;
constexpr int kHueFirst = 123, kHueLast = 411;
constexpr int kBlackFirst = 412, kBlackLast = 418;
constexpr int kBorderLeft = 115, kBorderRight = 419;
// The hue runs over the palette's whole hit area, not just the painted part,
// which is why the strip stops a little short of red at its right end.
constexpr int kHueSpan = 305;
constexpr int kHueValue = 233;

QImage TransparentImage(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Full-saturation hue at value 233 for strip column x. Integer arithmetic
// keeps every channel rounded to the nearest integer without any floating
// point drift; a half can never occur because 305 is odd.
QRgb SpectrumPixel(int x) {
    const int steps = (x - kHueFirst) * 6;  // hue in sixths of a turn, times 305
    const int sector = steps / kHueSpan;
    const int rest = steps % kHueSpan;
    const int rising = (2 * kHueValue * rest + kHueSpan) / (2 * kHueSpan);
    const int falling = kHueValue - rising;
    const int v = kHueValue;
    switch (sector) {
        case 0: return qRgb(v, rising, 0);
        case 1: return qRgb(falling, v, 0);
        case 2: return qRgb(0, v, rising);
        case 3: return qRgb(0, falling, v);
        case 4: return qRgb(rising, 0, v);
        default: return qRgb(v, 0, falling);
    }
}

// Undo arrow inside a 32 x 20 box; redo is its mirror image. The same path
// draws the greyed arrows in the toolbar and the bright overlays, so the
// overlay covers its shadow exactly.
void DrawUndoShape(QPainter& p, const QColor& color, bool mirrored) {
    p.save();
    if (mirrored) {
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shaft;
    shaft.moveTo(10, 7.5);
    shaft.lineTo(19, 7.5);
    shaft.cubicTo(27.5, 7.5, 27.5, 16.5, 19, 16.5);
    shaft.lineTo(12, 16.5);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shaft);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({QPointF(3, 7.5), QPointF(11, 1.5), QPointF(11, 13.5)}));
    p.restore();
}

// Tool icons, each drawn inside a 33 x 33 tile whose top-left is the origin.
void DrawArrowIcon(QPainter& p) {
    p.setPen(QPen(kIcon, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 23), QPointF(20, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    p.drawPolygon(QPolygonF({QPointF(24, 9), QPointF(22.5, 18.5), QPointF(14.5, 10.5)}));
}

void DrawSquareIcon(QPainter& p) {
    p.setPen(QPen(kIcon, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(9.5, 10.5, 14, 12));
}

void DrawPencilIcon(QPainter& p) {
    p.save();
    p.translate(16.5, 16.5);
    p.rotate(-45);
    // Body to the upper right, tip to the lower left.
    p.setPen(QPen(kIcon, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(-5, -3), QPointF(9, -3), QPointF(9, 3), QPointF(-5, 3),
                             QPointF(-10, 0)}));
    p.drawLine(QPointF(5.5, -3), QPointF(5.5, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    p.drawPolygon(QPolygonF({QPointF(-10.5, 0), QPointF(-7.5, -1.6), QPointF(-7.5, 1.6)}));
    p.restore();
}

void DrawLineIcon(QPainter& p) {
    p.setPen(QPen(kIcon, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 23.5), QPointF(23.5, 9.5));
}

void DrawCircleIcon(QPainter& p) {
    p.setPen(QPen(kIcon, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8.5, 10, 16, 13));
}

// Drawn as strokes rather than with a font, so that the picture is the same
// whichever fonts the machine has.
void DrawLetterIcon(QPainter& p) {
    p.setPen(QPen(kIcon, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(10, 24), QPointF(16.5, 9), QPointF(23, 24)}));
    p.drawLine(QPointF(12.8, 19), QPointF(20.2, 19));
}

QImage MakeToolbar() {
    QImage img(501, 81, QImage::Format_RGB32);
    img.fill(kToolbarBack);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // A faint edge on the panel's own 500 x 80; the extra column and row of
    // the picture lie outside the panel and stay plain.
    p.setPen(QPen(kToolbarEdge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, 499, 79), 4, 4);

    // Grip: the panel is dragged by its background.
    p.setPen(Qt::NoPen);
    p.setBrush(kGrip);
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 2; ++col)
            p.drawEllipse(QPointF(10.5 + col * 6, 21.5 + row * 6), 1.5, 1.5);

    // Greyed undo and redo under their live overlays.
    p.save();
    p.translate(30, 17);
    DrawUndoShape(p, kDimmed, false);
    p.restore();
    p.save();
    p.translate(73, 17);
    DrawUndoShape(p, kDimmed, true);
    p.restore();

    // Separators between the history arrows, the tools and the upload button.
    p.setPen(QPen(kSeparator, 1));
    p.drawLine(QPointF(110.5, 14), QPointF(110.5, 46));
    p.drawLine(QPointF(424.5, 12), QPointF(424.5, 69));

    // Tool tiles; the scissors' place at 386 stays empty on purpose.
    using IconFn = void (*)(QPainter&);
    const struct { int left; IconFn draw; } tools[] = {
        {123, DrawArrowIcon},  {167, DrawSquareIcon}, {211, DrawPencilIcon},
        {255, DrawLineIcon},   {299, DrawCircleIcon}, {343, DrawLetterIcon},
    };
    for (const auto& tool : tools) {
        p.save();
        p.translate(tool.left, 11);
        p.setPen(QPen(kTileEdge, 1));
        p.setBrush(kTile);
        p.drawRoundedRect(QRectF(0.5, 0.5, 32, 32), 5, 5);
        tool.draw(p);
        p.restore();
    }

    // Width track: a wedge on the knob row's centre line, thin at width 1
    // and thick at width 10.
    p.setPen(Qt::NoPen);
    p.setBrush(kTrack);
    p.drawPolygon(QPolygonF({QPointF(11, 65.5), QPointF(103, 61), QPointF(104, 65.5),
                             QPointF(103, 70)}));
    p.end();

    // The colour strip, exact pixel values.
    const QRgb border = kStripBorder.rgb();
    for (int x = kBorderLeft; x <= kBorderRight; ++x) {
        img.setPixel(x, kStripTop - 1, border);
        img.setPixel(x, kStripBottom + 1, border);
    }
    for (int y = kStripTop; y <= kStripBottom; ++y) {
        img.setPixel(kBorderLeft, y, border);
        img.setPixel(kBorderRight, y, border);
        for (int x = kWhiteFirst; x <= kWhiteLast; ++x) img.setPixel(x, y, qRgb(255, 255, 255));
        for (int x = kHueFirst; x <= kHueLast; ++x) img.setPixel(x, y, SpectrumPixel(x));
        for (int x = kBlackFirst; x <= kBlackLast; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
    }
    return img;
}

// A ring whose open middle shows the colour beneath; the colour knob gets a
// dot of the chosen colour painted into (4, 4)..(12, 12) by the editor, so
// the ring stays outside that.
QImage MakeKnob(bool filledCentre) {
    QImage img = TransparentImage(15, 15);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutline, 4));
    p.drawEllipse(QPointF(7.5, 7.5), 5.3, 5.3);
    p.setPen(QPen(kRing, 2));
    p.drawEllipse(QPointF(7.5, 7.5), 5.3, 5.3);
    if (filledCentre) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(7.5, 7.5), 2.5, 2.5);
    }
    return img;
}

QImage MakeHoverBar() {
    QImage img = TransparentImage(33, 6);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(3, 2, 27, 3), 1.5, 1.5);
    return img;
}

QImage MakePressedFrame() {
    QImage img = TransparentImage(33, 33);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kAccent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, 1, 31, 31), 5, 5);
    return img;
}

QImage MakeUploadButton() {
    QImage img = TransparentImage(58, 58);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 1, 0, 57);
    fill.setColorAt(0, kAccent.lighter(115));
    fill.setColorAt(1, kAccentDark);
    p.setPen(QPen(kAccentDark.darker(130), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 55, 55));
    // Upward arrow over a tray line: "send it up".
    p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(29, 36), QPointF(29, 16));
    p.drawPolyline(QPolygonF({QPointF(20, 25), QPointF(29, 16), QPointF(38, 25)}));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 43), QPointF(39, 43));
    return img;
}

QImage MakeHistoryArrow(bool forward) {
    QImage img = TransparentImage(32, 20);
    QPainter p(&img);
    DrawUndoShape(p, kBright, forward);
    return img;
}

// Dark rounded square with a viewfinder: readable on light and dark panels.
void DrawTrayBase(QPainter& p, const QColor& marks) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kToolbarBack);
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    p.setPen(QPen(marks, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const qreal a = 3.5, b = 12.5, len = 3;
    p.drawPolyline(QPolygonF({QPointF(a, a + len), QPointF(a, a), QPointF(a + len, a)}));
    p.drawPolyline(QPolygonF({QPointF(b - len, a), QPointF(b, a), QPointF(b, a + len)}));
    p.drawPolyline(QPolygonF({QPointF(a, b - len), QPointF(a, b), QPointF(a + len, b)}));
    p.drawPolyline(QPolygonF({QPointF(b - len, b), QPointF(b, b), QPointF(b, b - len)}));
    p.setPen(Qt::NoPen);
    p.setBrush(marks);
    p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
}

QImage MakeTrayIcon() {
    QImage img = TransparentImage(16, 16);
    QPainter p(&img);
    DrawTrayBase(p, kAccent);
    return img;
}

// The viewfinder dims and an arc turns once around it over the 28 frames.
std::vector<QImage> MakeBusyFrames() {
    constexpr int kFrames = 28;
    std::vector<QImage> frames;
    frames.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        QImage img = TransparentImage(16, 16);
        QPainter p(&img);
        DrawTrayBase(p, kDimmed.lighter(130));
        p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts angles anticlockwise in 1/16 degree; turn clockwise.
        const int start = 90 * 16 - i * 360 * 16 / kFrames;
        p.drawArc(QRectF(2, 2, 12, 12), start, -110 * 16);
        p.end();
        frames.push_back(img);
    }
    return frames;
}

QImage MakePopupBackground() {
    QImage img(317, 100, QImage::Format_RGB32);
    img.fill(kPopupBack);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPopupBack.lighter(135), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 316, 99));
    // Accent strip on the left edge and a check mark badge left of the text.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(1, 1, 3, 98));
    p.drawEllipse(QPointF(33, 37), 17, 17);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(25, 37.5), QPointF(31, 43.5), QPointF(41.5, 31)}));
    // Close box at (292, 5), 20 x 20: the label over it takes the click.
    p.setPen(Qt::NoPen);
    p.setBrush(kPopupBack.lighter(150));
    p.drawRoundedRect(QRectF(292, 5, 20, 20), 4, 4);
    p.setPen(QPen(QColor(226, 222, 222), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(297.5, 10.5), QPointF(306.5, 19.5));
    p.drawLine(QPointF(306.5, 10.5), QPointF(297.5, 19.5));
    return img;
}

QImage MakeFolderIcon() {
    QImage img = TransparentImage(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge(156, 110, 24), back(222, 170, 56), front(246, 204, 96);
    p.setPen(QPen(edge, 1, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(back);
    p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5),
                             QPointF(14.5, 13.5), QPointF(1.5, 13.5)}));
    p.setBrush(front);
    p.drawPolygon(QPolygonF({QPointF(1.5, 13.5), QPointF(3, 7.5), QPointF(15.5, 7.5),
                             QPointF(14.5, 13.5)}));
    return img;
}

// Handles sit over any picture: light marks with a dark outline stay visible
// on both light and dark captures.
QImage MakeDragHandle() {
    QImage img = TransparentImage(35, 37);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kOutline, 1));
    p.setBrush(kRing);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawEllipse(QPointF(11.5 + col * 6, 9.5 + row * 6), 2, 2);
    return img;
}

QImage MakeResizeHandle() {
    QImage img = TransparentImage(26, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (const QPen& pen : {QPen(kOutline, 3.2, Qt::SolidLine, Qt::RoundCap),
                            QPen(kRing, 1.4, Qt::SolidLine, Qt::RoundCap)}) {
        p.setPen(pen);
        for (qreal k : {7.0, 14.0, 21.0})
            p.drawLine(QPointF(22 - k, 21), QPointF(22, 21 - k));
    }
    return img;
}

// The cross is designed on a 32-pixel grid and scaled; the centre square
// (16, 16) of that grid holds the hot spot at every size.
QImage MakeCross(int size) {
    QImage img = TransparentImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    const QRectF arms[] = {
        QRectF(2, 16, 11, 1), QRectF(20, 16, 11, 1),  // left, right
        QRectF(16, 2, 1, 11), QRectF(16, 20, 1, 11),  // top, bottom
    };
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    for (const QRectF& r : arms) p.drawRect(r.adjusted(-1, -1, 1, 1));
    p.drawRect(QRectF(15, 15, 3, 3));
    p.setBrush(Qt::white);
    for (const QRectF& r : arms) p.drawRect(r);
    p.setBrush(QColor(240, 60, 60));
    p.drawRect(QRectF(16, 16, 1, 1));
    return img;
}

// A pen lying horizontally with its tip on the left edge at row 15.
QImage MakePen() {
    QImage img = TransparentImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, 15.5);
    const QPolygonF body({QPointF(9, -3.5), QPointF(29, -3.5), QPointF(31, -1.5),
                          QPointF(31, 1.5), QPointF(29, 3.5), QPointF(9, 3.5)});
    const QPolygonF point({QPointF(0.5, 0), QPointF(9, -3.5), QPointF(9, 3.5)});
    p.setPen(QPen(kOutline, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(QColor(245, 245, 245));
    p.drawPolygon(body);
    p.setBrush(QColor(236, 214, 170));
    p.drawPolygon(point);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(23, -2.9, 3, 5.8));
    p.setBrush(kOutline);
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(3, -1.3), QPointF(3, 1.3)}));
    return img;
}

}  // namespace

const QImage& ToolbarBackground() {
    static const QImage img = MakeToolbar();
    return img;
}

const QImage& ColorKnob() {
    static const QImage img = MakeKnob(false);
    return img;
}

const QImage& VolumeKnob() {
    static const QImage img = MakeKnob(true);
    return img;
}

const QImage& HoverBar() {
    static const QImage img = MakeHoverBar();
    return img;
}

const QImage& PressedFrame() {
    static const QImage img = MakePressedFrame();
    return img;
}

const QImage& UploadButton() {
    static const QImage img = MakeUploadButton();
    return img;
}

const QImage& BackArrow() {
    static const QImage img = MakeHistoryArrow(false);
    return img;
}

const QImage& ForwardArrow() {
    static const QImage img = MakeHistoryArrow(true);
    return img;
}

const QImage& TrayIcon() {
    static const QImage img = MakeTrayIcon();
    return img;
}

const std::vector<QImage>& BusyFrames() {
    static const std::vector<QImage> frames = MakeBusyFrames();
    return frames;
}

const QImage& PopupBackground() {
    static const QImage img = MakePopupBackground();
    return img;
}

const QImage& FolderIcon() {
    static const QImage img = MakeFolderIcon();
    return img;
}

const QImage& DragHandle() {
    static const QImage img = MakeDragHandle();
    return img;
}

const QImage& ResizeHandle() {
    static const QImage img = MakeResizeHandle();
    return img;
}

int CrossCursorSize(qreal devicePixelRatio) {
    const qreal wanted = 32 * devicePixelRatio;
    int best = CrossCursorSizes[0];
    for (int size : CrossCursorSizes)
        if (std::abs(size - wanted) <= std::abs(best - wanted)) best = size;
    return best;
}

const QImage& CrossCursorImage(int size) {
    static const std::vector<QImage> crosses = [] {
        std::vector<QImage> all;
        for (int s : CrossCursorSizes) all.push_back(MakeCross(s));
        return all;
    }();
    const int snapped = CrossCursorSize(size / 32.0);
    for (std::size_t i = 0; i < std::size(CrossCursorSizes); ++i)
        if (CrossCursorSizes[i] == snapped) return crosses[i];
    return crosses.front();
}

const QImage& PenCursorImage() {
    static const QImage img = MakePen();
    return img;
}

// X11 shows cursor pictures pixel for pixel and takes the hot spot in those
// pixels, so the larger cross is given as it is, without a pixel ratio.
QCursor CrossCursor() {
    qreal ratio = 1;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ratio = screen->devicePixelRatio();
    const int size = CrossCursorSize(ratio);
    return QCursor(QPixmap::fromImage(CrossCursorImage(size)), size / 2, size / 2);
}

QCursor PenCursor() {
    return QCursor(QPixmap::fromImage(PenCursorImage()), 0, 15);
}

}  // namespace Pictures
