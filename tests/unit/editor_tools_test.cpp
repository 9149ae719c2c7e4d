#include <gtest/gtest.h>

#include <string>
#include <optional>
#include <vector>
#include "editor/EditorModel.h"
#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "editor/tools/ScissorsTool.h"
#include "tests/unit/editor_tool_drive.h"

namespace {

constexpr QRgb stepColour = qRgb(10, 20, 30);

// An editor open on a 40 x 30 capture of one colour with a selection from
// (5, 5) to (35, 25) dragged on it; the pointer is left outside.
void openWithSelection(EditorModel& model) {
    QImage capture(40, 30, QImage::Format_RGB32);
    capture.fill(stepColour);
    model.captureBuffer() = capture;
    model.startEdit(QRect(0, 0, 40, 30));
    dragGesture(model, {5, 5}, {35, 25});
    model.dragTo(Qt::NoButton, Qt::NoModifier, {38, 28});
}

constexpr PixelPoint insideSelection{20, 15};
constexpr PixelPoint outsideSelection{38, 28};

// Records what the tool logic asks of the widgets.
struct ToolsFixture : ::testing::Test {
    // What the editor holds at a save request: the values whoever keeps them
    // would read then.
    struct AtSave {
        Tool current, prev;
        int32_t colorLeft, width, widthLeft;
        bool pencilBuffer;
    };

    EditorModel model;
    KnobPositions knobs;
    int saves = 0;
    std::optional<AtSave> atSave;
    std::optional<SurfaceCursor> cursor;
    std::optional<std::pair<bool, int>> pressed;
    std::vector<Color> colorChanges;

    void SetUp() override {
        openWithSelection(model);
        QObject::connect(&model, &EditorModel::saveSettingsRequested, [this] {
            ++saves;
            atSave = AtSave{model.currentTool(), model.lastPickedTool(), knobs.colorLeft,
                            model.width(),       knobs.widthLeft,        pencilBufferFilled()};
        });
        QObject::connect(&model, &EditorModel::cursorChanged, [this](SurfaceCursor c) { cursor = c; });
        QObject::connect(&model, &EditorModel::pressedIndicatorChanged, [this](bool v, int left) { pressed = {v, left}; });
        QObject::connect(&model, &EditorModel::toolColorChanged, [this](Color c) { colorChanges.push_back(c); });
    }

