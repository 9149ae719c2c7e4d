#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "editor/EditorModel.h"
#include "editor/Keyboard.h"
#include "editor/Pixelation.h"
#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "editor/tools/PixelateTool.h"
#include "settings/SettingsStore.h"
#include "tests/unit/editor_reference_raster.h"
#include "tests/unit/editor_tool_drive.h"
#include "tests/unit/file_bytes.h"

namespace {

// Neighbouring pixels differ in every channel, so a square laid from the
// wrong corner, cut in the wrong place or averaged over pixels not its own
// gives other means.
QRgb captureAt(int x, int y) {
    return qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 53 + 17) % 256, (x * x + 3 * y * y + 101) % 256);
}

QImage capture(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, captureAt(x, y));
    return img;
}

// Straight from the rule, slow: each pixel of area (already cut) takes the
// mean of the square it lies in, squares counted from area's top-left
// corner and cut by area's right and bottom edges; the mean in floating
// point, rounded half up.
QImage referencePixelated(const QImage& before, const QRect& area, int side) {
    QImage out = before.copy();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int squareLeft = area.left() + (x - area.left()) / side * side;
            const int squareTop = area.top() + (y - area.top()) / side * side;
            const QRect square = QRect(squareLeft, squareTop, side, side).intersected(area);
            double r = 0, g = 0, b = 0;
            for (int v = square.top(); v <= square.bottom(); ++v)
                for (int u = square.left(); u <= square.right(); ++u) {
                    const QRgb p = before.pixel(u, v);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            const double n = double(square.width()) * square.height();
            out.setPixel(x, y, qRgb(int(std::floor(r / n + 0.5)), int(std::floor(g / n + 0.5)),
                                    int(std::floor(b / n + 0.5))));
        }
    return out;
}

QImage referenceBlack(const QImage& before, const QRect& area) {
    QImage out = before.copy();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            out.setPixel(x, y, qRgb(0, 0, 0));
    return out;
}

// The rectangle between two points, cut to the selection and the picture,
// worked out with QRect's own intersection.
QRect coveredArea(PixelPoint from, PixelPoint to, PixelPoint selFrom, PixelPoint selTo, QSize picture) {
    const auto spanned = [](PixelPoint a, PixelPoint b) {
        return QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                     QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
    };
    return spanned(from, to).intersected(spanned(selFrom, selTo)).intersected(QRect(QPoint(0, 0), picture));
}

