#include "resources/Pictures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QRect>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

// Defined first, so that in file order it runs before any test has asked
// for a picture: the resource file is registered as the program starts, and
// the window icon is taken from it before the pictures are needed.
TEST(ResourceFile, HoldsTheProgramIconBeforeAnyPictureIsAskedFor) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/org.clipvane.Clipvane.svg")));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString name = QStringLiteral(":/icons/%1x%1/org.clipvane.Clipvane.png").arg(size);
        const QImage icon(name);
        EXPECT_EQ(icon.size(), QSize(size, size)) << name.toStdString();
    }
}

TEST(ResourceFile, ApplicationIconHasEverySizeDrawn) {
    const QIcon icon = Pictures::applicationIcon();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        EXPECT_EQ(icon.pixmap(size, size).toImage().pixelColor(size / 2, size / 2).alpha() > 0, true) << size;
    }
}

using Accessor = const QImage& (*)();

struct PictureFile {
    const char* file;        // under ":/pictures/"
    Accessor picture;        // what the program gets from it
    int w, h;
    QImage::Format format;   // the format the painting code is given
};

constexpr QImage::Format kOpaque = QImage::Format_RGB32;
constexpr QImage::Format kAlpha = QImage::Format_ARGB32_Premultiplied;

const PictureFile kPictureFiles[] = {
    {"toolbar.png", Pictures::toolbarBackground, 501, 81, kOpaque},
    {"color-knob.png", Pictures::colorKnob, 15, 15, kAlpha},
    {"width-knob.png", Pictures::widthKnob, 15, 15, kAlpha},
    {"hover-bar.png", Pictures::hoverBar, 33, 6, kAlpha},
    {"pressed-frame.png", Pictures::pressedFrame, 33, 33, kAlpha},
    {"pixelate-button.png", Pictures::pixelateButton, 21, 21, kAlpha},
    {"upload-button.png", Pictures::uploadButton, 58, 58, kAlpha},
    {"back-arrow.png", Pictures::backArrow, 32, 20, kAlpha},
    {"forward-arrow.png", Pictures::forwardArrow, 32, 20, kAlpha},
    {"tray.png", Pictures::trayIcon, 16, 16, kAlpha},
    {"popup.png", Pictures::popupBackground, 317, 100, kOpaque},
    {"folder.png", Pictures::folderIcon, 16, 16, kAlpha},
    {"drag-handle.png", Pictures::dragHandle, 35, 37, kAlpha},
    {"resize-handle.png", Pictures::resizeHandle, 26, 24, kAlpha},
    {"cursor-pen.png", Pictures::penCursorImage, 32, 32, kAlpha},
};

QImage resourcePicture(const QString& file) { return QImage(QStringLiteral(":/pictures/") + file); }

// The toolbar's colour strip with its frame is computed; the file supplies
// every other pixel.
const QRect kStripWithFrame(QPoint(115, 62), QPoint(419, 68));

// Counts pixels of the program's picture that differ from the file's, the
// computed colour strip left out.
int differingPixels(const QImage& picture, const QImage& file, bool isToolbar) {
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!(isToolbar && kStripWithFrame.contains(x, y)) &&
                picture.pixel(x, y) != file.pixel(x, y))
                ++differing;
    return differing;
}

TEST(PictureFiles, EachLoadsWithItsSizeAndFormatAndGivesItsPicture) {
    for (const PictureFile& f : kPictureFiles) {
        const QImage file = resourcePicture(QString::fromLatin1(f.file));
        ASSERT_FALSE(file.isNull()) << f.file << " is not in the resource file";
        EXPECT_EQ(file.size(), QSize(f.w, f.h)) << f.file;

        const QImage& picture = f.picture();
        EXPECT_EQ(picture.size(), QSize(f.w, f.h)) << f.file;
        EXPECT_EQ(picture.format(), f.format) << f.file;
        const bool isToolbar = f.picture == Pictures::toolbarBackground;
        EXPECT_EQ(differingPixels(picture, file.convertToFormat(f.format), isToolbar), 0)
            << f.file << " is not the picture the program shows";
    }
}

