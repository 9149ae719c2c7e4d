#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include "editor/EditorModel.h"
#include "editor/tools/ScissorsTool.h"
#include "tests/unit/editor_reference_raster.h"

namespace {

constexpr int w = 640;
constexpr int h = 480;

QRgb captureAt(int x, int y) { return qRgb(100 + x % 150, 100 + y % 150, 200); }
// What a frame shows outside the selection; no pixel of it equals the
// capture's own.
QRgb dimmedAt(int x, int y) { return ref::dimmed(captureAt(x, y)); }

QImage pattern(QRgb (*f)(int, int)) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, f(x, y));
    return img;
}

struct SelectionFixture : ::testing::Test {
    EditorModel model;
    int saves = 0;
    std::optional<SurfaceCursor> cursor;
    std::optional<std::pair<bool, int>> pressed;
    std::vector<QPoint> textPanelOpened;
    int textPanelPaints = 0;

    void SetUp() override {
        QObject::connect(&model, &EditorModel::saveSettingsRequested, [this] { ++saves; });
        QObject::connect(&model, &EditorModel::cursorChanged, [this](SurfaceCursor c) { cursor = c; });
        QObject::connect(&model, &EditorModel::pressedIndicatorChanged,
                         [this](bool v, int left) { pressed = {v, left}; });
        QObject::connect(&model, &EditorModel::textPanelRequested,
                         [this](int x, int y) { textPanelOpened.emplace_back(x, y); });
        QObject::connect(&model, &EditorModel::textPanelRepaintRequested, [this] { ++textPanelPaints; });
        // As a capture opens the editor: the capture is also the first step.
        model.captureBuffer() = pattern(captureAt);
        model.startEdit(QRect(0, 0, w, h));
        // The cases watch what they do themselves, not what the opening
        // announced.
        forgetSignals();
    }
    void forgetSignals() {
        saves = 0;
        cursor.reset();
        pressed.reset();
        textPanelOpened.clear();
        textPanelPaints = 0;
    }

    // One gesture on the surface: press, a move with the button, release.
    void Drag(PixelPoint from, PixelPoint to) {
        model.pressAt(Qt::LeftButton, Qt::NoModifier, from);
        model.dragTo(Qt::LeftButton, Qt::NoModifier, to);
        model.releaseAt(Qt::LeftButton, Qt::NoModifier, to);
    }
    // The pointer comes to rest with no button held; the hover rule follows
    // it at once, without a frame.
    void hoverAt(int x, int y) { model.dragTo(Qt::NoButton, Qt::NoModifier, {x, y}); }
    // Which view the last frame drew, told by a pixel inside the selection
    // that no line crosses.
    bool showsSelectionAt(int x, int y) {
        return model.surface().pixel(x, y) == model.history().current().pixel(x, y);
    }
    bool showsBackdropAt(int x, int y) { return model.surface().pixel(x, y) == dimmedAt(x, y); }
};

