#include <gtest/gtest.h>

#include <string>
#include <optional>
#include <vector>
#include "editor/EditorState.h"
#include "editor/Tools.h"

namespace {

// Records what the tool logic asks of the widgets.
struct ToolsFixture : ::testing::Test {
    // What the editor holds at a save request: the values whoever keeps them
    // would read then.
    struct AtSave {
        int32_t current, prev, colorLeft, width, volumeLeft;
        bool pencilBuffer;
    };

    TEditorState E;
    int saves = 0;
    std::optional<AtSave> atSave;
    std::optional<TCursor> cursor;
    std::optional<std::pair<bool, int>> pressed;
    std::vector<TColor> colorChanges;

    void SetUp() override {
        QObject::connect(&E, &TEditorState::saveSettingsRequested, [this] {
            ++saves;
            atSave = AtSave{E.Tools.CurrentTool, E.Tools.PrevTool, E.ColorImgLeft,
                            E.ToolWidth,         E.VolumeImgLeft,  !E.PencilBuffer.isNull()};
        });
        QObject::connect(&E, &TEditorState::cursorChanged, [this](TCursor c) { cursor = c; });
        QObject::connect(&E, &TEditorState::pressedIndicatorChanged, [this](bool v, int left) { pressed = {v, left}; });
        QObject::connect(&E, &TEditorState::toolColorChanged, [this](TColor c) { colorChanges.push_back(c); });
        QImage step(40, 30, QImage::Format_RGB32);
        step.fill(qRgb(10, 20, 30));
        E.History.Push(step);
    }
};

struct SetToolCase {
    int32_t tool;
    std::optional<TCursor> cursor;  // nullopt: the cursor is left alone
    bool pressedVisible;
    int pressedLeft;
    int saves;
};

class SetToolTable : public ToolsFixture, public ::testing::WithParamInterface<SetToolCase> {};

TEST_P(SetToolTable, AppliesEveryEffectOfTheCode) {
    const SetToolCase c = GetParam();
    E.Tools.PrevTool = ToolSquare;
    cursor.reset();
    SetTool(E, c.tool);
    EXPECT_EQ(E.Tools.CurrentTool, c.tool);
    EXPECT_EQ(cursor, c.cursor);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(pressed->first, c.pressedVisible);
    if (c.pressedVisible)
        EXPECT_EQ(pressed->second, c.pressedLeft);
    EXPECT_EQ(saves, c.saves);
    // Zero leaves the tool to restore as it was; every other code becomes it.
    EXPECT_EQ(E.Tools.PrevTool, c.tool == ToolNone ? ToolSquare : c.tool);
    // The request comes with the tool wholly in force.
    if (c.saves) {
        ASSERT_TRUE(atSave.has_value());
        EXPECT_EQ(atSave->current, c.tool);
        EXPECT_EQ(atSave->prev, c.tool);
        EXPECT_EQ(atSave->pencilBuffer, c.tool == ToolPencil);
    }
}

TEST_F(ToolsFixture, EveryChoiceOfAToolAsksForASaveEvenTheSameAgain) {
    // The hover rule picks the same tool at each entry into the selection;
    // each entry is kept once, so each asks once.
    for (int32_t tool : {ToolArrow, ToolArrow, ToolNone, ToolArrow, ToolText}) {
        const int before = saves;
        SetTool(E, tool);
        EXPECT_EQ(saves - before, tool == ToolNone ? 0 : 1) << "tool " << tool;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SetToolTable,
    ::testing::Values(SetToolCase{ToolNone, TCursor::Cross, false, 0, 0},
                      SetToolCase{ToolText, TCursor::IBeam, true, 343, 1},
                      SetToolCase{ToolPencil, TCursor::Pen, true, 211, 1},
                      SetToolCase{ToolArrow, TCursor::Arrow, true, 123, 1},
                      SetToolCase{ToolLine, TCursor::Arrow, true, 255, 1},
                      SetToolCase{ToolCircle, TCursor::Arrow, true, 299, 1},
                      SetToolCase{ToolSquare, TCursor::Arrow, true, 167, 1},
                      SetToolCase{ToolScissors, TCursor::Cross, true, 386, 1},
                      // From a settings file, unchecked: the indicator stays where it
                      // stood (-1) and no cursor is set.
                      SetToolCase{42, std::nullopt, true, -1, 1}),
    [](const ::testing::TestParamInfo<SetToolCase>& info) { return "Code" + std::to_string(info.param.tool); });

TEST_F(ToolsFixture, PencilAndScissorsTakeAFreshCopyOfTheCurrentStep) {
    SetTool(E, ToolPencil);
    ASSERT_EQ(E.PencilBuffer, E.History.Current());
    // A copy, not a shared view: drawing into it leaves the step alone.
    E.PencilBuffer.setPixel(0, 0, qRgb(255, 0, 0));
    EXPECT_EQ(E.History.Current().pixel(0, 0), qRgb(10, 20, 30));

    QImage next = E.History.Current().copy();
    next.fill(qRgb(1, 2, 3));
    E.History.Push(next);
    SetTool(E, ToolPencil);
    EXPECT_EQ(E.PencilBuffer, next);

    SetTool(E, ToolScissors);
    EXPECT_EQ(E.Scissors.Snapshot, next);
    E.Scissors.Snapshot.setPixel(1, 1, qRgb(255, 255, 255));
    EXPECT_EQ(E.History.Current().pixel(1, 1), qRgb(1, 2, 3));
}

TEST(ToolButtons, LeftsOfTheButtons) {
    const std::pair<int32_t, int32_t> table[] = {{ToolArrow, 123}, {ToolSquare, 167}, {ToolPencil, 211},
                                                 {ToolLine, 255},  {ToolCircle, 299}, {ToolText, 343},
                                                 {ToolScissors, 386}, {ToolNone, -1}, {8, -1}, {-1, -1}};
    for (auto [tool, left] : table)
        EXPECT_EQ(ToolButtonLeft(tool), left) << "tool " << tool;
}

// --- colour knob -------------------------------------------------------

struct KnobColorCase {
    int32_t left;
    TColor color;
};

TEST_F(ToolsFixture, ColorKnobPicksTheStripUnderIt) {
    const KnobColorCase table[] = {
        {113, 0xFFFFFF}, {116, 0xFFFFFF}, {119, 0xFFFFFF},  // white end of the strip
        {409, 0x000000}, {410, 0x000000},                   // black end
        {209, 0x00E93A},                                    // the design position: green
    };
    for (const auto& c : table) {
        E.ToolColor = 0x123456;
        E.ColorImgLeft = c.left;
        E.ColorDragX = 0;
        ColorImgMouseMove(E, ssLeft, 0);
        EXPECT_EQ(E.ToolColor, c.color) << "knob at " << c.left;
        EXPECT_EQ(E.ColorImgLeft, c.left) << "a move by nothing keeps the knob";
    }
    // 111 and 112 look at the toolbar's background and the strip's border.
    for (int32_t left : {111, 112}) {
        E.ColorImgLeft = left;
        ColorImgMouseMove(E, ssLeft, 0);
        EXPECT_NE(E.ToolColor, 0xFFFFFF) << "knob at " << left;
    }
}

TEST_F(ToolsFixture, ColorKnobDragFollowsThePointerAndTellsTheTextPanel) {
    E.ColorImgLeft = 200;
    ColorImgMouseDown(E, 7);
    ColorImgMouseMove(E, ssLeft, 16);  // 9 to the right
    EXPECT_EQ(E.ColorImgLeft, 209);
    EXPECT_EQ(E.ToolColor, 0x00E93A);
    EXPECT_EQ(colorChanges, std::vector<TColor>{0x00E93A});

    // No left button: nothing moves and nothing is picked.
    ColorImgMouseMove(E, ssRight, 100);
    EXPECT_EQ(E.ColorImgLeft, 209);
    EXPECT_EQ(colorChanges.size(), 1u);
    EXPECT_EQ(saves, 0);
}

TEST_F(ToolsFixture, ColorKnobClampLooksOneStepAhead) {
    // 400 + 8 = 408 is picked, then 408 + 8 > 410 puts the knob at the end.
    TColor at408 = 0;
    ASSERT_TRUE(ColorUnderKnob(408, at408));
    E.ColorImgLeft = 400;
    E.ColorDragX = 0;
    ColorImgMouseMove(E, ssLeft, 8);
    EXPECT_EQ(E.ColorImgLeft, 410);
    EXPECT_EQ(E.ToolColor, at408);

    // Leftwards likewise: 115 - 3 = 112 picked, 112 - 3 < 111 clamps.
    TColor at112 = 0;
    ASSERT_TRUE(ColorUnderKnob(112, at112));
    E.ColorImgLeft = 115;
    ColorImgMouseMove(E, ssLeft, -3);
    EXPECT_EQ(E.ColorImgLeft, 111);
    EXPECT_EQ(E.ToolColor, at112);
}

TEST_F(ToolsFixture, ColorKnobFlungOffThePictureKeepsTheColour) {
    // A fast drag puts the pick point past the 501-pixel picture; there is
    // nothing to read there.
    for (int32_t delta : {300, -300}) {
        E.ToolColor = 0x00E93A;
        colorChanges.clear();
        E.ColorImgLeft = delta > 0 ? 400 : 120;
        E.ColorDragX = 0;
        ColorImgMouseMove(E, ssLeft, delta);
        EXPECT_EQ(E.ToolColor, 0x00E93A) << delta;
        EXPECT_TRUE(colorChanges.empty()) << delta;
        EXPECT_EQ(E.ColorImgLeft, delta > 0 ? 410 : 111) << delta;
    }
}

TEST_F(ToolsFixture, ColorKnobReleaseClampsAndSavesOnce) {
    for (auto [left, rest] : {std::pair{100, 111}, {250, 250}, {450, 410}}) {
        saves = 0;
        E.ColorImgLeft = left;
        ColorImgMouseUp(E);
        EXPECT_EQ(E.ColorImgLeft, rest);
        EXPECT_EQ(saves, 1);
        ASSERT_TRUE(atSave.has_value());
        EXPECT_EQ(atSave->colorLeft, rest) << "asked for before the clamp";
    }
}

TEST_F(ToolsFixture, PaletteClickPastTheBlackEndKeepsTheColour) {
    E.ToolColor = 0x00E93A;
    PalleteImgMouseUp(E, 300);  // 114 + 300 - 2 = 412
    EXPECT_EQ(E.ColorImgLeft, 410);
    EXPECT_EQ(E.ToolColor, 0x00E93A);
    EXPECT_EQ(saves, 0);
}

TEST_F(ToolsFixture, PaletteClickOnTheStripPicksThere) {
    PalleteImgMouseUp(E, 97);  // 114 + 97 - 2 = 209
    EXPECT_EQ(E.ColorImgLeft, 209);
    EXPECT_EQ(E.ColorDragX, 209);
    EXPECT_EQ(E.ToolColor, 0x00E93A);
    EXPECT_EQ(saves, 0);
}

TEST_F(ToolsFixture, StartupColourPick) {
    ApplyToolValues(E, 2, ToolText, 209);
    PickInitialColor(E);
    EXPECT_EQ(E.ToolColor, 0x00E93A);

    // Off the strip: no pick, the knob is clamped.
    for (auto [colorX, rest] : {std::pair{600, 410}, {20, 111}}) {
        E.ToolColor = 0x00FF00;
        ApplyToolValues(E, 2, ToolText, colorX);
        PickInitialColor(E);
        EXPECT_EQ(E.ToolColor, 0x00FF00) << colorX;
        EXPECT_EQ(E.ColorImgLeft, rest) << colorX;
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
        E.VolumeImgLeft = c.left;
        VolumeImgMouseUp(E);
        EXPECT_EQ(E.ToolWidth, c.width) << "released at " << c.left;
        EXPECT_EQ(E.VolumeImgLeft, c.rest) << "released at " << c.left;
        EXPECT_EQ(saves, 1);
        ASSERT_TRUE(atSave.has_value());
        EXPECT_EQ(atSave->width, c.width) << "asked for before the width was set";
        EXPECT_EQ(atSave->volumeLeft, c.rest);
    }
}

TEST_F(ToolsFixture, WidthKnobDraggedPastTheEndWaitsForTheRelease) {
    ApplyToolValues(E, 10, ToolText, 209);
    ASSERT_EQ(E.VolumeImgLeft, 85);
    VolumeImgMouseDown(E, 5);
    VolumeImgMouseMove(E, ssLeft, 40);  // no clamp while dragging
    EXPECT_EQ(E.VolumeImgLeft, 120);
    VolumeImgMouseMove(E, ssLeft, 0);  // off the track: later moves do nothing
    EXPECT_EQ(E.VolumeImgLeft, 120);
    VolumeImgMouseUp(E);
    EXPECT_EQ(E.VolumeImgLeft, 85);
    EXPECT_EQ(E.ToolWidth, 10);
}

TEST_F(ToolsFixture, WidthKnobMovesOnlyWithTheLeftButton) {
    E.VolumeImgLeft = 21;
    VolumeImgMouseDown(E, 3);
    VolumeImgMouseMove(E, ssRight, 30);
    EXPECT_EQ(E.VolumeImgLeft, 21);
    VolumeImgMouseMove(E, ssLeft, 30);
    EXPECT_EQ(E.VolumeImgLeft, 48);
}

TEST_F(ToolsFixture, LoadedValuesAreTakenAsRead) {
    ApplyToolValues(E, 0, 99, 50);
    EXPECT_EQ(E.ToolWidth, 0);
    EXPECT_EQ(E.VolumeImgLeft, 5);
    EXPECT_EQ(E.Tools.PrevTool, 99);
    EXPECT_EQ(E.ColorImgLeft, 50);
    // Off the track the knob cannot be dragged until a press and release.
    VolumeImgMouseDown(E, 0);
    VolumeImgMouseMove(E, ssLeft, 30);
    EXPECT_EQ(E.VolumeImgLeft, 5);
    VolumeImgMouseUp(E);
    EXPECT_EQ(E.VolumeImgLeft, 13);
    EXPECT_EQ(E.ToolWidth, 1);
}

TEST_F(ToolsFixture, PanelDragKeepsThePressedPointUnderThePointer) {
    E.ToolsPnlPos = QPoint(100, 200);
    ToolsImgMouseDown(E, 10, 20);
    ToolsImgMouseMove(E, ssLeft, 15, 12);
    EXPECT_EQ(E.ToolsPnlPos, QPoint(105, 192));
    ToolsImgMouseMove(E, 0, 500, 500);
    EXPECT_EQ(E.ToolsPnlPos, QPoint(105, 192));
    // No bounds: the panel may leave the screen.
    ToolsImgMouseMove(E, ssLeft, -1000, 20);
    EXPECT_EQ(E.ToolsPnlPos, QPoint(-905, 192));
}

}  // namespace