::testing::AssertionResult samePixels(const QImage& got, const QImage& want) {
    const std::string d = ref::diff(got.convertToFormat(QImage::Format_RGB32), want.convertToFormat(QImage::Format_RGB32));
    if (d.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d;
}

// An editor open on the capture with a selection dragged from selFrom to
// selTo, the pixelate tool chosen with the pointer inside it.
struct PixelateEditor {
    EditorModel model;

    PixelateEditor(QSize size, PixelPoint selFrom, PixelPoint selTo, PixelPoint inside, int32_t width = 1) {
        model.captureBuffer() = capture(size);
        model.startEdit(QRect(QPoint(0, 0), size));
        dragGesture(model, selFrom, selTo);
        model.setWidth(width);
        model.dragTo(Qt::NoButton, Qt::NoModifier, inside);
        model.chooseTool(Tool::Pixelate);
    }

    // Press at from, one move and a frame with the button held, release at
    // to: the modifiers while the button is down, then those of the release.
    void drag(PixelPoint from, PixelPoint to, Qt::KeyboardModifiers held = Qt::NoModifier,
              Qt::KeyboardModifiers atRelease = Qt::NoModifier) {
        model.dragTo(Qt::NoButton, held, from);
        model.pressAt(Qt::LeftButton, held, from);
        model.dragTo(Qt::LeftButton, held, to);
        model.composeFrame();
        model.releaseAt(Qt::LeftButton, atRelease, to);
        model.dragTo(Qt::NoButton, atRelease, to);
        model.composeFrame();
    }
};

// --- the blocks ---------------------------------------------------------------

TEST(PixelBlockSide, SixPixelsAStepAndNeverBelowEight) {
    const std::pair<int32_t, int32_t> table[] = {
        {1, 8},  {2, 12}, {3, 18}, {5, 30}, {10, 60},
        // Hand-edited widths: the knob reaches none of these.
        {0, 8},  {-7, 8}, {INT32_MIN, 8}, {11, 66}, {400000000, INT32_MAX}, {INT32_MAX, INT32_MAX},
    };
    for (auto [width, side] : table)
        EXPECT_EQ(pixelBlockSide(width), side) << "width " << width;
}

// Halves go up, in each channel on its own: two pixels whose channels add
// up to odd sums sit exactly between two values. Rounding half to even
// would give 0 and 2 for the first two.
TEST(Pixelate, MeansRoundHalvesUp) {
    struct Case {
        const char* what;
        std::vector<QRgb> pixels;  // one row, one square
        QRgb mean;
    };
    const Case table[] = {
        {"halves: 0.5, 2.5, 127.5", {qRgb(0, 2, 0), qRgb(1, 3, 255)}, qRgb(1, 3, 128)},
        {"halves: 254.5, 1.5, 3.5", {qRgb(255, 1, 3), qRgb(254, 2, 4)}, qRgb(255, 2, 4)},
        {"thirds go to the nearest", {qRgb(1, 2, 0), qRgb(0, 0, 0), qRgb(0, 0, 2)}, qRgb(0, 1, 1)},
        {"one pixel keeps its colour", {qRgb(9, 200, 77)}, qRgb(9, 200, 77)},
    };
    for (const Case& c : table) {
        QImage img(int(c.pixels.size()), 1, QImage::Format_RGB32);
        for (size_t i = 0; i < c.pixels.size(); ++i)
            img.setPixel(int(i), 0, c.pixels[i]);
        pixelate(img, PixelRect{0, 0, img.width(), 1}, 8);
        for (int x = 0; x < img.width(); ++x)
            EXPECT_EQ(img.pixel(x, 0), c.mean) << c.what << ", pixel " << x << ": " << std::hex << img.pixel(x, 0);
    }
}

struct AreaCase {
    const char* what;
    PixelRect area;
    int32_t side;
};

// The function alone, over areas that reach off the picture, and sides
// from one pixel to more than the picture.
TEST(Pixelate, EqualsTheReferenceOnAnyArea) {
    const QSize size(45, 31);
    const AreaCase table[] = {
        {"the whole picture in squares of 8", {0, 0, 45, 31}, 8},
        {"from an odd corner", {3, 5, 40, 29}, 8},
        {"past every edge", {-20, -9, 90, 70}, 12},
        {"off the left and top", {-5, -3, 10, 7}, 4},
        {"squares of one pixel change nothing", {2, 2, 30, 30}, 1},
        {"one square bigger than the picture", {6, 4, 44, 30}, 1000},
        {"one column", {17, 0, 18, 31}, 8},
        {"one pixel", {44, 30, 45, 31}, 8},
    };
    for (const AreaCase& c : table) {
        QImage img = capture(size);
        const QRect area = c.area.toQRect().intersected(img.rect());
        const QImage expected = referencePixelated(img, area, c.side);
        pixelate(img, c.area, c.side);
        EXPECT_TRUE(samePixels(img, expected)) << c.what;
    }
}

TEST(Pixelate, LeavesWhatItCannotWorkOnAlone) {
    const QImage before = capture(QSize(20, 10));
    const AreaCase table[] = {
        {"empty", {5, 5, 5, 9}, 8},
        {"turned inside out", {9, 5, 4, 9}, 8},
        {"off the picture", {20, 0, 30, 10}, 8},
        {"squares of no size", {0, 0, 20, 10}, 0},
        {"squares of negative size", {0, 0, 20, 10}, -8},
    };
    for (const AreaCase& c : table) {
        QImage img = before.copy();
        pixelate(img, c.area, c.side);
        EXPECT_TRUE(samePixels(img, before)) << c.what;
    }
    QImage null;
    pixelate(null, PixelRect{0, 0, 5, 5}, 8);
    EXPECT_TRUE(null.isNull());
}

// --- through the editor --------------------------------------------------------

struct GestureCase {
    const char* what;
    PixelPoint selFrom, selTo;
    PixelPoint from, to;
    int32_t width;
    Qt::KeyboardModifiers held, atRelease;
    bool black;
};

constexpr QSize pictureSize(61, 47);
constexpr PixelPoint selA{4, 3}, selB{57, 44};

// The picture after the gesture is the capture redacted by the reference
// over the covered area, and nothing else; a gesture that covers nothing
// adds no step.
TEST(PixelateTool, ADragRedactsWhatItCoversOfTheSelection) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier;
    const GestureCase table[] = {
        {"the whole selection: partial squares right (5) and bottom (1)", selA, selB, selA, selB, 1, none, none, false},
        {"dragged up and left from the last pixel", selA, selB, {56, 43}, selA, 1, none, none, false},
        {"squares laid from the drag's corner, not the picture's", selA, selB, {13, 7}, {50, 40}, 3, none, none, false},
        {"released past the selection's right and bottom edges", selA, selB, {20, 10}, {70, 60}, 1, none, none, false},
        {"released past its top and left edges", selA, selB, {40, 30}, {-9, -9}, 2, none, none, false},
        {"a selection reaching off the picture", {30, 20}, {90, 80}, {35, 25}, {95, 85}, 1, none, none, false},
        {"one pixel", selA, selB, {10, 10}, {11, 11}, 1, none, none, false},
        {"two pixels of one square", selA, selB, {10, 10}, {12, 11}, 1, none, none, false},
        {"width 10: squares of 60, one for the whole selection", selA, selB, selA, selB, 10, none, none, false},
        {"width 10 over a small drag", selA, selB, {20, 12}, {31, 40}, 10, none, none, false},
        {"a width from the settings file below the knob's", selA, selB, {5, 5}, {40, 30}, 0, none, none, false},
        {"a width past the knob's", selA, selB, {5, 5}, {40, 30}, 1000, none, none, false},
        {"an empty drag", selA, selB, {20, 20}, {20, 20}, 1, none, none, false},
        {"a drag along a row covers nothing", selA, selB, {10, 20}, {50, 20}, 1, none, none, false},
        {"Shift held: black", selA, selB, {10, 8}, {40, 30}, 1, shift, shift, true},
        {"Shift at the release alone: black", selA, selB, {10, 8}, {40, 30}, 1, none, shift, true},
        {"Shift let go before the release: pixelated", selA, selB, {10, 8}, {40, 30}, 1, shift, none, false},
        {"black stops at the selection", selA, selB, {30, 30}, {80, 80}, 4, shift, shift, true},
        {"Shift over an empty drag", selA, selB, {30, 30}, {30, 30}, 4, shift, shift, true},
    };
    for (const GestureCase& c : table) {
        SCOPED_TRACE(c.what);
        PixelateEditor e(pictureSize, c.selFrom, c.selTo, c.from, c.width);
        ASSERT_EQ(e.model.currentTool(), Tool::Pixelate);
        const QImage before = e.model.picture().copy();
        const size_t steps = e.model.history().stepCount();
        e.drag(c.from, c.to, c.held, c.atRelease);

        const QRect area = coveredArea(c.from, c.to, c.selFrom, c.selTo, pictureSize);
        const QImage expected = c.black ? referenceBlack(before, area)
                                        : referencePixelated(before, area, std::max(8, 6 * std::min(c.width, 1000)));
        EXPECT_TRUE(samePixels(e.model.picture(), expected));
        EXPECT_EQ(e.model.history().stepCount(), steps + (area.isEmpty() ? 0 : 1));
    }
}

