#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include "editor/EditorState.h"
#include "editor/Painting.h"
#include "editor/Selection.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;

QRgb DimmedAt(int x, int y) { return qRgb(x % 101, y % 103, 7); }
QRgb CaptureAt(int x, int y) { return qRgb(100 + x % 150, 100 + y % 150, 200); }

QImage Pattern(QRgb (*f)(int, int)) {
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.setPixel(x, y, f(x, y));
    return img;
}

struct SelectionFixture : ::testing::Test {
    TEditorState E;
    int saves = 0;
    std::optional<TCursor> cursor;
    std::optional<std::pair<bool, int>> pressed;
    std::vector<QPoint> textPanelOpened;
    int textPanelPaints = 0;

    void SetUp() override {
        QObject::connect(&E, &TEditorState::saveSettingsRequested, [this] { ++saves; });
        QObject::connect(&E, &TEditorState::cursorChanged, [this](TCursor c) { cursor = c; });
        QObject::connect(&E, &TEditorState::pressedIndicatorChanged, [this](bool v, int left) { pressed = {v, left}; });
        QObject::connect(&E, &TEditorState::textPanelRequested, [this](int x, int y) { textPanelOpened.emplace_back(x, y); });
        QObject::connect(&E, &TEditorState::textPanelRepaintRequested, [this] { ++textPanelPaints; });
        E.Surface = QImage(W, H, QImage::Format_RGB32);
        E.Surface.fill(Qt::black);
        E.History.Dimmed = Pattern(DimmedAt);
        E.History.Push(Pattern(CaptureAt));
    }

    // One gesture on the surface: press, a move with the button, release.
    void Drag(TPoint from, TPoint to, TShiftState button = ssLeft) {
        MainImageMouseDown(E, button, from.x, from.y);
        MainImageMouseMove(E, button, to.x, to.y);
        MainImageMouseUp(E, button, to.x, to.y);
    }
    // The pointer comes to rest with no button held, and a frame is composed.
    void HoverAt(int x, int y) {
        MainImageMouseMove(E, 0, x, y);
        Painter(E);
    }
    // Which view the last frame drew, told by a pixel inside the selection
    // that no line crosses.
    bool ShowsSelectionAt(int x, int y) { return E.Surface.pixel(x, y) == E.History.Current().pixel(x, y); }
    bool ShowsBackdropAt(int x, int y) { return E.Surface.pixel(x, y) == DimmedAt(x, y); }
};