TEST(PictureFiles, BusyFramesComeFromOneStripLeftToRight) {
    const QImage strip = resourcePicture(QStringLiteral("tray-busy.png"));
    ASSERT_EQ(strip.size(), QSize(28 * 16, 16));
    const auto& frames = Pictures::busyFrames();
    ASSERT_EQ(frames.size(), 28u);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(frames[i].format(), kAlpha) << "frame " << i;
        EXPECT_EQ(frames[i], strip.copy(i * 16, 0, 16, 16).convertToFormat(kAlpha))
            << "frame " << i;
    }
}

TEST(PictureFiles, EachCrossSizeHasItsOwnFile) {
    for (int size : Pictures::crossCursorSizes) {
        const QString file = QStringLiteral("cursor-cross-%1.png").arg(size);
        const QImage loaded = resourcePicture(file);
        EXPECT_EQ(loaded.size(), QSize(size, size)) << file.toStdString();
        const QImage& cross = Pictures::crossCursorImage(size);
        EXPECT_EQ(cross.format(), kAlpha) << file.toStdString();
        EXPECT_EQ(cross, loaded.convertToFormat(kAlpha)) << file.toStdString();
    }
}

// A file dropped into resources/pictures but left out of the resource file,
// or one the code no longer reads, is a picture nobody sees.
TEST(PictureFiles, FolderResourceFileAndCodeAgree) {
    std::set<std::string> used{"tray-busy.png"};
    for (const PictureFile& f : kPictureFiles) used.insert(f.file);
    for (int size : Pictures::crossCursorSizes)
        used.insert(QStringLiteral("cursor-cross-%1.png").arg(size).toStdString());

    const auto names = [](const QDir& dir) {
        std::set<std::string> all;
        for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
            all.insert(name.toStdString());
        return all;
    };
    EXPECT_EQ(names(QDir(QStringLiteral(":/pictures"))), used);
    EXPECT_EQ(names(QDir(QStringLiteral(CLIPVANE_SOURCE_DIR "/resources/pictures"))), used);
}

// Knob left → the strip pixel it picks at (left + 3, 64).
QRgb pickedByKnob(int left) { return Pictures::toolbarBackground().pixel(left + 3, 64); }

std::string rgb(QRgb c) {
    return "(" + std::to_string(qRed(c)) + ", " + std::to_string(qGreen(c)) + ", " +
           std::to_string(qBlue(c)) + ")";
}

struct KnobCase {
    int left;
    QRgb expected;
};

TEST(ToolbarColourStrip, KnobPositionsPickTheListedColours) {
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    const KnobCase cases[] = {
        {113, white}, {114, white}, {115, white}, {116, white},
        {117, white}, {118, white}, {119, white},
        {409, black}, {410, black},
        {111, qRgb(23, 18, 21)},  // the toolbar background, left of the strip
        {209, qRgb(58, 233, 0)},  // the design position: green of the spectrum
    };
    for (const KnobCase& c : cases)
        EXPECT_EQ(rgb(pickedByKnob(c.left)), rgb(c.expected)) << "knob left " << c.left;

    // Left 112 lands on the strip's border: grey, and neither white nor the
    // background.
    const QColor border = QColor::fromRgb(pickedByKnob(112));
    EXPECT_NE(pickedByKnob(112), white);
    EXPECT_NE(pickedByKnob(112), qRgb(23, 18, 21));
    EXPECT_LE(std::abs(border.red() - border.green()), 8) << rgb(pickedByKnob(112));
    EXPECT_LE(std::abs(border.green() - border.blue()), 8) << rgb(pickedByKnob(112));
}