TEST(PixelateTool, AveragesThePictureWithTheAnnotationsBeforeIt) {
    PixelateEditor e(pictureSize, selA, selB, {20, 20}, 2);
    // A thick rectangle first, in the default green.
    e.model.chooseTool(Tool::Rectangle);
    dragGesture(e.model, {12, 12}, {30, 26});
    e.model.chooseTool(Tool::Pixelate);
    const QImage annotated = e.model.picture().copy();
    ASSERT_FALSE(samePixels(annotated, capture(pictureSize))) << "the rectangle was drawn";

    e.drag({8, 8}, {40, 36});
    const QRect area(QPoint(8, 8), QPoint(39, 35));
    EXPECT_TRUE(samePixels(e.model.picture(), referencePixelated(annotated, area, 12)));
    EXPECT_FALSE(samePixels(e.model.picture(), referencePixelated(capture(pictureSize), area, 12)))
        << "the means must take the rectangle's pixels in";
}

// While the button is held the surface shows the rectangle tool's outline
// of the drag in the chosen colour; the step stays as it was until the
// release, and the outline never reaches it.
TEST(PixelateTool, PreviewIsTheRectanglesOutlineAndStaysOffThePicture) {
    PixelateEditor pixelate(pictureSize, selA, selB, {10, 10}, 3);
    PixelateEditor rectangle(pictureSize, selA, selB, {10, 10}, 3);
    rectangle.model.chooseTool(Tool::Rectangle);
    for (PixelateEditor* e : {&pixelate, &rectangle}) {
        e->model.setColor(0x3366CC);
        e->model.dragTo(Qt::NoButton, Qt::NoModifier, {10, 10});
        e->model.pressAt(Qt::LeftButton, Qt::NoModifier, {10, 10});
        e->model.dragTo(Qt::LeftButton, Qt::NoModifier, {44, 33});
        e->model.composeFrame();
    }
    EXPECT_TRUE(samePixels(pixelate.model.surface(), rectangle.model.surface()));
    EXPECT_EQ(pixelate.model.surface().pixel(20, 10), ref::rgb(0x3366CC)) << "the outline in the chosen colour";
    EXPECT_TRUE(samePixels(pixelate.model.picture(), capture(pictureSize))) << "nothing reaches the step before the release";

    pixelate.model.releaseAt(Qt::LeftButton, Qt::NoModifier, {44, 33});
    EXPECT_TRUE(samePixels(pixelate.model.picture(),
                           referencePixelated(capture(pictureSize), QRect(QPoint(10, 10), QPoint(43, 32)), 18)));
    // The next frame shows the redacted step where the outline was (inside
    // the selection, clear of the guide lines along its edges).
    const QImage preview = pixelate.model.surface().copy();
    pixelate.model.dragTo(Qt::NoButton, Qt::NoModifier, {44, 33});
    pixelate.model.composeFrame();
    int outline = 0;
    for (int y = selA.y + 1; y < selB.y - 1; ++y)
        for (int x = selA.x + 1; x < selB.x - 1; ++x)
            if (preview.pixel(x, y) == ref::rgb(0x3366CC)) {
                ++outline;
                ASSERT_EQ(pixelate.model.surface().pixel(x, y), pixelate.model.picture().pixel(x, y)) << x << "," << y;
            }
    EXPECT_GT(outline, 100);
}