TEST_F(SelectionFixture, DragSpansAHalfOpenRectangleWhicheverWayItGoes) {
    Drag({500, 400}, {200, 100});
    EXPECT_EQ(model.selection(), (PixelRect{200, 100, 500, 400}));
    EXPECT_EQ(model.selectionStart(), (PixelPoint{500, 400}));
    EXPECT_EQ(model.selectionEnd(), (PixelPoint{200, 100}));
    const struct {
        int x, y;
        bool inside;
    } table[] = {{500, 250, false}, {499, 399, true}, {200, 100, true}, {199, 100, false}, {300, 400, false}};
    for (const auto& c : table)
        EXPECT_EQ(model.selection().contains(c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(model.pressPoint(), (PixelPoint{500, 400}));
    EXPECT_EQ(model.releasePoint(), (PixelPoint{200, 100}));
    EXPECT_EQ(model.lastPoint(), (PixelPoint{200, 100}));
}

TEST_F(SelectionFixture, ReleaseOffTheSurfaceIsKeptAsItIs) {
    Drag({600, 400}, {2500, -300});
    EXPECT_EQ(model.selectionEnd(), (PixelPoint{2500, -300}));
    EXPECT_EQ(model.selection(), (PixelRect{600, -300, 2500, 400}));
    // The frame clips what it cannot show.
    hoverAt(620, 10);
    model.composeFrame();
    EXPECT_TRUE(showsSelectionAt(630, 5));
}

TEST_F(SelectionFixture, ClickOrStraightDownDragKeepsSelectionModeAndTheGuideView) {
    model.restoreLastPickedTool(Tool::Arrow);
    for (auto [from, to] : {std::pair{PixelPoint{300, 200}, PixelPoint{300, 200}},    // click
                            std::pair{PixelPoint{100, 50}, PixelPoint{100, 300}}}) {  // zero width
        Drag(from, to);
        for (auto [x, y] : {std::pair{from.x, from.y}, {to.x, (from.y + to.y) / 2}, {5, 5}}) {
            hoverAt(x, y);
            EXPECT_EQ(model.currentTool(), Tool::None);
            model.composeFrame();
            EXPECT_EQ(model.composer().penColor(), 0xA0FFA0);
        }
        EXPECT_EQ(saves, 0);
    }
}

TEST_F(SelectionFixture, RightButtonSelectsButShowsNoLiveSelection) {
    // The toolbar dragged to (1, 2), away from where a placement puts it.
    model.grabToolbar(model.toolbarPos());
    model.dragToolbar(Qt::LeftButton, QPoint(1, 2));
    ASSERT_EQ(model.toolbarPos(), QPoint(1, 2));
    model.pressAt(Qt::RightButton, Qt::NoModifier, {100, 120});
    model.dragTo(Qt::RightButton, Qt::NoModifier, {300, 250});
    model.composeFrame();
    EXPECT_EQ(model.toolbarPos(), QPoint(1, 2));  // not placed: no live drag
    EXPECT_TRUE(showsBackdropAt(200, 200));
    model.releaseAt(Qt::RightButton, Qt::NoModifier, {300, 250});
    EXPECT_EQ(model.selection(), (PixelRect{100, 120, 300, 250}));
}

TEST_F(SelectionFixture, LiveSelectionFollowsThePointerWhileTheLeftButtonIsHeld) {
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {100, 120});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {300, 250});
    model.composeFrame();
    EXPECT_EQ(model.selectionEnd(), (PixelPoint{100, 120})) << "SelEnd changes only at the release";
    EXPECT_TRUE(showsSelectionAt(200, 200));
    // Centred at 100 + 100 - 250, the panel would start left of the
    // surface: it is moved onto it.
    EXPECT_EQ(model.toolbarPos(), QPoint(0, 250));
}

TEST_F(SelectionFixture, EnteringTheSelectionPicksTheLastToolAndSavesOncePerEntry) {
    Drag({100, 100}, {400, 300});
    model.restoreLastPickedTool(Tool::Arrow);
    hoverAt(50, 50);
    EXPECT_EQ(model.currentTool(), Tool::None);
    EXPECT_EQ(saves, 0);

    hoverAt(200, 200);
    EXPECT_EQ(model.currentTool(), Tool::Arrow);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(pressed, (std::pair{true, 123}));
    hoverAt(210, 220);  // staying inside is no new entry
    EXPECT_EQ(saves, 1);

    hoverAt(400, 200);  // the right edge is outside
    EXPECT_EQ(model.currentTool(), Tool::None);
    EXPECT_EQ(pressed, (std::pair{false, -1}));
    EXPECT_EQ(cursor, SurfaceCursor::Cross);
    hoverAt(399, 299);
    EXPECT_EQ(model.currentTool(), Tool::Arrow);
    EXPECT_EQ(saves, 2);
}

TEST_F(SelectionFixture, NoSwitchWhileTheLeftButtonIsHeld) {
    Drag({100, 100}, {400, 300});
    model.restoreLastPickedTool(Tool::Arrow);
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {200, 200});
    model.composeFrame();
    EXPECT_EQ(model.currentTool(), Tool::None);
    EXPECT_EQ(saves, 0);
}