    // The pencil's own copy of the step, which frames show while its button
    // is held.
    const QImage& pencilBuffer() const { return *model.tool(Tool::Pencil).shownPicture(true); }
    bool pencilBufferFilled() const { return !pencilBuffer().isNull(); }
};

struct SetToolCase {
    Tool tool;
    std::optional<SurfaceCursor> cursor;  // nullopt: the cursor is left alone
    bool pressedVisible;
    int pressedLeft;
    int saves;
};

class SetToolTable : public ToolsFixture, public ::testing::WithParamInterface<SetToolCase> {};

TEST_P(SetToolTable, AppliesEveryEffectOfTheCode) {
    const SetToolCase c = GetParam();
    model.restoreLastPickedTool(Tool::Rectangle);
    // A tool chosen inside the selection stays in force there; selection
    // mode stays only outside it, where the hover rule keeps it.
    model.dragTo(Qt::NoButton, Qt::NoModifier, c.tool == Tool::None ? outsideSelection : insideSelection);
    saves = 0;
    atSave.reset();
    cursor.reset();
    pressed.reset();
    model.chooseTool(c.tool);
    EXPECT_EQ(model.currentTool(), c.tool);
    EXPECT_EQ(cursor, c.cursor);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(pressed->first, c.pressedVisible);
    if (c.pressedVisible)
        EXPECT_EQ(pressed->second, c.pressedLeft);
    EXPECT_EQ(saves, c.saves);
    // Zero leaves the tool to restore as it was; every other code becomes it.
    EXPECT_EQ(model.lastPickedTool(), c.tool == Tool::None ? Tool::Rectangle : c.tool);
    // The request comes with the tool wholly in force.
    if (c.saves) {
        ASSERT_TRUE(atSave.has_value());
        EXPECT_EQ(atSave->current, c.tool);
        EXPECT_EQ(atSave->prev, c.tool);
        EXPECT_EQ(atSave->pencilBuffer, c.tool == Tool::Pencil);
    }
}

TEST_F(ToolsFixture, EveryChoiceOfAToolAsksForASaveEvenTheSameAgain) {
    // The hover rule picks the same tool at each entry into the selection;
    // each entry is kept once, so each asks once. Outside the selection each
    // choice is the only one made.
    for (Tool tool : {Tool::Arrow, Tool::Arrow, Tool::None, Tool::Arrow, Tool::Text}) {
        const int before = saves;
        model.chooseTool(tool);
        EXPECT_EQ(saves - before, tool == Tool::None ? 0 : 1) << "tool " << tool;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SetToolTable,
    ::testing::Values(SetToolCase{Tool::None, SurfaceCursor::Cross, false, 0, 0},
                      SetToolCase{Tool::Text, SurfaceCursor::IBeam, true, 343, 1},
                      SetToolCase{Tool::Pencil, SurfaceCursor::Pen, true, 211, 1},
                      SetToolCase{Tool::Arrow, SurfaceCursor::Arrow, true, 123, 1},
                      SetToolCase{Tool::Line, SurfaceCursor::Arrow, true, 255, 1},
                      SetToolCase{Tool::Ellipse, SurfaceCursor::Arrow, true, 299, 1},
                      SetToolCase{Tool::Rectangle, SurfaceCursor::Arrow, true, 167, 1},
                      SetToolCase{Tool::Scissors, SurfaceCursor::Cross, true, 386, 1},
                      SetToolCase{Tool::Pixelate, SurfaceCursor::Arrow, true, 379, 1},
                      // From a settings file, unchecked: the indicator stays where it
                      // stood (-1) and no cursor is set.
                      SetToolCase{toolFromCode(42), std::nullopt, true, -1, 1}),
    [](const ::testing::TestParamInfo<SetToolCase>& info) { return "Code" + std::to_string(toolCode(info.param.tool)); });

TEST_F(ToolsFixture, PencilAndScissorsTakeAFreshCopyOfTheCurrentStep) {
    model.dragTo(Qt::NoButton, Qt::NoModifier, insideSelection);
    model.chooseTool(Tool::Pencil);
    ASSERT_EQ(pencilBuffer(), model.picture());
    // A copy, not a shared view: drawing into it leaves the step alone.
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {10, 10});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {30, 10});
    model.composeFrame();
    ASSERT_NE(model.shownPicture().pixel(20, 10), stepColour) << "the stroke is in the pencil's copy";
    EXPECT_EQ(model.picture().pixel(20, 10), stepColour);
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, {30, 10});
    model.dragTo(Qt::NoButton, Qt::NoModifier, insideSelection);

    QImage next = model.pictureCopy();
    next.fill(qRgb(1, 2, 3));
    model.addStep(next);
    model.chooseTool(Tool::Pencil);
    EXPECT_EQ(pencilBuffer(), next);

    model.chooseTool(Tool::Scissors);
    EXPECT_EQ(model.scissors().state().snapshot, next);
    // A frame marked in the snapshot leaves the step alone.
    dragGesture(model, {10, 10}, {30, 20});
    ASSERT_NE(model.scissors().state().snapshot.pixel(10, 10), qRgb(1, 2, 3)) << "the frame is in the snapshot";
    EXPECT_EQ(model.picture().pixel(10, 10), qRgb(1, 2, 3));
}

TEST(toolButtons, LeftsOfTheButtons) {
    const std::pair<Tool, int32_t> table[] = {{Tool::Arrow, 123}, {Tool::Rectangle, 167}, {Tool::Pencil, 211},
                                                 {Tool::Line, 255},  {Tool::Ellipse, 299}, {Tool::Text, 343},
                                                 {Tool::Scissors, 386}, {Tool::Pixelate, 379}, {Tool::None, -1}, {toolFromCode(9), -1}, {toolFromCode(-1), -1}};
    for (auto [tool, left] : table)
        EXPECT_EQ(toolButtonLeft(tool), left) << "tool " << tool;
}

// --- colour knob -------------------------------------------------------

struct KnobColorCase {
    int32_t left;
    Color color;
};