// Every strip row gives the same colour as the row the knob reads, and the
// grey frame surrounds it on all four sides.
TEST(ToolbarColourStrip, RowsAreUniformAndFramed) {
    const QImage& img = Pictures::toolbarBackground();
    const QRgb border = img.pixel(115, 64);
    for (int x = 116; x <= 418; ++x) {
        for (int y = 63; y <= 67; ++y)
            ASSERT_EQ(img.pixel(x, y), img.pixel(x, 64)) << "x " << x << " y " << y;
        EXPECT_EQ(img.pixel(x, 62), border) << "top border, x " << x;
        EXPECT_EQ(img.pixel(x, 68), border) << "bottom border, x " << x;
    }
    for (int y = 62; y <= 68; ++y) {
        EXPECT_EQ(img.pixel(115, y), border) << "left border, y " << y;
        EXPECT_EQ(img.pixel(419, y), border) << "right border, y " << y;
    }
}

// The spectrum follows one formula over the whole strip: hue (x - 123) * 360
// / 305 degrees at full saturation, value 233, each channel rounded to the
// nearest integer. Computed here the textbook way, in floating point.
QRgb expectedSpectrum(int x) {
    const double hue = (x - 123) * 360.0 / 305.0;
    const double h = hue / 60.0;
    const int sector = static_cast<int>(std::floor(h));
    const double f = h - sector;
    const double v = 233.0;
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = v; g = v * f; break;
        case 1: r = v * (1 - f); g = v; break;
        case 2: g = v; b = v * f; break;
        case 3: g = v * (1 - f); b = v; break;
        case 4: r = v * f; b = v; break;
        default: r = v; b = v * (1 - f); break;
    }
    return qRgb(static_cast<int>(std::lround(r)), static_cast<int>(std::lround(g)),
                static_cast<int>(std::lround(b)));
}

TEST(ToolbarColourStrip, SpectrumFollowsTheHueFormula) {
    const QImage& img = Pictures::toolbarBackground();
    int previousHue = -1;
    for (int x = 123; x <= 411; ++x) {
        const QRgb c = img.pixel(x, 64);
        EXPECT_EQ(rgb(c), rgb(expectedSpectrum(x))) << "x " << x;
        EXPECT_EQ(std::max({qRed(c), qGreen(c), qBlue(c)}), 233) << "x " << x;
        EXPECT_EQ(std::min({qRed(c), qGreen(c), qBlue(c)}), 0) << "x " << x;
        const int hue = QColor::fromRgb(c).hsvHue();
        EXPECT_GE(hue, previousHue) << "hue runs backwards at x " << x;
        previousHue = hue;
    }
    EXPECT_EQ(rgb(img.pixel(123, 64)), rgb(qRgb(233, 0, 0)));  // starts at red
    EXPECT_GT(previousHue, 330);  // and ends in magenta on its way back to red
}

TEST(Toolbar, TilesAtTheSixToolsAndNothingAtTheScissors) {
    const QImage& img = Pictures::toolbarBackground();
    const QRgb back = qRgb(23, 18, 21);
    for (int left : {123, 167, 211, 255, 299, 343}) {
        EXPECT_NE(img.pixel(left + 3, 11 + 3), back) << "no tile at " << left;
        EXPECT_NE(img.pixel(left + 29, 11 + 29), back) << "no tile at " << left;
    }
    for (int y = 11; y < 44; ++y)
        for (int x = 386; x < 419; ++x)
            ASSERT_EQ(img.pixel(x, y), back) << "something drawn at the scissors' place " << x
                                             << "," << y;
}