TEST(PixelateTool, UndoAndRedoGiveBackEveryPixel) {
    PixelateEditor e(pictureSize, selA, selB, {10, 10}, 1);
    std::vector<QImage> seen{e.model.picture().copy()};
    e.drag({10, 10}, {40, 30});
    seen.push_back(e.model.picture().copy());
    e.drag({20, 5}, {56, 43}, Qt::ShiftModifier, Qt::ShiftModifier);
    seen.push_back(e.model.picture().copy());
    e.model.setWidth(10);
    e.drag({5, 20}, {50, 42});
    seen.push_back(e.model.picture().copy());
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_FALSE(samePixels(seen[i], seen[i - 1])) << "gesture " << i << " changed nothing";

    for (size_t i = seen.size() - 1; i > 0; --i) {
        e.model.undo();
        EXPECT_TRUE(samePixels(e.model.picture(), seen[i - 1])) << "undo to step " << i - 1;
    }
    for (size_t i = 1; i < seen.size(); ++i) {
        e.model.redo();
        EXPECT_TRUE(samePixels(e.model.picture(), seen[i])) << "redo to step " << i;
    }
}

TEST(PixelateTool, KeepsTheTwentyOneNewestSteps) {
    PixelateEditor e(pictureSize, selA, selB, {10, 10}, 1);
    std::vector<QImage> seen{e.model.picture().copy()};
    for (int i = 0; i < 25; ++i) {
        // Each gesture covers pixels the one before left otherwise.
        const PixelPoint from{5 + i, 4 + i % 7};
        const bool black = i % 5 == 4;
        e.drag(from, {from.x + 9 + i % 4, from.y + 11}, black ? Qt::ShiftModifier : Qt::NoModifier,
               black ? Qt::ShiftModifier : Qt::NoModifier);
        seen.push_back(e.model.picture().copy());
        ASSERT_FALSE(samePixels(seen.back(), seen[seen.size() - 2])) << "gesture " << i << " changed nothing";
    }
    EXPECT_EQ(e.model.history().stepCount(), size_t(History::maxSteps));
    // The oldest kept is the picture after the fifth gesture; the capture
    // and the first four are gone.
    for (int i = 24; i >= 5; --i) {
        e.model.undo();
        ASSERT_TRUE(samePixels(e.model.picture(), seen[size_t(i)])) << "undo to after gesture " << i;
    }
    e.model.undo();
    EXPECT_TRUE(samePixels(e.model.picture(), seen[5])) << "nothing older to go back to";
    for (int i = 6; i <= 25; ++i) {
        e.model.redo();
        ASSERT_TRUE(samePixels(e.model.picture(), seen[size_t(i)])) << "redo to after gesture " << i;
    }
}