TEST_F(ToolsFixture, ColorKnobPicksTheStripUnderIt) {
    const KnobColorCase table[] = {
        {113, 0xFFFFFF}, {116, 0xFFFFFF}, {119, 0xFFFFFF},  // white end of the strip
        {409, 0x000000}, {410, 0x000000},                   // black end
        {209, 0x00E93A},                                    // the design position: green
        // The knob's pick point lies left of the strip, on the toolbar's
        // background and the strip's border; the knob stands over white.
        {111, 0xFFFFFF}, {112, 0xFFFFFF},
    };
    for (const auto& c : table) {
        model.setColor(0x123456);
        knobs.colorLeft = c.left;
        knobs.colorDragX = 0;
        dragColorKnob(knobs, model, Qt::LeftButton, 0);
        EXPECT_EQ(model.color(), c.color) << "knob at " << c.left;
        EXPECT_EQ(knobs.colorLeft, c.left) << "a move by nothing keeps the knob";
    }
}

TEST_F(ToolsFixture, ColorKnobDragFollowsThePointerAndTellsTheTextPanel) {
    knobs.colorLeft = 200;
    grabColorKnob(knobs, 7);
    dragColorKnob(knobs, model, Qt::LeftButton, 16);  // 9 to the right
    EXPECT_EQ(knobs.colorLeft, 209);
    EXPECT_EQ(model.color(), 0x00E93A);
    EXPECT_EQ(colorChanges, std::vector<Color>{0x00E93A});

    // No left button: nothing moves and nothing is picked.
    dragColorKnob(knobs, model, Qt::RightButton, 100);
    EXPECT_EQ(knobs.colorLeft, 209);
    EXPECT_EQ(colorChanges.size(), 1u);
    EXPECT_EQ(saves, 0);
}

TEST_F(ToolsFixture, ColorKnobClampLooksOneStepAhead) {
    // 400 + 8 = 408 is picked, then 408 + 8 > 410 puts the knob at the end.
    Color at408 = 0;
    ASSERT_TRUE(colorUnderKnob(408, at408));
    knobs.colorLeft = 400;
    knobs.colorDragX = 0;
    dragColorKnob(knobs, model, Qt::LeftButton, 8);
    EXPECT_EQ(knobs.colorLeft, 410);
    EXPECT_EQ(model.color(), at408);

    // Leftwards likewise: 115 - 3 = 112 picked, 112 - 3 < 111 clamps.
    Color at112 = 0;
    ASSERT_TRUE(colorUnderKnob(112, at112));
    knobs.colorLeft = 115;
    dragColorKnob(knobs, model, Qt::LeftButton, -3);
    EXPECT_EQ(knobs.colorLeft, 111);
    EXPECT_EQ(model.color(), at112);
}

TEST_F(ToolsFixture, ColorKnobFlungOffThePicturePicksTheEndItStopsAt) {
    // A fast drag puts the pick point past the 501-pixel picture; the knob
    // comes to rest over the strip's end, and that end's colour is taken.
    for (auto [delta, end] : {std::pair{300, Color(0x000000)}, {-300, Color(0xFFFFFF)}}) {
        model.setColor(0x00E93A);
        colorChanges.clear();
        knobs.colorLeft = delta > 0 ? 400 : 120;
        knobs.colorDragX = 0;
        dragColorKnob(knobs, model, Qt::LeftButton, delta);
        EXPECT_EQ(model.color(), end) << delta;
        EXPECT_EQ(colorChanges, std::vector<Color>{end}) << delta;
        EXPECT_EQ(knobs.colorLeft, delta > 0 ? 410 : 111) << delta;
    }
}

TEST_F(ToolsFixture, ColorKnobReleaseClampsAndSavesOnce) {
    for (auto [left, rest] : {std::pair{100, 111}, {250, 250}, {450, 410}}) {
        saves = 0;
        knobs.colorLeft = left;
        dropColorKnob(knobs, model);
        EXPECT_EQ(knobs.colorLeft, rest);
        EXPECT_EQ(saves, 1);
        ASSERT_TRUE(atSave.has_value());
        EXPECT_EQ(atSave->colorLeft, rest) << "asked for before the clamp";
    }
}

TEST_F(ToolsFixture, PaletteClickPastTheBlackEndKeepsTheColour) {
    model.setColor(0x00E93A);
    pickFromColorStrip(knobs, model, 300);  // 114 + 300 - 2 = 412
    EXPECT_EQ(knobs.colorLeft, 410);
    EXPECT_EQ(model.color(), 0x00E93A);
    EXPECT_EQ(saves, 0);
}