// A press can come at a point no move has reported; it must act in the mode
// the pointer is in by then.
struct PressCase {
    const char* name;
    QPoint rest;                 // where the pointer came to rest, no button held
    std::optional<QPoint> move;  // a move reported before the press
    Qt::MouseButtons moveButtons;
    QPoint press;
    Tool tool;          // in force when the press acts
    int settingsSaves;  // made by the move and the press
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class PressBeforeFrame : public SelectionFixture, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressBeforeFrame, PressActsInTheModeThePointerIsIn) {
    const PressCase c = GetParam();
    const PixelRect selection{100, 100, 400, 300};
    Drag({selection.left, selection.top}, {selection.right, selection.bottom});
    model.restoreLastPickedTool(Tool::Rectangle);
    hoverAt(c.rest.x(), c.rest.y());
    const int savesBefore = saves;
    const size_t steps = model.history().stepCount();

    if (c.move)
        model.dragTo(c.moveButtons, Qt::NoModifier, {c.move->x(), c.move->y()});
    // With the left button held, the press is another button's.
    model.pressAt(c.moveButtons.testFlag(Qt::LeftButton) ? Qt::LeftButton | Qt::RightButton : Qt::LeftButton,
                  Qt::NoModifier, {c.press.x(), c.press.y()});
    EXPECT_EQ(toolCode(model.currentTool()), toolCode(c.tool));
    EXPECT_EQ(saves - savesBefore, c.settingsSaves);
    EXPECT_EQ(model.pressPoint(), (PixelPoint{c.press.x(), c.press.y()}));

    // The gesture runs on with the tool the press found.
    const PixelPoint end{c.press.x() + 40, c.press.y() + 30};
    model.dragTo(Qt::LeftButton, Qt::NoModifier, end);
    model.composeFrame();
    EXPECT_EQ(toolCode(model.currentTool()), toolCode(c.tool)) << "no switch while the button is held";
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, end);
    if (c.tool == Tool::Rectangle) {
        EXPECT_EQ(model.selection(), selection) << "the selection stays";
        EXPECT_EQ(model.history().stepCount(), steps + 1) << "the rectangle is a new step";
    } else {
        EXPECT_EQ(model.selection(), PixelRect::spanned({c.press.x(), c.press.y()}, end)) << "a new selection";
        EXPECT_EQ(model.history().stepCount(), steps);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hover, PressBeforeFrame,
    ::testing::Values(
        PressCase{"EnteringThenPressing", {50, 50}, QPoint(200, 200), Qt::NoButton, {200, 200}, Tool::Rectangle, 1},
        // No move is reported at the press point: the press tells where the
        // pointer is.
        PressCase{"PressingInsideWithoutAMove", {50, 50}, std::nullopt, Qt::NoButton, {200, 200}, Tool::Rectangle, 1},
        PressCase{"EnteringAtTheTopLeftCorner", {50, 50}, QPoint(100, 100), Qt::NoButton, {100, 100}, Tool::Rectangle, 1},
        // The right and bottom edges are outside.
        PressCase{"PressingOnTheRightEdge", {50, 50}, QPoint(400, 200), Qt::NoButton, {400, 200}, Tool::None, 0},
        PressCase{"LeavingThenPressing", {200, 200}, QPoint(450, 350), Qt::NoButton, {450, 350}, Tool::None, 0},
        PressCase{"StayingInside", {200, 200}, QPoint(250, 250), Qt::NoButton, {250, 250}, Tool::Rectangle, 0},
        // Another button pressed during a left drag is part of that gesture.
        PressCase{"LeftAlreadyHeld", {50, 50}, QPoint(200, 200), Qt::LeftButton, {200, 200}, Tool::None, 0}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

TEST_F(SelectionFixture, PressInsideOpensTheTextPanelBeforeAnyFrame) {
    Drag({100, 100}, {400, 300});
    model.restoreLastPickedTool(Tool::Text);
    hoverAt(500, 400);
    ASSERT_EQ(model.currentTool(), Tool::None);
    hoverAt(150, 120);
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {150, 120});
    EXPECT_EQ(textPanelOpened, std::vector<QPoint>{QPoint(150, 120)});
    EXPECT_EQ(model.selection(), (PixelRect{100, 100, 400, 300}));
    EXPECT_EQ(textPanelPaints, 0) << "no frame was composed";
}

TEST_F(SelectionFixture, ToolPickedOutsideTheSelectionWaitsForThePointer) {
    Drag({100, 100}, {400, 300});
    hoverAt(500, 400);
    model.chooseTool(Tool::Rectangle);  // the pointer still stands outside
    EXPECT_EQ(model.currentTool(), Tool::None);
    EXPECT_EQ(pressed, (std::pair{false, -1}));
    hoverAt(150, 150);
    EXPECT_EQ(model.currentTool(), Tool::Rectangle);
}

TEST_F(SelectionFixture, VerticalArrowMakesTheOutsideViewAGuideView) {
    Drag({100, 100}, {600, 450});
    model.restoreLastPickedTool(Tool::Arrow);
    hoverAt(300, 200);
    ASSERT_EQ(model.currentTool(), Tool::Arrow);
    model.composeFrame();
    EXPECT_TRUE(showsSelectionAt(550, 150));
    const size_t steps = model.history().stepCount();
    Drag({300, 200}, {300, 400});
    EXPECT_EQ(model.history().stepCount(), steps + 1) << "the arrow is one new step";

    hoverAt(50, 50);  // the last press and release share x = 300
    EXPECT_EQ(model.currentTool(), Tool::None);
    model.composeFrame();
    EXPECT_TRUE(showsBackdropAt(550, 150));
    EXPECT_EQ(model.selection(), (PixelRect{100, 100, 600, 450}));

    hoverAt(500, 300);
    EXPECT_EQ(model.currentTool(), Tool::Arrow);
    model.composeFrame();
    EXPECT_TRUE(showsSelectionAt(550, 150));
}

TEST_F(SelectionFixture, ToolCodeWithoutAToolOnlyRecordsPoints) {
    Drag({100, 100}, {400, 300});
    model.restoreLastPickedTool(toolFromCode(9));  // from a settings file, unchecked
    hoverAt(200, 200);
    ASSERT_EQ(toolCode(model.currentTool()), 9);
    const size_t steps = model.history().stepCount();
    Drag({150, 150}, {170, 180});
    EXPECT_EQ(model.selection(), (PixelRect{100, 100, 400, 300}));
    EXPECT_EQ(model.history().stepCount(), steps);
    EXPECT_EQ(model.pressPoint(), (PixelPoint{150, 150}));
    EXPECT_EQ(model.releasePoint(), (PixelPoint{170, 180}));
}

TEST_F(SelectionFixture, TextToolPressOpensThePanelAndHeldFramesDrawNothing) {
    Drag({100, 100}, {400, 300});
    model.chooseTool(Tool::Text);
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {210, 130});
    EXPECT_EQ(textPanelOpened, std::vector<QPoint>{QPoint(210, 130)});
    model.surfaceBuffer().fill(qRgb(9, 9, 9));
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {260, 150});
    const int paints = textPanelPaints;
    model.composeFrame();
    EXPECT_EQ(textPanelPaints, paints + 1);
    EXPECT_EQ(model.surface().pixel(300, 300), qRgb(9, 9, 9));
    const size_t steps = model.history().stepCount();
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, {260, 150});
    EXPECT_EQ(model.history().stepCount(), steps);
}

