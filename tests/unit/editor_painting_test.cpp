#include <gtest/gtest.h>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <cstdlib>
#include <vector>
#include "editor/Color.h"
#include "editor/EditorModel.h"
#include "editor/FrameComposer.h"
#include "tests/unit/editor_reference_raster.h"

namespace {

constexpr int surfaceWidth = 220;
constexpr int surfaceHeight = 160;
const QRgb guide = qRgb(0xA0, 0xFF, 0xA0);  // 0xA0FFA0 is the same either way round
const QRgb black = qRgb(0, 0, 0);

// Distinct patterns, so every pixel tells which picture it came from. The
// capture's channels are odd, so a dimming that rounds any way but down
// shows. Outside the selection a frame shows the capture dimmed; no channel
// of it reaches 128, and every other pattern has one above that.
QRgb captureAt(int x, int y) { return qRgb(2 * (x % 97) + 1, 2 * (y % 89) + 1, 41); }
QRgb dimmedAt(int x, int y) { return ref::dimmed(captureAt(x, y)); }
QRgb brightAt(int x, int y) { return qRgb(120 + x % 100, 130 + y % 100, 250); }
QRgb pencilAt(int x, int y) { return qRgb(200, x % 50, y % 50); }
QRgb snapshotAt(int x, int y) { return qRgb(x % 30, 220, y % 30); }

QImage pattern(QRgb (*f)(int, int), int w = surfaceWidth, int h = surfaceHeight) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, f(x, y));
    return img;
}

QFont testFont(int pixelSize) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixelSize);
    return f;
}

// The expected frame, pixel by pixel: backdrop, the bright rectangle, the
// four full-length lines, then the two labels drawn with our own painter.
struct ExpectedFrame {
    PixelPoint a, k;  // selection corner and second corner
    QRgb pen;
    bool labelFontAlready;
    QRgb (*bright)(int, int) = brightAt;
    QSize size{surfaceWidth, surfaceHeight};

    QImage build() const {
        QImage img(size, QImage::Format_RGB32);
        const int l = std::min(a.x, k.x), r = std::max(a.x, k.x);
        const int t = std::min(a.y, k.y), b = std::max(a.y, k.y);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const bool inside = l <= x && x < r && t <= y && y < b;
                QRgb c = inside ? bright(x, y) : dimmedAt(x, y);
                if (x == a.x || x == k.x || y == a.y || y == k.y)
                    c = pen;
                img.setPixel(x, y, c);
            }
        const QString wt = QString::number(std::abs(k.x - a.x));
        const QString ht = QString::number(std::abs(k.y - a.y));
        const QFontMetrics measure(testFont(labelFontAlready ? 16 : 11));
        const int wx = l + std::abs(k.x - a.x) / 2 - measure.horizontalAdvance(wt) / 2;
        const int wy = t - 20;
        const int hx = l - 10 - measure.horizontalAdvance(ht);
        const int hy = t + std::abs(k.y - a.y) / 2 - measure.height() / 2;
        QPainter p(&img);
        const QFont label = testFont(16);
        p.setFont(label);
        p.setPen(QColor(0, 255, 0));
        const int ascent = QFontMetrics(label).ascent();
        p.drawText(wx, wy + ascent, wt);
        p.drawText(hx, hy + ascent, ht);
        return img;
    }
};

// A composer over a fresh surface, composing from the capture and a bright
// picture of their own.
struct PaintingFixture : ::testing::Test {
    FrameComposer composer;
    const QImage capture = pattern(captureAt);
    const QImage bright = pattern(brightAt);
    void SetUp() override {
        composer.surface() = QImage(surfaceWidth, surfaceHeight, QImage::Format_RGB32);
        composer.surface().fill(qRgb(1, 2, 3));
    }
    void paintSelection(PixelPoint start, PixelPoint corner) {
        composer.paintSelection(capture, bright, start, corner);
    }
    // One labelled frame: from then on labels are measured in their own
    // font.
    void labelOnce() {
        paintSelection({0, 0}, {1, 1});
        ASSERT_TRUE(composer.labelFontSet());
    }
};