TEST_F(ToolsFixture, PaletteClickOnTheStripPicksThere) {
    pickFromColorStrip(knobs, model, 97);  // 114 + 97 - 2 = 209
    EXPECT_EQ(knobs.colorLeft, 209);
    EXPECT_EQ(knobs.colorDragX, 209);
    EXPECT_EQ(model.color(), 0x00E93A);
    EXPECT_EQ(saves, 0);
}

// The window picks the start-up colour with a knob move by nothing, after
// the settings have placed the knob: the colour under it, or a knob that
// stands off the strip clamped onto it.
void startupColourPick(KnobPositions& knobs, EditorModel& model) {
    dragColorKnob(knobs, model, Qt::LeftButton, 0);
}

TEST_F(ToolsFixture, StartupColourPick) {
    applyToolValues(knobs, model, 2, Tool::Text, 209);
    startupColourPick(knobs, model);
    EXPECT_EQ(model.color(), 0x00E93A);

    // Off the strip: no pick, the knob is clamped.
    for (auto [colorX, rest] : {std::pair{600, 410}, {20, 111}}) {
        model.setColor(0x00FF00);
        applyToolValues(knobs, model, 2, Tool::Text, colorX);
        startupColourPick(knobs, model);
        EXPECT_EQ(model.color(), 0x00FF00) << colorX;
        EXPECT_EQ(knobs.colorLeft, rest) << colorX;
    }
}

// --- width knob ----------------------------------------------------------

TEST_F(ToolsFixture, WidthKnobReleaseGivesTheWidthAndItsRestingPlace) {
    const struct {
        int32_t left, width, rest;
    } table[] = {
        {50, 5, 45}, {13, 1, 13}, {18, 1, 13}, {19, 2, 21}, {26, 2, 21},
        {83, 10, 85}, {90, 10, 85}, {2, 1, 13}, {200, 10, 85},
    };
    for (const auto& c : table) {
        saves = 0;
        knobs.widthLeft = c.left;
        dropWidthKnob(knobs, model);
        EXPECT_EQ(model.width(), c.width) << "released at " << c.left;
        EXPECT_EQ(knobs.widthLeft, c.rest) << "released at " << c.left;
        EXPECT_EQ(saves, 1);
        ASSERT_TRUE(atSave.has_value());
        EXPECT_EQ(atSave->width, c.width) << "asked for before the width was set";
        EXPECT_EQ(atSave->widthLeft, c.rest);
    }
}

TEST_F(ToolsFixture, WidthKnobDraggedPastTheEndWaitsForTheRelease) {
    applyToolValues(knobs, model, 10, Tool::Text, 209);
    ASSERT_EQ(knobs.widthLeft, 85);
    grabWidthKnob(knobs, 5);
    dragWidthKnob(knobs, Qt::LeftButton, 40);  // no clamp while dragging
    EXPECT_EQ(knobs.widthLeft, 120);
    dragWidthKnob(knobs, Qt::LeftButton, 0);  // off the track: later moves do nothing
    EXPECT_EQ(knobs.widthLeft, 120);
    dropWidthKnob(knobs, model);
    EXPECT_EQ(knobs.widthLeft, 85);
    EXPECT_EQ(model.width(), 10);
}

TEST_F(ToolsFixture, WidthKnobMovesOnlyWithTheLeftButton) {
    knobs.widthLeft = 21;
    grabWidthKnob(knobs, 3);
    dragWidthKnob(knobs, Qt::RightButton, 30);
    EXPECT_EQ(knobs.widthLeft, 21);
    dragWidthKnob(knobs, Qt::LeftButton, 30);
    EXPECT_EQ(knobs.widthLeft, 48);
}

TEST_F(ToolsFixture, LoadedValuesAreTakenAsRead) {
    applyToolValues(knobs, model, 0, toolFromCode(99), 50);
    EXPECT_EQ(model.width(), 0);
    EXPECT_EQ(knobs.widthLeft, 5);
    EXPECT_EQ(model.lastPickedTool(), toolFromCode(99));
    EXPECT_EQ(knobs.colorLeft, 50);
    // Off the track the knob cannot be dragged until a press and release.
    grabWidthKnob(knobs, 0);
    dragWidthKnob(knobs, Qt::LeftButton, 30);
    EXPECT_EQ(knobs.widthLeft, 5);
    dropWidthKnob(knobs, model);
    EXPECT_EQ(knobs.widthLeft, 13);
    EXPECT_EQ(model.width(), 1);
}