TEST_F(SelectionFixture, PencilPressStartsFromTheCurrentStep) {
    Drag({0, 0}, {100, 100});
    model.chooseTool(Tool::Pencil);
    // A stroke, then an undo: the stroke's buffer no longer matches the
    // current step.
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {20, 20});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {60, 60});
    model.composeFrame();
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, {60, 60});
    model.undo();
    ASSERT_NE(model.shownPicture(), model.history().current());
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {10, 10});
    EXPECT_EQ(model.shownPicture(), model.history().current());
    EXPECT_EQ(model.lastPoint(), (PixelPoint{10, 10}));
}

// --- scissors ------------------------------------------------------------

struct ScissorsFixture : SelectionFixture {
    void SetUp() override {
        SelectionFixture::SetUp();
        Drag({0, 0}, {w, h});
        model.chooseTool(Tool::Scissors);
    }
    const Scissors& scissors() const { return model.scissors().state(); }
    // The snapshot equals the current step outside the given box (where a
    // dashed frame may have been drawn).
    ::testing::AssertionResult snapshotUntouchedOutside(QRect frame) {
        const QImage& cur = model.history().current();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!frame.contains(x, y) && scissors().snapshot.pixel(x, y) != cur.pixel(x, y))
                    return ::testing::AssertionFailure() << "snapshot changed at " << x << "," << y;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ScissorsFixture, MarkThenMoveThenMarkAgain) {
    // First marking after creation: the rectangles are empty, nothing moves.
    Drag({20, 20}, {80, 60});
    EXPECT_FALSE(scissors().dragging);
    EXPECT_EQ(scissors().sourceRect, (PixelRect{20, 20, 80, 60}));
    EXPECT_EQ(scissors().destRect, (PixelRect{20, 20, 80, 60}));
    EXPECT_EQ(scissors().startRect, (PixelRect{20, 20, 80, 60}));
    EXPECT_TRUE(snapshotUntouchedOutside(QRect(QPoint(20, 20), QPoint(80, 60))));
    EXPECT_EQ(cursor, SurfaceCursor::Cross);

    // Hovering: the drag cursor over the region.
    hoverAt(50, 40);
    EXPECT_EQ(cursor, SurfaceCursor::Drag);
    hoverAt(90, 40);
    EXPECT_EQ(cursor, SurfaceCursor::Cross);

    // Move by (100, 20): press inside, frames while held, release.
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {30, 30});
    EXPECT_TRUE(scissors().dragging);
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {130, 50});
    model.composeFrame();
    EXPECT_EQ(cursor, SurfaceCursor::Drag);
    EXPECT_EQ(scissors().destRect, (PixelRect{120, 40, 180, 80}));
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, {130, 50});
    EXPECT_FALSE(scissors().dragging);
    // The region is now the move's press-to-release box, not the moved one.
    EXPECT_EQ(scissors().sourceRect, (PixelRect{30, 30, 130, 50}));
    EXPECT_EQ(scissors().destRect, (PixelRect{30, 30, 130, 50}));
    EXPECT_EQ(scissors().startRect, (PixelRect{30, 30, 130, 50}));
    // The old region's contents stand at the new place in the snapshot.
    for (auto [x, y] : {std::pair{160, 75}, {121, 41}, {179, 79}})
        EXPECT_EQ(scissors().snapshot.pixel(x, y), captureAt(x - 100, y - 20)) << x << "," << y;

    // A new marking takes a fresh snapshot and moves nothing in it: the old
    // region must not reappear shifted by this drag's vector.
    Drag({300, 300}, {360, 340});
    EXPECT_EQ(scissors().sourceRect, (PixelRect{300, 300, 360, 340}));
    EXPECT_TRUE(snapshotUntouchedOutside(QRect(QPoint(300, 300), QPoint(360, 340))));
}