// Reports the first differing pixel rather than two whole pictures.
::testing::AssertionResult samePicture(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size differs";
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
                       << ", expected " << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

struct SelectionCase {
    const char* name;
    PixelPoint start, end;
    friend void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
};

class PaintSelectionTable : public PaintingFixture, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(PaintSelectionTable, MatchesTheExpectedFrame) {
    const SelectionCase c = GetParam();
    // First labelled frame: black lines, extents measured in the default face.
    paintSelection(c.start, c.end);
    EXPECT_TRUE(samePicture(composer.surface(), ExpectedFrame{c.start, c.end, black, false}.build())) << "first frame";
    EXPECT_TRUE(composer.labelFontSet());
    // From then on the label font measures too.
    paintSelection(c.start, c.end);
    EXPECT_TRUE(samePicture(composer.surface(), ExpectedFrame{c.start, c.end, black, true}.build())) << "second frame";
    // After a guide view the lines take its light green.
    composer.paintGuideView(capture, {7, 9}, {150, 100});
    ASSERT_EQ(composer.penColor(), 0xA0FFA0);
    paintSelection(c.start, c.end);
    EXPECT_TRUE(samePicture(composer.surface(), ExpectedFrame{c.start, c.end, guide, true}.build())) << "green pen";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PaintSelectionTable,
    ::testing::Values(SelectionCase{"normal", {40, 60}, {170, 130}},
                      SelectionCase{"reversed", {170, 130}, {40, 60}},
                      SelectionCase{"empty", {110, 80}, {110, 80}},
                      SelectionCase{"zero_width", {90, 40}, {90, 140}},
                      SelectionCase{"zero_height", {30, 100}, {200, 100}},
                      SelectionCase{"off_the_surface", {150, 90}, {400, -70}},
                      SelectionCase{"labels_off_top_left", {6, 4}, {60, 50}},
                      SelectionCase{"all_off_the_surface", {-300, -200}, {-100, -50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaintingFixture, EachFrameOfAPathIsTheWholeExpectedFrame) {
    // Frames after the first compose only what differs from the one before;
    // every one of them must still be the expected picture in full.
    labelOnce();
    const PixelPoint start{60, 50};
    const PixelPoint path[] = {{61, 51}, {64, 50}, {90, 70}, {170, 130}, {171, 130}, {171, 140}, {30, 20},
                               {60, 50}, {60, 52}, {59, 140}, {400, -70}, {-20, 159}, {219, 0}, {100, 90}};
    for (const PixelPoint& k : path) {
        paintSelection(start, k);
        EXPECT_TRUE(samePicture(composer.surface(), ExpectedFrame{start, k, black, true}.build()))
            << "to " << k.x << "," << k.y;
    }
}

// An edit of the fixture's capture, with the bright picture as its current
// step.
void openEdit(EditorModel& model) {
    model.captureBuffer() = pattern(captureAt);
    model.startEdit(QRect(0, 0, surfaceWidth, surfaceHeight));
    model.addStep(pattern(brightAt));
}

TEST(SelectionDrag, FramesFollowThePointerAndTheDragPlacesTheToolbar) {
    EditorModel model;
    openEdit(model);
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {40, 30});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {150, 100});
    model.composeFrame();
    EXPECT_EQ(model.selectionEnd(), (PixelPoint{40, 30})) << "the second corner waits for the release";
    EXPECT_TRUE(samePicture(model.surface(), ExpectedFrame{{40, 30}, {150, 100}, black, true}.build()));
    // Centred: 40 + 110 div 2 - 250, left of the surface, which is narrower
    // than the panel: its left edge goes to the surface's. No room below on
    // the 160-pixel surface (160 - 100 < 80), none above (30 < 80): inside,
    // against the bottom.
    EXPECT_EQ(model.toolbarPos(), QPoint(0, 100 - 80));

    // Frames and moves without the button leave the toolbar where it is.
    model.grabToolbar(QPoint(0, 0));
    model.dragToolbar(Qt::LeftButton, QPoint(7, 8) - model.toolbarPos());
    ASSERT_EQ(model.toolbarPos(), QPoint(7, 8));
    model.composeFrame();
    EXPECT_EQ(model.toolbarPos(), QPoint(7, 8));
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, {150, 100});
    model.dragTo(Qt::NoButton, Qt::NoModifier, {60, 50});
    model.composeFrame();
    EXPECT_EQ(model.toolbarPos(), QPoint(7, 8));
}

TEST_F(PaintingFixture, GuideViewIsTheBackdropWithTwoCrosses) {
    composer.paintGuideView(capture, {50, 40}, {180, 120});
    QImage expected = pattern(dimmedAt);
    for (int y = 0; y < surfaceHeight; ++y)
        for (int x = 0; x < surfaceWidth; ++x)
            if (x == 50 || x == 180 || y == 40 || y == 120)
                expected.setPixel(x, y, guide);
    EXPECT_TRUE(samePicture(composer.surface(), expected));
    EXPECT_EQ(composer.penColor(), 0xA0FFA0);
}

TEST_F(PaintingFixture, GuideViewWithThePointerOffTheSurface) {
    composer.paintGuideView(capture, {0, surfaceHeight - 1}, {-5, surfaceHeight + 3});
    QImage expected = pattern(dimmedAt);
    for (int y = 0; y < surfaceHeight; ++y)
        for (int x = 0; x < surfaceWidth; ++x)
            if (x == 0 || y == surfaceHeight - 1)
                expected.setPixel(x, y, guide);
    EXPECT_TRUE(samePicture(composer.surface(), expected));
}

// Which picture the selection shows, as the model hands it to its frames.
// Each tool takes its own copy of the step current when it is chosen (the
// pencil also at a press); a step added after that makes the current step
// differ from the tool's copy everywhere.
TEST(BrightSource, FollowsTheTool) {
    const struct {
        Tool tool;
        Qt::MouseButtons buttons;
        QRgb (*chosenOver)(int, int);  // the current step when the tool is chosen
        QRgb (*bright)(int, int);
    } table[] = {
        {Tool::Pencil, Qt::LeftButton, pencilAt, pencilAt},        // the stroke in progress
        {Tool::Pencil, Qt::NoButton, pencilAt, brightAt},          // pencil idle: the current step
        {Tool::Scissors, Qt::NoButton, snapshotAt, snapshotAt},    // the scissors' working copy
        {Tool::Scissors, Qt::LeftButton, snapshotAt, snapshotAt},
        {Tool::Arrow, Qt::LeftButton, snapshotAt, brightAt},
    };
    const PixelPoint in{60, 60};
    for (const auto& c : table) {
        SCOPED_TRACE(toolCode(c.tool));
        SCOPED_TRACE(c.buttons.toInt());
        EditorModel model;
        model.captureBuffer() = pattern(captureAt);
        model.startEdit(QRect(0, 0, surfaceWidth, surfaceHeight));
        model.pressAt(Qt::LeftButton, Qt::NoModifier, {30, 40});
        model.dragTo(Qt::LeftButton, Qt::NoModifier, {120, 110});
        model.releaseAt(Qt::LeftButton, Qt::NoModifier, {120, 110});
        model.dragTo(Qt::NoButton, Qt::NoModifier, in);
        model.addStep(pattern(c.chosenOver));
        model.chooseTool(c.tool);
        ASSERT_EQ(toolCode(model.currentTool()), toolCode(c.tool));
        if (c.buttons.testFlag(Qt::LeftButton))
            model.pressAt(Qt::LeftButton, Qt::NoModifier, in);
        model.addStep(pattern(brightAt));
        model.dragTo(c.buttons, Qt::NoModifier, in);

        // The selection view alone, without the preview a held tool draws
        // over it.
        FrameComposer composer;
        composer.surface() = QImage(surfaceWidth, surfaceHeight, QImage::Format_RGB32);
        composer.paintSelection(model.history().rawCapture, model.shownPicture(), {0, 0}, {1, 1});
        composer.paintSelection(model.history().rawCapture, model.shownPicture(), model.selectionStart(),
                                model.selectionEnd());
        ExpectedFrame f{{30, 40}, {120, 110}, black, true};
        f.bright = c.bright;
        EXPECT_TRUE(samePicture(composer.surface(), f.build()));
    }
}

TEST_F(PaintingFixture, SmallerSourcePicturesAreCutNotOverrun) {
    // A working copy smaller than the surface (an older capture) shows what
    // it has and leaves the backdrop elsewhere.
    labelOnce();
    composer.paintSelection(capture, pattern(snapshotAt, 50, 40), {20, 20}, {100, 100});
    ExpectedFrame f{{20, 20}, {100, 100}, black, true};
    f.bright = [](int x, int y) { return x < 50 && y < 40 ? snapshotAt(x, y) : dimmedAt(x, y); };
    EXPECT_TRUE(samePicture(composer.surface(), f.build()));
}

TEST_F(PaintingFixture, NothingToPaintOnANullSurface) {
    composer.surface() = QImage();
    paintSelection({10, 10}, {60, 50});
    composer.paintGuideView(capture, {10, 10}, {60, 50});
    EXPECT_TRUE(composer.surface().isNull());
    // Nor does the model before any capture has readied its surface.
    EditorModel model;
    model.composeFrame();
    EXPECT_TRUE(model.surface().isNull());
}

// --- toolbar placement -------------------------------------------------------

const QSize panel96(500, 80);
// A second monitor at (1920, 0): placements are in its own pixels.
const QSize monitor(1920, 1080);

struct PlacementCase {
    PixelPoint press;
    int px, py;
    QPoint expected;
};

TEST(toolbarPlacement, ThreeRulesAndTheCentre) {
    const PlacementCase table[] = {
        {{400, 300}, 900, 600, {400 + 250 - 250, 600}},   // room below
        {{900, 600}, 400, 300, {400 + 250 - 250, 600}},   // same box dragged the other way
        {{400, 1000}, 900, 500, {400, 500 - 80}},         // no room below, room above
        {{400, 1000}, 901, 1001, {400 + 250 - 250, 1000 - 80}},  // above, from the top edge T
        {{400, 50}, 900, 1050, {400, 1050 - 80}},         // neither: inside, at the bottom
        {{400, 919}, 900, 919, {400, 919}},               // 1080 - 919 = 161 > 80
        {{400, 1000}, 400, 1000, {400 - 250, 920}},       // a click: B = T = y
        {{10, 500}, 20, 500, {0, 500}},                   // centred off the left edge: moved onto it
        {{400, 999}, 900, 1000, {400, 999 - 80}},         // 1080 - 1000 = 80 is not room
        {{400, 80}, 900, 1050, {400, 1050 - 80}},         // T = 80 is not room above
    };
    for (const auto& c : table)
        EXPECT_EQ(toolbarPlacement(c.press, {c.px, c.py}, panel96, monitor), c.expected)
            << c.press.x << "," << c.press.y << " -> " << c.px << "," << c.py;
}

// Before any capture the model has no monitor; the surface readied for a
// capture gives the size to keep the panel on.
TEST(toolbarPlacement, MonitorHeightFallsBackToTheSurface) {
    EditorModel model;
    model.surfaceBuffer() = QImage(800, 300, QImage::Format_RGB32);
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {100, 100});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {300, 200});  // 300 - 200 = 100 > 80: below
    // Centred at 200 - 250 it would start left of the surface.
    EXPECT_EQ(model.toolbarPos(), QPoint(0, 200));
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {300, 230});  // 70: not below; 100 > 80: above
    EXPECT_EQ(model.toolbarPos(), QPoint(0, 20));
}