TEST_F(SelectionFixture, DragSpansAHalfOpenRectangleWhicheverWayItGoes) {
    Drag({500, 400}, {200, 100});
    EXPECT_EQ(SelRect(E), (TRect{200, 100, 500, 400}));
    EXPECT_EQ(E.SelStart, (TPoint{500, 400}));
    EXPECT_EQ(E.SelEnd, (TPoint{200, 100}));
    const struct {
        int x, y;
        bool inside;
    } table[] = {{500, 250, false}, {499, 399, true}, {200, 100, true}, {199, 100, false}, {300, 400, false}};
    for (const auto& c : table)
        EXPECT_EQ(SelRect(E).Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(E.PressPoint, (TPoint{500, 400}));
    EXPECT_EQ(E.ReleasePoint, (TPoint{200, 100}));
    EXPECT_EQ(E.LastPoint, (TPoint{200, 100}));
}

TEST_F(SelectionFixture, ReleaseOffTheSurfaceIsKeptAsItIs) {
    Drag({600, 400}, {2500, -300});
    EXPECT_EQ(E.SelEnd, (TPoint{2500, -300}));
    EXPECT_EQ(SelRect(E), (TRect{600, -300, 2500, 400}));
    // The frame clips what it cannot show.
    HoverAt(620, 10);
    EXPECT_TRUE(ShowsSelectionAt(630, 5));
}

TEST_F(SelectionFixture, ClickOrStraightDownDragKeepsSelectionModeAndTheGuideView) {
    E.Tools.PrevTool = ToolArrow;
    for (auto [from, to] : {std::pair{TPoint{300, 200}, TPoint{300, 200}},    // click
                            std::pair{TPoint{100, 50}, TPoint{100, 300}}}) {  // zero width
        Drag(from, to);
        for (auto [x, y] : {std::pair{from.x, from.y}, {to.x, (from.y + to.y) / 2}, {5, 5}}) {
            HoverAt(x, y);
            EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
            EXPECT_EQ(E.SurfacePenColor, 0xA0FFA0);
        }
        EXPECT_EQ(saves, 0);
    }
}

TEST_F(SelectionFixture, RightButtonSelectsButShowsNoLiveSelection) {
    E.ToolsPnlPos = QPoint(1, 2);
    MainImageMouseDown(E, ssRight, 100, 120);
    MainImageMouseMove(E, ssRight, 300, 250);
    Painter(E);
    EXPECT_EQ(E.ToolsPnlPos, QPoint(1, 2));  // not placed: no live drag
    EXPECT_TRUE(ShowsBackdropAt(200, 200));
    MainImageMouseUp(E, ssRight, 300, 250);
    EXPECT_EQ(SelRect(E), (TRect{100, 120, 300, 250}));
}

TEST_F(SelectionFixture, LiveSelectionFollowsThePointerWhileTheLeftButtonIsHeld) {
    MainImageMouseDown(E, ssLeft, 100, 120);
    MainImageMouseMove(E, ssLeft, 300, 250);
    Painter(E);
    EXPECT_EQ(E.SelEnd, (TPoint{100, 120})) << "SelEnd changes only at the release";
    EXPECT_TRUE(ShowsSelectionAt(200, 200));
    EXPECT_EQ(E.ToolsPnlPos, QPoint(100 + 100 - 250, 250));
}

TEST_F(SelectionFixture, EnteringTheSelectionPicksTheLastToolAndSavesOncePerEntry) {
    Drag({100, 100}, {400, 300});
    E.Tools.PrevTool = ToolArrow;
    HoverAt(50, 50);
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_EQ(saves, 0);

    HoverAt(200, 200);
    EXPECT_EQ(E.Tools.CurrentTool, ToolArrow);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(pressed, (std::pair{true, 123}));
    HoverAt(210, 220);  // staying inside is no new entry
    EXPECT_EQ(saves, 1);

    HoverAt(400, 200);  // the right edge is outside
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_EQ(pressed, (std::pair{false, -1}));
    EXPECT_EQ(cursor, TCursor::Cross);
    HoverAt(399, 299);
    EXPECT_EQ(E.Tools.CurrentTool, ToolArrow);
    EXPECT_EQ(saves, 2);
}

TEST_F(SelectionFixture, NoSwitchWhileTheLeftButtonIsHeld) {
    Drag({100, 100}, {400, 300});
    E.Tools.PrevTool = ToolArrow;
    MainImageMouseMove(E, ssLeft, 200, 200);
    Painter(E);
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_EQ(saves, 0);
}

// A press can come before any frame has seen the pointer cross the
// selection's edge; it must act in the mode the pointer is in by then.
struct PressCase {
    const char* name;
    QPoint rest;                 // where the last frame saw the pointer, no button held
    std::optional<QPoint> move;  // a move reported before the press, no frame after it
    TShiftState moveShift;
    QPoint press;
    int32_t tool;       // in force when the press acts
    int settingsSaves;  // made by the press
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class PressBeforeFrame : public SelectionFixture, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressBeforeFrame, PressActsInTheModeThePointerIsIn) {
    const PressCase c = GetParam();
    const TRect selection{100, 100, 400, 300};
    Drag({selection.Left, selection.Top}, {selection.Right, selection.Bottom});
    E.Tools.PrevTool = ToolSquare;
    HoverAt(c.rest.x(), c.rest.y());
    const int savesBefore = saves;
    const size_t steps = E.History.Steps.size();

    if (c.move)
        MainImageMouseMove(E, c.moveShift, c.move->x(), c.move->y());
    // With the left button held, the press is another button's.
    MainImageMouseDown(E, (c.moveShift & ssLeft) ? TShiftState(ssLeft | ssRight) : TShiftState(ssLeft), c.press.x(),
                       c.press.y());
    EXPECT_EQ(E.Tools.CurrentTool, c.tool);
    EXPECT_EQ(saves - savesBefore, c.settingsSaves);
    EXPECT_EQ(E.PressPoint, (TPoint{c.press.x(), c.press.y()}));

    // The gesture runs on with the tool the press found.
    const TPoint end{c.press.x() + 40, c.press.y() + 30};
    MainImageMouseMove(E, ssLeft, end.x, end.y);
    Painter(E);
    EXPECT_EQ(E.Tools.CurrentTool, c.tool) << "no switch while the button is held";
    MainImageMouseUp(E, ssLeft, end.x, end.y);
    if (c.tool == ToolSquare) {
        EXPECT_EQ(SelRect(E), selection) << "the selection stays";
        EXPECT_EQ(E.History.Steps.size(), steps + 1) << "the rectangle is a new step";
    } else {
        EXPECT_EQ(SelRect(E), TRect::Spanned({c.press.x(), c.press.y()}, end)) << "a new selection";
        EXPECT_EQ(E.History.Steps.size(), steps);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hover, PressBeforeFrame,
    ::testing::Values(
        PressCase{"EnteringThenPressing", {50, 50}, QPoint(200, 200), 0, {200, 200}, ToolSquare, 1},
        // No move is reported at the press point: the press tells where the
        // pointer is.
        PressCase{"PressingInsideWithoutAMove", {50, 50}, std::nullopt, 0, {200, 200}, ToolSquare, 1},
        PressCase{"EnteringAtTheTopLeftCorner", {50, 50}, QPoint(100, 100), 0, {100, 100}, ToolSquare, 1},
        // The right and bottom edges are outside.
        PressCase{"PressingOnTheRightEdge", {50, 50}, QPoint(400, 200), 0, {400, 200}, ToolNone, 0},
        PressCase{"LeavingThenPressing", {200, 200}, QPoint(450, 350), 0, {450, 350}, ToolNone, 0},
        PressCase{"StayingInside", {200, 200}, QPoint(250, 250), 0, {250, 250}, ToolSquare, 0},
        // Another button pressed during a left drag is part of that gesture.
        PressCase{"LeftAlreadyHeld", {50, 50}, QPoint(200, 200), ssLeft, {200, 200}, ToolNone, 0}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

TEST_F(SelectionFixture, PressInsideOpensTheTextPanelBeforeAnyFrame) {
    Drag({100, 100}, {400, 300});
    E.Tools.PrevTool = ToolText;
    HoverAt(500, 400);
    ASSERT_EQ(E.Tools.CurrentTool, ToolNone);
    MainImageMouseMove(E, 0, 150, 120);
    MainImageMouseDown(E, ssLeft, 150, 120);
    EXPECT_EQ(textPanelOpened, std::vector<QPoint>{QPoint(150, 120)});
    EXPECT_EQ(SelRect(E), (TRect{100, 100, 400, 300}));
}

TEST_F(SelectionFixture, ToolPickedOutsideTheSelectionWaitsForThePointer) {
    Drag({100, 100}, {400, 300});
    HoverAt(500, 400);
    SetTool(E, ToolSquare);
    Painter(E);  // the pointer still stands outside
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_EQ(pressed, (std::pair{false, -1}));
    HoverAt(150, 150);
    EXPECT_EQ(E.Tools.CurrentTool, ToolSquare);
}

TEST_F(SelectionFixture, VerticalArrowMakesTheOutsideViewAGuideView) {
    Drag({100, 100}, {600, 450});
    E.Tools.PrevTool = ToolArrow;
    HoverAt(300, 200);
    ASSERT_EQ(E.Tools.CurrentTool, ToolArrow);
    EXPECT_TRUE(ShowsSelectionAt(550, 150));
    const size_t steps = E.History.Steps.size();
    Drag({300, 200}, {300, 400});
    EXPECT_EQ(E.History.Steps.size(), steps + 1) << "the arrow is one new step";

    HoverAt(50, 50);  // the last press and release share x = 300
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_TRUE(ShowsBackdropAt(550, 150));
    EXPECT_EQ(SelRect(E), (TRect{100, 100, 600, 450}));

    HoverAt(500, 300);
    EXPECT_EQ(E.Tools.CurrentTool, ToolArrow);
    EXPECT_TRUE(ShowsSelectionAt(550, 150));
}

TEST_F(SelectionFixture, ToolCodeWithoutAToolOnlyRecordsPoints) {
    Drag({100, 100}, {400, 300});
    E.Tools.PrevTool = 9;  // from a settings file, unchecked
    HoverAt(200, 200);
    ASSERT_EQ(E.Tools.CurrentTool, 9);
    const size_t steps = E.History.Steps.size();
    Drag({150, 150}, {170, 180});
    EXPECT_EQ(SelRect(E), (TRect{100, 100, 400, 300}));
    EXPECT_EQ(E.History.Steps.size(), steps);
    EXPECT_EQ(E.PressPoint, (TPoint{150, 150}));
    EXPECT_EQ(E.ReleasePoint, (TPoint{170, 180}));
}

TEST_F(SelectionFixture, TextToolPressOpensThePanelAndHeldFramesDrawNothing) {
    Drag({100, 100}, {400, 300});
    SetTool(E, ToolText);
    MainImageMouseDown(E, ssLeft, 210, 130);
    EXPECT_EQ(textPanelOpened, std::vector<QPoint>{QPoint(210, 130)});
    E.Surface.fill(qRgb(9, 9, 9));
    MainImageMouseMove(E, ssLeft, 260, 150);
    const int paints = textPanelPaints;
    Painter(E);
    EXPECT_EQ(textPanelPaints, paints + 1);
    EXPECT_EQ(E.Surface.pixel(300, 300), qRgb(9, 9, 9));
    const size_t steps = E.History.Steps.size();
    MainImageMouseUp(E, ssLeft, 260, 150);
    EXPECT_EQ(E.History.Steps.size(), steps);
}

TEST_F(SelectionFixture, PencilPressStartsFromTheCurrentStep) {
    Drag({0, 0}, {100, 100});
    SetTool(E, ToolPencil);
    E.PencilBuffer.fill(Qt::white);
    MainImageMouseDown(E, ssLeft, 10, 10);
    EXPECT_EQ(E.PencilBuffer, E.History.Current());
    EXPECT_EQ(E.LastPoint, (TPoint{10, 10}));
}

// --- scissors ------------------------------------------------------------

struct ScissorsFixture : SelectionFixture {
    void SetUp() override {
        SelectionFixture::SetUp();
        Drag({0, 0}, {W, H});
        SetTool(E, ToolScissors);
    }
    // The snapshot equals the current step outside the given box (where a
    // dashed frame may have been drawn).
    ::testing::AssertionResult SnapshotUntouchedOutside(QRect frame) {
        const QImage& cur = E.History.Current();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (!frame.contains(x, y) && E.Scissors.Snapshot.pixel(x, y) != cur.pixel(x, y))
                    return ::testing::AssertionFailure() << "snapshot changed at " << x << "," << y;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ScissorsFixture, MarkThenMoveThenMarkAgain) {
    // First marking after creation: the rectangles are empty, nothing moves.
    Drag({20, 20}, {80, 60});
    EXPECT_FALSE(E.Scissors.Dragging);
    EXPECT_EQ(E.Scissors.SourceRect, (TRect{20, 20, 80, 60}));
    EXPECT_EQ(E.Scissors.DestRect, (TRect{20, 20, 80, 60}));
    EXPECT_EQ(E.Scissors.StartRect, (TRect{20, 20, 80, 60}));
    EXPECT_TRUE(SnapshotUntouchedOutside(QRect(QPoint(20, 20), QPoint(80, 60))));
    EXPECT_EQ(cursor, TCursor::Cross);

    // Hovering: the drag cursor over the region.
    HoverAt(50, 40);
    EXPECT_EQ(cursor, TCursor::Drag);
    HoverAt(90, 40);
    EXPECT_EQ(cursor, TCursor::Cross);

    // Move by (100, 20): press inside, frames while held, release.
    MainImageMouseDown(E, ssLeft, 30, 30);
    EXPECT_TRUE(E.Scissors.Dragging);
    MainImageMouseMove(E, ssLeft, 130, 50);
    Painter(E);
    EXPECT_EQ(cursor, TCursor::Drag);
    EXPECT_EQ(E.Scissors.DestRect, (TRect{120, 40, 180, 80}));
    MainImageMouseUp(E, ssLeft, 130, 50);
    EXPECT_FALSE(E.Scissors.Dragging);
    // The region is now the move's press-to-release box, not the moved one.
    EXPECT_EQ(E.Scissors.SourceRect, (TRect{30, 30, 130, 50}));
    EXPECT_EQ(E.Scissors.DestRect, (TRect{30, 30, 130, 50}));
    EXPECT_EQ(E.Scissors.StartRect, (TRect{30, 30, 130, 50}));
    // The old region's contents stand at the new place in the snapshot.
    for (auto [x, y] : {std::pair{160, 75}, {121, 41}, {179, 79}})
        EXPECT_EQ(E.Scissors.Snapshot.pixel(x, y), CaptureAt(x - 100, y - 20)) << x << "," << y;

    // A new marking takes a fresh snapshot and moves nothing in it: the old
    // region must not reappear shifted by this drag's vector.
    Drag({300, 300}, {360, 340});
    EXPECT_EQ(E.Scissors.SourceRect, (TRect{300, 300, 360, 340}));
    EXPECT_TRUE(SnapshotUntouchedOutside(QRect(QPoint(300, 300), QPoint(360, 340))));
}

TEST_F(ScissorsFixture, NegativePointsAreNeverInsideTheRegion) {
    Drag({0, 0}, {100, 100});
    ASSERT_EQ(E.Scissors.DestRect, (TRect{0, 0, 100, 100}));
    E.SelStart = {-100, -100};  // a selection reaching off the surface
    HoverAt(-10, 50);
    ASSERT_EQ(E.Tools.CurrentTool, ToolScissors);
    EXPECT_EQ(cursor, TCursor::Cross);
    HoverAt(10, 50);
    EXPECT_EQ(cursor, TCursor::Drag);
    E.Scissors.Snapshot.fill(Qt::white);
    MainImageMouseDown(E, ssLeft, -10, 50);
    EXPECT_FALSE(E.Scissors.Dragging);
    EXPECT_EQ(E.Scissors.Snapshot, E.History.Current()) << "a marking press renews the snapshot";
}

TEST_F(ScissorsFixture, ReEntryRenewsTheSnapshot) {
    E.Tools.PrevTool = ToolScissors;
    HoverAt(W + 10, 10);  // off the surface: outside the selection
    ASSERT_EQ(E.Tools.CurrentTool, ToolNone);
    E.Scissors.Snapshot.fill(Qt::white);
    HoverAt(10, 10);
    EXPECT_EQ(E.Tools.CurrentTool, ToolScissors);
    EXPECT_EQ(E.Scissors.Snapshot, E.History.Current());
}

// --- editor reset --------------------------------------------------------

TEST_F(SelectionFixture, ResetLeavesAnEmptySelectionAtTheCentre) {
    E.Tools.CurrentTool = ToolArrow;
    E.Tools.PrevTool = ToolArrow;
    // The last capture's selection holds the centre and the pointer rested
    // without a button: the simulated click still selects, it picks no tool.
    E.SelStart = {1, 2};
    E.SelEnd = {600, 400};
    E.PointerShift = 0;
    EditorReset(E);
    const TPoint c{W / 2, H / 2};
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_EQ(E.Tools.PrevTool, ToolArrow);
    EXPECT_EQ(cursor, TCursor::Cross);
    EXPECT_EQ(pressed, (std::pair{false, -1}));
    EXPECT_EQ(saves, 0);
    for (TPoint p : {E.SelStart, E.SelEnd, E.PressPoint, E.ReleasePoint, E.LastPoint})
        EXPECT_EQ(p, c);
    EXPECT_EQ(E.PointerShift, ssLeft);
    EXPECT_EQ(E.PointerX, c.x);
    EXPECT_EQ(E.PointerY, c.y);
    EXPECT_EQ(E.ToolsPnlPos, QPoint(c.x - 250, c.y));
    EXPECT_TRUE(ShowsBackdropAt(c.x + 5, c.y + 5));
    EXPECT_TRUE(E.SurfaceLabelFont);

    // Until the pointer moves, frames run as if the left button were held.
    E.Tools.PrevTool = ToolSquare;
    Painter(E);
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_EQ(E.ToolsPnlPos, QPoint(c.x - 250, c.y));

    // The first move without a button gives the guide view.
    HoverAt(500, 100);
    EXPECT_EQ(E.Tools.CurrentTool, ToolNone);
    EXPECT_EQ(E.SurfacePenColor, 0xA0FFA0);
    const QRgb guide = qRgb(0xA0, 0xFF, 0xA0);
    for (auto [x, y] : {std::pair{c.x, 10}, {500, 10}, {10, c.y}, {10, 100}})
        EXPECT_EQ(E.Surface.pixel(x, y), guide) << x << "," << y;
    EXPECT_TRUE(ShowsBackdropAt(c.x + 5, c.y + 5));
}

}  // namespace