TEST_F(ScissorsFixture, NegativePointsAreNeverInsideTheRegion) {
    // A selection reaching off the surface, spanned in selection mode.
    hoverAt(-100, -100);
    ASSERT_EQ(model.currentTool(), Tool::None);
    Drag({-100, -100}, {w, h});
    hoverAt(50, 50);
    ASSERT_EQ(model.currentTool(), Tool::Scissors);
    // The marking leaves its dashed frame in the snapshot.
    Drag({0, 0}, {100, 100});
    ASSERT_EQ(scissors().destRect, (PixelRect{0, 0, 100, 100}));
    hoverAt(-10, 50);
    ASSERT_EQ(model.currentTool(), Tool::Scissors);
    EXPECT_EQ(cursor, SurfaceCursor::Cross);
    hoverAt(10, 50);
    EXPECT_EQ(cursor, SurfaceCursor::Drag);
    ASSERT_NE(scissors().snapshot, model.history().current());
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {-10, 50});
    EXPECT_FALSE(scissors().dragging);
    EXPECT_EQ(scissors().snapshot, model.history().current()) << "a marking press renews the snapshot";
}

TEST_F(ScissorsFixture, ReEntryRenewsTheSnapshot) {
    // The marking leaves its dashed frame in the snapshot.
    Drag({20, 20}, {80, 60});
    ASSERT_EQ(model.lastPickedTool(), Tool::Scissors);
    hoverAt(w + 10, 10);  // off the surface: outside the selection
    ASSERT_EQ(model.currentTool(), Tool::None);
    ASSERT_NE(scissors().snapshot, model.history().current());
    hoverAt(10, 10);
    EXPECT_EQ(model.currentTool(), Tool::Scissors);
    EXPECT_EQ(scissors().snapshot, model.history().current());
}