struct OnMonitorCase {
    const char* where;
    PixelPoint press;
    int px, py;
    QPoint at1, at2;  // the panel at 96 dpi (500 x 80) and at 192 dpi (1000 x 160)
};

// A selection in a corner or along an edge would leave part of the toolbar,
// and the buttons there, off the monitor; it is moved on just far enough.
TEST(toolbarPlacement, WholePanelStaysOnTheMonitor) {
    const OnMonitorCase table[] = {
        // Centred at 100 - 250: undo, redo and the arrow would be off the left.
        {"top-left corner", {0, 0}, 200, 150, {0, 150}, {0, 150}},
        // Centred at 1819 - 250: the text tool and the upload button off the right.
        {"top-right corner", {1720, 0}, 1919, 150, {1920 - 500, 150}, {1920 - 1000, 150}},
        {"bottom-left corner", {0, 930}, 200, 1079, {0, 930 - 80}, {0, 930 - 160}},
        {"bottom-right corner", {1720, 930}, 1919, 1079, {1920 - 500, 930 - 80}, {1920 - 1000, 930 - 160}},
        {"left edge", {0, 400}, 100, 600, {0, 600}, {0, 600}},
        {"right edge", {1820, 400}, 1919, 600, {1920 - 500, 600}, {1920 - 1000, 600}},
        // The pointer on a monitor to the left or below: the selection
        // reaches past the edge, and so would the panel.
        {"pointer past the left edge", {100, 300}, -300, 500, {0, 500}, {0, 500}},
        {"pointer below the bottom edge", {400, 40}, 900, 1200, {400, 1080 - 80}, {150, 1080 - 160}},
        // Where it fits it stays exactly where the rules put it.
        {"fits: under the selection", {400, 300}, 900, 600, {400, 600}, {150, 600}},
        {"fits: inside a whole-monitor selection", {0, 0}, 1919, 1079, {959 - 250, 999}, {959 - 500, 919}},
    };
    for (const auto& c : table) {
        EXPECT_EQ(toolbarPlacement(c.press, {c.px, c.py}, QSize(500, 80), monitor), c.at1) << c.where << " at 96 dpi";
        EXPECT_EQ(toolbarPlacement(c.press, {c.px, c.py}, QSize(1000, 160), monitor), c.at2)
            << c.where << " at 192 dpi";
    }
}