// --- choosing it ----------------------------------------------------------------

TEST(PixelateTool, CtrlEightChoosesItAndItsButtonWearsThePressedFrame) {
    PixelateEditor e(pictureSize, selA, selB, {10, 10});
    e.model.chooseTool(Tool::Arrow);
    QSignalSpy pressed(&e.model, &EditorModel::pressedIndicatorChanged);
    std::optional<SurfaceCursor> cursor;
    QObject::connect(&e.model, &EditorModel::cursorChanged, [&](SurfaceCursor c) { cursor = c; });
    const std::vector<EditorKeyAction> actions = commandsForKey(true, '8', Qt::ControlModifier, Tool::Arrow, 0, 13);
    ASSERT_EQ(actions, (std::vector<EditorKeyAction>{{EditorKeyCommand::ChooseTool, Tool::Pixelate}}));
    e.model.chooseTool(actions.front().tool);
    EXPECT_EQ(e.model.currentTool(), Tool::Pixelate);
    EXPECT_EQ(e.model.lastPickedTool(), Tool::Pixelate);
    EXPECT_EQ(cursor, SurfaceCursor::Arrow);
    ASSERT_GE(pressed.count(), 1);
    EXPECT_TRUE(pressed.last().at(0).toBool());
    EXPECT_EQ(pressed.last().at(1).toInt(), toolButtonLeft(Tool::Pixelate));
}

// The last tool picked goes through the settings file as code 8 and comes
// back as the pixelate tool, which the hover rule then puts in force; the
// older codes keep their tools.
TEST(PixelateTool, CodeEightGoesThroughTheSettingsFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath("clipvane.ini");
    {
        // The editor that picks it keeps it.
        SettingsStore store(ini, dir.filePath("Clipvane.desktop"), dir.filePath("clipvane"));
        store.loadSettings();
        PixelateEditor e(pictureSize, selA, selB, {10, 10});
        KnobPositions knobs;
        QObject::connect(&e.model, &EditorModel::saveSettingsRequested, [&] {
            store.saveToolValues(ToolValues{knobs.colorLeft, e.model.width(), toolCode(e.model.lastPickedTool())});
        });
        e.model.chooseTool(Tool::Pixelate);
        ASSERT_TRUE(readAll(ini).contains("prev=8\r\n")) << readAll(ini).constData();
    }
    // The next start reads it back.
    SettingsStore store(ini, dir.filePath("Clipvane.desktop"), dir.filePath("clipvane"));
    EditorModel model;
    KnobPositions knobs;
    QObject::connect(&store, &SettingsStore::toolValuesLoaded, [&](const ToolValues& t) {
        applyToolValues(knobs, model, t.strokeWidth, toolFromCode(t.prev), t.colorX);
    });
    store.loadSettings();
    EXPECT_EQ(model.lastPickedTool(), Tool::Pixelate);
    model.captureBuffer() = capture(pictureSize);
    model.startEdit(QRect(QPoint(0, 0), pictureSize));
    dragGesture(model, selA, selB);
    model.dragTo(Qt::NoButton, Qt::NoModifier, {10, 10});
    EXPECT_EQ(model.currentTool(), Tool::Pixelate) << "the hover rule brings it back";
    dragGesture(model, {10, 10}, {30, 30});
    EXPECT_TRUE(samePixels(model.picture(),
                           referencePixelated(capture(pictureSize), QRect(10, 10, 20, 20), pixelBlockSide(model.width()))));

    const std::pair<int32_t, Tool> codes[] = {{0, Tool::None},      {1, Tool::Text},    {2, Tool::Pencil},
                                              {3, Tool::Arrow},     {4, Tool::Line},    {5, Tool::Ellipse},
                                              {6, Tool::Rectangle}, {7, Tool::Scissors}, {8, Tool::Pixelate}};
    for (auto [code, tool] : codes) {
        EXPECT_EQ(toolFromCode(code), tool) << code;
        EXPECT_EQ(toolCode(tool), code) << code;
    }
}

}  // namespace