// The pixelate button's frame and bar are the big ones without their
// middle: the rounded corners and ends come through pixel for pixel, the
// straight edges run on and the frame stays open inside.
TEST(Toolbar, PixelateFrameAndBarAreTheBigOnesWithoutTheirMiddle) {
    const QImage& big = Pictures::pressedFrame();
    const QImage& frame = Pictures::pixelatePressedFrame();
    const auto fromBig = [](int i, int kept, int all) { return i <= kept / 2 ? i : i + all - kept; };
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(frame.pixel(x, y), big.pixel(fromBig(x, 21, 33), fromBig(y, 21, 33))) << x << "," << y;
    EXPECT_EQ(qAlpha(frame.pixel(10, 10)), 0) << "open inside";
    EXPECT_EQ(qAlpha(frame.pixel(0, 10)), 255) << "a solid edge";
    const QImage& bar = Pictures::pixelateHoverBar();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(bar.pixel(x, y), Pictures::hoverBar().pixel(fromBig(x, 21, 33), y)) << x << "," << y;
    // The button itself: a tile with its icon, see-through only around the
    // rounded corners.
    const QImage& button = Pictures::pixelateButton();
    EXPECT_LT(qAlpha(button.pixel(0, 0)), 128);
    EXPECT_EQ(qAlpha(button.pixel(10, 10)), 255);
    EXPECT_NE(button.pixel(5, 5), button.pixel(10, 5)) << "a mosaic, not a plain tile";
}

// The live undo and redo arrows must lie exactly over their greyed shadows:
// wherever the overlay is solid, the toolbar shows the greyed arrow.
TEST(Toolbar, HistoryArrowsCoverTheirGreyedShadows) {
    const QImage& bar = Pictures::toolbarBackground();
    const struct { const QImage& arrow; int left; } arrows[] = {
        {Pictures::backArrow(), 30}, {Pictures::forwardArrow(), 73}};
    for (const auto& a : arrows) {
        int solid = 0;
        for (int y = 0; y < a.arrow.height(); ++y)
            for (int x = 0; x < a.arrow.width(); ++x)
                if (qAlpha(a.arrow.pixel(x, y)) == 255) {
                    ++solid;
                    EXPECT_NE(bar.pixel(a.left + x, 17 + y), qRgb(23, 18, 21))
                        << "arrow at " << a.left << " pixel " << x << "," << y;
                }
        EXPECT_GT(solid, 30) << "arrow at " << a.left << " is nearly empty";
    }
    EXPECT_NE(Pictures::backArrow(), Pictures::forwardArrow());
}

TEST(Pictures, DeclaredSizesAndFormats) {
    const struct { const char* name; const QImage& img; int w, h; bool opaque; } pictures[] = {
        {"toolbar", Pictures::toolbarBackground(), 501, 81, true},
        {"colour knob", Pictures::colorKnob(), 15, 15, false},
        {"width knob", Pictures::widthKnob(), 15, 15, false},
        {"hover bar", Pictures::hoverBar(), 33, 6, false},
        {"pressed frame", Pictures::pressedFrame(), 33, 33, false},
        {"pixelate button", Pictures::pixelateButton(), 21, 21, false},
        {"pixelate pressed frame", Pictures::pixelatePressedFrame(), 21, 21, false},
        {"pixelate hover bar", Pictures::pixelateHoverBar(), 21, 6, false},
        {"upload button", Pictures::uploadButton(), 58, 58, false},
        {"back arrow", Pictures::backArrow(), 32, 20, false},
        {"forward arrow", Pictures::forwardArrow(), 32, 20, false},
        {"tray icon", Pictures::trayIcon(), 16, 16, false},
        {"pop-up", Pictures::popupBackground(), 317, 100, true},
        {"folder", Pictures::folderIcon(), 16, 16, false},
        {"drag handle", Pictures::dragHandle(), 35, 37, false},
        {"resize handle", Pictures::resizeHandle(), 26, 24, false},
        {"pen cursor", Pictures::penCursorImage(), 32, 32, false},
    };
    for (const auto& p : pictures) {
        EXPECT_EQ(p.img.size(), QSize(p.w, p.h)) << p.name;
        if (p.opaque)
            EXPECT_EQ(p.img.format(), QImage::Format_RGB32) << p.name;
        else
            EXPECT_TRUE(p.img.hasAlphaChannel()) << p.name;
    }
    // Built once: the same object every time.
    EXPECT_EQ(&Pictures::toolbarBackground(), &Pictures::toolbarBackground());
    EXPECT_EQ(&Pictures::busyFrames(), &Pictures::busyFrames());
}