TEST(toolbarPlacement, PanelWiderThanTheMonitorKeepsItsLeftEdgeOnIt) {
    EXPECT_EQ(toolbarPlacement({700, 100}, {790, 200}, QSize(1000, 160), QSize(800, 600)), QPoint(0, 200));
}

}  // namespace

namespace {

// The reference for the backdrop's dimming, written out channel by channel:
// each channel c becomes (c x factor) >> 6 on its 16-bit value (c x 257),
// narrowed back by taking the high byte; the backdrop dims with factor 32.
Color scaleColor(Color colour, int8_t factor) {
    Color result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t v = (static_cast<uint32_t>(colour) >> shift) & 0xFF;
        const uint32_t wide = (v * 257u * static_cast<uint32_t>(static_cast<uint8_t>(factor))) >> 6;
        result |= static_cast<Color>(((wide >> 8) & 0xFF) << shift);
    }
    return result;
}

TEST(scaleColor, HalvesEveryChannelAtFactor32) {
    const std::vector<std::pair<Color, Color>> cases = {
        {0xFFFFFF, 0x7F7F7F}, {0x030201, 0x010100}, {0x000000, 0x000000}, {0x80FF01, 0x407F00}};
    for (auto [in, out] : cases)
        EXPECT_EQ(scaleColor(in, 32), out) << std::hex << in;
}