// --- a new edit ----------------------------------------------------------

TEST_F(SelectionFixture, ResetLeavesAnEmptySelectionAtTheCentre) {
    // The last capture's selection holds the centre, the arrow is in force
    // and the pointer rested without a button: the simulated click still
    // selects, it picks no tool.
    Drag({1, 2}, {600, 400});
    model.restoreLastPickedTool(Tool::Arrow);
    hoverAt(300, 200);
    ASSERT_EQ(model.currentTool(), Tool::Arrow);
    forgetSignals();
    model.startEdit(QRect(0, 0, w, h));
    const PixelPoint c{w / 2, h / 2};
    EXPECT_EQ(model.currentTool(), Tool::None);
    EXPECT_EQ(model.lastPickedTool(), Tool::Arrow);
    EXPECT_EQ(cursor, SurfaceCursor::Cross);
    EXPECT_EQ(pressed, (std::pair{false, -1}));
    EXPECT_EQ(saves, 0);
    for (PixelPoint p : {model.selectionStart(), model.selectionEnd(), model.pressPoint(), model.releasePoint(),
                         model.lastPoint()})
        EXPECT_EQ(p, c);
    EXPECT_EQ(model.buttons(), Qt::LeftButton);
    EXPECT_EQ(model.modifiers(), Qt::NoModifier);
    EXPECT_EQ(model.pointer(), c);
    EXPECT_EQ(model.toolbarPos(), QPoint(c.x - 250, c.y));
    EXPECT_TRUE(showsBackdropAt(c.x + 5, c.y + 5));
    EXPECT_TRUE(model.composer().labelFontSet());

    // Until the pointer moves, frames run as if the left button were held.
    model.restoreLastPickedTool(Tool::Rectangle);
    model.composeFrame();
    EXPECT_EQ(model.currentTool(), Tool::None);
    EXPECT_EQ(model.toolbarPos(), QPoint(c.x - 250, c.y));

    // The first move without a button gives the guide view.
    hoverAt(500, 100);
    EXPECT_EQ(model.currentTool(), Tool::None);
    model.composeFrame();
    EXPECT_EQ(model.composer().penColor(), 0xA0FFA0);
    const QRgb guide = qRgb(0xA0, 0xFF, 0xA0);
    for (auto [x, y] : {std::pair{c.x, 10}, {500, 10}, {10, c.y}, {10, 100}})
        EXPECT_EQ(model.surface().pixel(x, y), guide) << x << "," << y;
    EXPECT_TRUE(showsBackdropAt(c.x + 5, c.y + 5));
}

}  // namespace
