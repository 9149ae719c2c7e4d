#include "resources/Pictures.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QtDebug>

#include <cmath>
#include <cstdlib>

// The resource file is compiled into a static library, whose linker takes
// its data in only when something refers to it: this reference does. Once
// linked, the data also registers itself as the program starts, so that
// ":/icons/..." works before any picture is asked for (the window icon).
// The macro must be used outside any namespace.
static void registerPictureResources() { Q_INIT_RESOURCE(clipvane); }

namespace Pictures {
namespace {

void ensureResources() {
    static const bool registered = (registerPictureResources(), true);
    (void)registered;
}

// Reads one picture of ":/pictures/" in the format the painting code expects.
// Every caller lays its controls out by these sizes, so a file that is
// missing or the wrong size gives way to a blank picture of the right one.
QImage load(const QString& name, QSize size, QImage::Format format) {
    ensureResources();
    QImage img(QStringLiteral(":/pictures/") + name);
    if (img.size() != size) {
        qWarning("Picture %s: expected %dx%d, found %dx%d", qPrintable(name), size.width(),
                 size.height(), img.width(), img.height());
        img = QImage(size, format);
        img.fill(format == QImage::Format_RGB32 ? Qt::black : Qt::transparent);
    }
    return img.convertToFormat(format);
}

QImage loadOpaque(const QString& name, int w, int h) {
    return load(name, QSize(w, h), QImage::Format_RGB32);
}

QImage loadTransparent(const QString& name, int w, int h) {
    return load(name, QSize(w, h), QImage::Format_ARGB32_Premultiplied);
}

// Colour strip geometry in toolbar pixels. The knob reads row 64, so the
// strip rows must hold exact colours: they are computed rather than kept in
// the toolbar's file, where an image editor could blend or recompress them.
constexpr int kStripTop = 63, kStripBottom = 67;    // inclusive
constexpr int kWhiteFirst = colorStripFirst, kWhiteLast = 122;
constexpr int kHueFirst = 123, kHueLast = 411;
constexpr int kBlackFirst = 412, kBlackLast = colorStripLast;
constexpr int kBorderLeft = 115, kBorderRight = 419;
constexpr QRgb kStripBorder = qRgb(104, 100, 103);
// The hue runs over the palette's whole hit area, not just the painted part,
// which is why the strip stops a little short of red at its right end.
constexpr int kHueSpan = 305;
constexpr int kHueValue = 233;

// Full-saturation hue at value 233 for strip column x. Integer arithmetic
// keeps every channel rounded to the nearest integer without any floating
// point drift; a half can never occur because 305 is odd.
QRgb spectrumPixel(int x) {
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

// The strip and its one-pixel grey frame cover their rectangle completely,
// whatever the toolbar's file holds there.
void drawColourStrip(QImage& img) {
    for (int x = kBorderLeft; x <= kBorderRight; ++x) {
        img.setPixel(x, kStripTop - 1, kStripBorder);
        img.setPixel(x, kStripBottom + 1, kStripBorder);
    }
    for (int y = kStripTop; y <= kStripBottom; ++y) {
        img.setPixel(kBorderLeft, y, kStripBorder);
        img.setPixel(kBorderRight, y, kStripBorder);
        for (int x = kWhiteFirst; x <= kWhiteLast; ++x) img.setPixel(x, y, qRgb(255, 255, 255));
        for (int x = kHueFirst; x <= kHueLast; ++x) img.setPixel(x, y, spectrumPixel(x));
        for (int x = kBlackFirst; x <= kBlackLast; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
    }
}

QImage makeToolbar() {
    QImage img = loadOpaque(QStringLiteral("toolbar.png"), 501, 81);
    drawColourStrip(img);
    return img;
}

// The tray's busy frames sit side by side in one file, first frame leftmost,
// so that the whole turn can be seen and edited at once.
std::vector<QImage> makeBusyFrames() {
    constexpr int kFrames = 28, kSide = 16;
    const QImage strip = loadTransparent(QStringLiteral("tray-busy.png"), kFrames * kSide, kSide);
    std::vector<QImage> frames;
    frames.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) frames.push_back(strip.copy(i * kSide, 0, kSide, kSide));
    return frames;
}

// picture made smaller by dropping the middle columns and rows it has too
// many of; its first half and last half stay pixel for pixel. Meant for
// pictures whose middle repeats (straight edges), which then look drawn for
// the smaller size.
QImage withoutMiddle(const QImage& picture, QSize size) {
    const auto source = [](int i, int kept, int all) { return i < (kept + 1) / 2 ? i : i + all - kept; };
    QImage cut(size, picture.format());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            cut.setPixel(x, y,
                         picture.pixel(source(x, size.width(), picture.width()), source(y, size.height(), picture.height())));
    return cut;
}

}  // namespace

const QImage& toolbarBackground() {
    static const QImage img = makeToolbar();
    return img;
}

const QImage& colorKnob() {
    static const QImage img = loadTransparent(QStringLiteral("color-knob.png"), 15, 15);
    return img;
}

const QImage& widthKnob() {
    static const QImage img = loadTransparent(QStringLiteral("width-knob.png"), 15, 15);
    return img;
}

const QImage& hoverBar() {
    static const QImage img = loadTransparent(QStringLiteral("hover-bar.png"), 33, 6);
    return img;
}

const QImage& pressedFrame() {
    static const QImage img = loadTransparent(QStringLiteral("pressed-frame.png"), 33, 33);
    return img;
}

const QImage& pixelateButton() {
    static const QImage img = loadTransparent(QStringLiteral("pixelate-button.png"), 21, 21);
    return img;
}

const QImage& pixelatePressedFrame() {
    static const QImage img = withoutMiddle(pressedFrame(), QSize(21, 21));
    return img;
}

const QImage& pixelateHoverBar() {
    static const QImage img = withoutMiddle(hoverBar(), QSize(21, 6));
    return img;
}

const QImage& uploadButton() {
    static const QImage img = loadTransparent(QStringLiteral("upload-button.png"), 58, 58);
    return img;
}

const QImage& backArrow() {
    static const QImage img = loadTransparent(QStringLiteral("back-arrow.png"), 32, 20);
    return img;
}

const QImage& forwardArrow() {
    static const QImage img = loadTransparent(QStringLiteral("forward-arrow.png"), 32, 20);
    return img;
}

const QImage& trayIcon() {
    static const QImage img = loadTransparent(QStringLiteral("tray.png"), 16, 16);
    return img;
}

const std::vector<QImage>& busyFrames() {
    static const std::vector<QImage> frames = makeBusyFrames();
    return frames;
}

const QImage& popupBackground() {
    static const QImage img = loadOpaque(QStringLiteral("popup.png"), 317, 100);
    return img;
}

const QImage& folderIcon() {
    static const QImage img = loadTransparent(QStringLiteral("folder.png"), 16, 16);
    return img;
}

const QImage& dragHandle() {
    static const QImage img = loadTransparent(QStringLiteral("drag-handle.png"), 35, 37);
    return img;
}

const QImage& resizeHandle() {
    static const QImage img = loadTransparent(QStringLiteral("resize-handle.png"), 26, 24);
    return img;
}

int crossCursorSize(qreal devicePixelRatio) {
    const qreal wanted = 32 * devicePixelRatio;
    int best = crossCursorSizes[0];
    for (int size : crossCursorSizes)
        if (std::abs(size - wanted) <= std::abs(best - wanted)) best = size;
    return best;
}

// Each size of the cross has its own file, drawn for that size rather than
// scaled at run time, so that its lines stay sharp.
const QImage& crossCursorImage(int size) {
    static const std::vector<QImage> crosses = [] {
        std::vector<QImage> all;
        for (int s : crossCursorSizes)
            all.push_back(loadTransparent(QStringLiteral("cursor-cross-%1.png").arg(s), s, s));
        return all;
    }();
    const int snapped = crossCursorSize(size / 32.0);
    for (std::size_t i = 0; i < std::size(crossCursorSizes); ++i)
        if (crossCursorSizes[i] == snapped) return crosses[i];
    return crosses.front();
}

const QImage& penCursorImage() {
    static const QImage img = loadTransparent(QStringLiteral("cursor-pen.png"), 32, 32);
    return img;
}

// X11 shows cursor pictures pixel for pixel and takes the hot spot in those
// pixels, so the larger cross is given as it is, without a pixel ratio.
QCursor crossCursor() {
    qreal ratio = 1;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ratio = screen->devicePixelRatio();
    const int size = crossCursorSize(ratio);
    return QCursor(QPixmap::fromImage(crossCursorImage(size)), size / 2, size / 2);
}

QCursor penCursor() {
    return QCursor(QPixmap::fromImage(penCursorImage()), 0, 15);
}

QIcon applicationIcon() {
    ensureResources();
    // The PNG sizes, not the SVG: Qt's SVG plugin is not a dependency.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/org.clipvane.Clipvane.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace Pictures