TEST(Pictures, BusyFramesAreTwentyEightDistinctSteps) {
    const auto& frames = Pictures::busyFrames();
    ASSERT_EQ(frames.size(), 28u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].size(), QSize(16, 16)) << "frame " << i;
        EXPECT_NE(frames[i], frames[(i + 1) % frames.size()]) << "frame " << i << " repeats";
    }
}

// The transparent pictures are drawn over something else: their corners and
// the inside of the pressed frame must let it show.
TEST(Pictures, TransparentWhereTheyOverlay) {
    for (const QImage* knob : {&Pictures::colorKnob(), &Pictures::widthKnob()}) {
        for (QPoint corner : {QPoint(0, 0), QPoint(14, 0), QPoint(0, 14), QPoint(14, 14)})
            EXPECT_EQ(qAlpha(knob->pixel(corner)), 0) << corner.x() << "," << corner.y();
        EXPECT_EQ(qAlpha(knob->pixel(7, 1)), 255) << "the ring is missing";
    }
    const QImage& frame = Pictures::pressedFrame();
    EXPECT_EQ(qAlpha(frame.pixel(1, 16)), 255);
    for (int y = 4; y < 29; ++y)
        for (int x = 4; x < 29; ++x)
            ASSERT_EQ(qAlpha(frame.pixel(x, y)), 0) << x << "," << y;
    for (const QImage* img : {&Pictures::uploadButton(), &Pictures::dragHandle(),
                              &Pictures::resizeHandle()})
        EXPECT_EQ(qAlpha(img->pixel(0, 0)), 0);
}

TEST(Pictures, PopupCloseBoxStandsOutFromTheBackground) {
    const QImage& img = Pictures::popupBackground();
    const QRgb back = qRgb(41, 39, 39);
    EXPECT_EQ(img.pixel(150, 80), back);  // the pop-up colour itself
    // The "x": both diagonals cross at the box's centre.
    EXPECT_GT(qGray(img.pixel(302, 15)), 150);
    EXPECT_NE(img.pixel(293, 20), back);  // box edge
    EXPECT_EQ(img.pixel(288, 15), back);  // outside the box
}

struct RatioCase {
    qreal ratio;
    int size;
};

TEST(Cursors, CrossSizeFollowsThePixelRatio) {
    const RatioCase cases[] = {{1.0, 32}, {1.25, 48}, {1.5, 48}, {1.75, 64}, {2.0, 64},
                               {2.5, 96}, {3.0, 96},  {3.5, 128}, {4.0, 128}, {6.0, 128},
                               {0.5, 32}};
    for (const RatioCase& c : cases) {
        EXPECT_EQ(Pictures::crossCursorSize(c.ratio), c.size) << "ratio " << c.ratio;
        const QImage& cross = Pictures::crossCursorImage(c.size);
        EXPECT_EQ(cross.size(), QSize(c.size, c.size));
        // The centre pixel, where the hot spot is, is drawn.
        EXPECT_EQ(qAlpha(cross.pixel(c.size / 2, c.size / 2)), 255) << "size " << c.size;
    }
}

TEST(Cursors, HotSpots) {
    const QCursor cross = Pictures::crossCursor();  // offscreen: pixel ratio 1
    EXPECT_EQ(cross.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cross.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(cross.hotSpot(), QPoint(16, 16));

    const QCursor pen = Pictures::penCursor();
    EXPECT_EQ(pen.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(pen.hotSpot(), QPoint(0, 15));
    // The pen's tip really is at the hot spot.
    EXPECT_GT(qAlpha(Pictures::penCursorImage().pixel(0, 15)), 100);
    EXPECT_EQ(qAlpha(Pictures::penCursorImage().pixel(0, 0)), 0);
}

}  // namespace