TEST_F(ToolsFixture, PanelDragKeepsThePressedPointUnderThePointer) {
    // Put where the test wants it by a drag of its own.
    model.grabToolbar(model.toolbarPos());
    model.dragToolbar(Qt::LeftButton, QPoint(100, 200));
    ASSERT_EQ(model.toolbarPos(), QPoint(100, 200));
    model.grabToolbar(QPoint(10, 20));
    model.dragToolbar(Qt::LeftButton, QPoint(15, 12));
    EXPECT_EQ(model.toolbarPos(), QPoint(105, 192));
    model.dragToolbar(Qt::NoButton, QPoint(500, 500));
    EXPECT_EQ(model.toolbarPos(), QPoint(105, 192));
    // No bounds: the panel may leave the screen.
    model.dragToolbar(Qt::LeftButton, QPoint(-1000, 20));
    EXPECT_EQ(model.toolbarPos(), QPoint(-905, 192));
}

// --- one editor's tools are its own ----------------------------------------

// Each editor owns its tools; a tool keeping its working state anywhere
// shared would let one editor's gesture show up in, or be undone by, another
// one's.
TEST(ToolInstances, TwoEditorsKeepTheirToolsWorkingStateApart) {
    EditorModel first, second;
    for (EditorModel* m : {&first, &second}) {
        openWithSelection(*m);
        m->dragTo(Qt::NoButton, Qt::NoModifier, insideSelection);
    }

    // Pencil strokes made at the same time, one in each editor: each ends
    // up in its own editor's step and nowhere else.
    for (EditorModel* m : {&first, &second})
        m->chooseTool(Tool::Pencil);
    first.pressAt(Qt::LeftButton, Qt::NoModifier, {10, 8});
    first.dragTo(Qt::LeftButton, Qt::NoModifier, {30, 8});
    first.composeFrame();
    second.pressAt(Qt::LeftButton, Qt::NoModifier, {10, 20});
    second.dragTo(Qt::LeftButton, Qt::NoModifier, {30, 20});
    second.composeFrame();
    EXPECT_NE(first.shownPicture().pixel(20, 8), stepColour);
    EXPECT_EQ(first.shownPicture().pixel(20, 20), stepColour) << "the other editor's stroke shows";
    first.releaseAt(Qt::LeftButton, Qt::NoModifier, {30, 8});
    second.releaseAt(Qt::LeftButton, Qt::NoModifier, {30, 20});
    EXPECT_NE(first.picture().pixel(20, 8), stepColour);
    EXPECT_EQ(first.picture().pixel(20, 20), stepColour) << "the other editor's stroke was kept";
    EXPECT_NE(second.picture().pixel(20, 20), stepColour);
    EXPECT_EQ(second.picture().pixel(20, 8), stepColour) << "the other editor's stroke was kept";
    EXPECT_EQ(first.history().stepCount(), 2u);
    EXPECT_EQ(second.history().stepCount(), 2u);

    // A region marked with the first editor's scissors is not the second's.
    std::optional<SurfaceCursor> secondCursor;
    QObject::connect(&second, &EditorModel::cursorChanged, [&](SurfaceCursor c) { secondCursor = c; });
    for (EditorModel* m : {&first, &second}) {
        m->dragTo(Qt::NoButton, Qt::NoModifier, insideSelection);
        m->chooseTool(Tool::Scissors);
    }
    dragGesture(first, {10, 10}, {20, 20});
    const PixelPoint inRegion{15, 15};
    ASSERT_TRUE(first.scissors().regionContains(inRegion));
    EXPECT_FALSE(second.scissors().regionContains(inRegion));
    EXPECT_EQ(second.scissors().state().sourceRect, PixelRect{});
    secondCursor.reset();
    second.dragTo(Qt::NoButton, Qt::NoModifier, inRegion);
    EXPECT_EQ(secondCursor, SurfaceCursor::Cross) << "the second editor offers to move a region it has not";
    // A press there marks a new region in the second editor rather than
    // moving the first one's.
    second.pressAt(Qt::LeftButton, Qt::NoModifier, inRegion);
    EXPECT_FALSE(second.scissors().state().dragging);
    EXPECT_FALSE(first.scissors().state().dragging);
    EXPECT_NE(first.scissors().state().snapshot.pixel(10, 10), stepColour) << "the first editor's frame";
    EXPECT_NE(second.scissors().state().snapshot.pixel(10, 10), first.scissors().state().snapshot.pixel(10, 10));
}

}  // namespace