// The editor keeps no dimmed copy of a capture: frames halve the capture's
// channels as they copy it, whole frames and frames composed in part alike.
// Every channel level turns up, in an odd width; the guide lines stand in
// one column each time (their rows are off the surface), so that the second
// frame restores the first one's column from the capture.
TEST(DimmedOnTheFly, AgreesWithScaleColorForEveryLevelInWholeAndPartFrames) {
    const int width = 257;
    QImage raw(width, 3, QImage::Format_RGB32);
    for (int y = 0; y < raw.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const int v = (x + y * 85) % 256;
            raw.setPixel(x, y, qRgb(v, (v * 7) & 0xFF, 255 - v));
        }
    FrameComposer composer;
    composer.surface() = QImage(raw.size(), QImage::Format_RGB32);
    for (int column : {10, 200}) {
        SCOPED_TRACE(column);
        composer.paintGuideView(raw, {column, -1}, {column, -1});
        for (int y = 0; y < raw.height(); ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb got = composer.surface().pixel(x, y);
                if (x == column) {
                    EXPECT_EQ(got, guide) << x << "," << y;
                    continue;
                }
                EXPECT_EQ(fromQRgb(got), scaleColor(fromQRgb(raw.pixel(x, y)), 32)) << x << "," << y;
                EXPECT_EQ(qAlpha(got), 255) << x << "," << y;
            }
    }
}

// Frames composed in part over a capture of an odd size are every one the
// whole expected frame.
TEST(DimmedOnTheFly, FramesOfAnOddSizedCaptureAreTheExpectedFrames) {
    const QSize size(151, 89);
    FrameComposer composer;
    composer.surface() = QImage(size, QImage::Format_RGB32);
    const QImage capture = pattern(captureAt, size.width(), size.height());
    const QImage bright = pattern(snapshotAt, size.width(), size.height());

    const struct {
        PixelPoint start;
        int px, py;
        bool guideView;
    } frames[] = {{{10, 10}, 60, 50, false}, {{10, 10}, 61, 52, false}, {{10, 10}, 140, 80, false},
                  {{70, 40}, 20, 5, false},  {{70, 40}, 70, 40, true},  {{0, 0}, 150, 88, false}};
    bool labelled = false;
    for (const auto& f : frames) {
        // The selection and the guide lines both start at the press point;
        // the second corner follows the pointer.
        const PixelPoint pointer{f.px, f.py};
        QImage expected;
        if (f.guideView) {
            composer.paintGuideView(capture, f.start, pointer);
            expected = pattern(dimmedAt, size.width(), size.height());
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (x == f.start.x || x == f.px || y == f.start.y || y == f.py)
                        expected.setPixel(x, y, guide);
        } else {
            const QRgb pen = composer.penColor() == 0 ? black : guide;
            composer.paintSelection(capture, bright, f.start, pointer);
            ExpectedFrame e{f.start, {f.px, f.py}, pen, labelled};
            e.bright = snapshotAt;
            e.size = size;
            expected = e.build();
            labelled = true;
        }
        ASSERT_TRUE(samePicture(composer.surface(), expected)) << "pointer at " << f.px << "," << f.py;
    }
}

}  // namespace
