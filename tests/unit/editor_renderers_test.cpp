#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "editor/Painting.h"
#include "editor/Renderers.h"
#include "tests/unit/editor_reference_raster.h"

namespace {

using ref::Diff;
using ref::Filled;

constexpr int SurfaceW = 60, SurfaceH = 48;
constexpr uint32_t Ink = 0x3070E0;  // 0x00BBGGRR


// The stroke square written out in the test's own words.
std::vector<QPoint> Square(int width) {
    const int h = (width - 1) / 2;
    std::vector<QPoint> out;
    for (int i = -h; i <= 2 * h + 1; ++i)
        for (int j = -h; j <= 2 * h + 1; ++j)
            out.emplace_back(i, j);
    return out;
}

// An editor with one step of a known picture, a dimmed backdrop and a
// selection in the middle of the surface.
class Renderers : public ::testing::Test {
protected:
    void SetUp() override {
        Step = ref::Noise(SurfaceW, SurfaceH, 11);
        E.History.RawCapture = Step;
        E.History.Dimmed = Filled(SurfaceW, SurfaceH, 0x202020);
        E.History.Push(Step);
        E.Surface = Filled(SurfaceW, SurfaceH, 0);
        E.SelStart = {10, 8};
        E.SelEnd = {50, 40};
        E.ToolColor = TColor(Ink);
    }

    // The picture a preview starts from: the frame the editor paints for the
    // state as it is now. The state cannot be copied, so the frame is painted
    // on it and what a frame changes is put back.
    QImage PreviewBase() {
        const QImage surface = E.Surface;
        const TColor penColor = E.SurfacePenColor;
        const bool labelFont = E.SurfaceLabelFont;
        PaintSelection(E, false);
        const QImage frame = E.Surface;
        E.Surface = surface;
        E.SurfacePenColor = penColor;
        E.SurfaceLabelFont = labelFont;
        return frame;
    }

    void ExpectOneNewStep(const QImage& want) {
        ASSERT_EQ(E.History.Steps.size(), 2u);
        EXPECT_EQ(E.History.Steps[0], Step) << "the step drawn on must stay as it was";
        EXPECT_EQ(E.History.Current(), want) << Diff(E.History.Current(), want);
    }

    TEditorState E;
    QImage Step;
};

// ---------------------------------------------------------------------------

TEST(StrokeOffsetsTest, SquareLeansRightAndDownInRowOrder) {
    struct TCase {
        int Width, Side, First;
    };
    const TCase cases[] = {{1, 2, 0}, {2, 2, 0}, {3, 5, -1}, {4, 5, -1}, {5, 8, -2},
                           {6, 8, -2}, {7, 11, -3}, {8, 11, -3}, {9, 14, -4}, {10, 14, -4}};
    for (const TCase& c : cases) {
        const std::vector<QPoint> got = StrokeOffsets(c.Width);
        ASSERT_EQ(got.size(), size_t(c.Side * c.Side)) << "width " << c.Width;
        EXPECT_EQ(got.front(), QPoint(c.First, c.First));
        EXPECT_EQ(got[1], QPoint(c.First, c.First + 1)) << "j is the inner loop";
        EXPECT_EQ(got.back(), QPoint(c.First + c.Side - 1, c.First + c.Side - 1));
    }
}

TEST(StrokeOffsetsTest, WidthsFromAHandEditedFileAreBounded) {
    // 64 gives h = 31 and a square of side 95; anything wider draws as 64.
    EXPECT_EQ(StrokeOffsets(64).size(), size_t(95 * 95));
    EXPECT_EQ(StrokeOffsets(2000000000).size(), size_t(95 * 95));
    EXPECT_TRUE(StrokeOffsets(0).size() == 4u);  // h = 0 as for widths 1 and 2
    EXPECT_TRUE(StrokeOffsets(-7).empty());      // a negative width draws nothing
}

// ---------------------------------------------------------------------------
// Straight line

class LineWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(LineWidths, CommitIsTheOffsetCopiesOfTheAntialiasedLine) {
    E.ToolWidth = GetParam();
    E.LastPoint = {7, 40};
    DrawLine(E, 52, 9, true);
    QImage want = Step.copy();
    for (QPoint o : Square(GetParam()))
        ref::WuLine(want, 7 + o.x(), 40 + o.y(), 52 + o.x(), 9 + o.y(), Ink);
    ExpectOneNewStep(want);
}

TEST_P(LineWidths, PreviewDrawsOverTheSelectionViewAndPushesNothing) {
    E.ToolWidth = GetParam();
    E.LastPoint = {30, 4};
    QImage want = PreviewBase();
    DrawLine(E, 36, 44, false);
    for (QPoint o : Square(GetParam()))
        ref::WuLine(want, 30 + o.x(), 4 + o.y(), 36 + o.x(), 44 + o.y(), Ink);
    EXPECT_EQ(E.Surface, want) << Diff(E.Surface, want);
    EXPECT_EQ(E.History.Steps.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Widths, LineWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, LineOfWidthOneAndTwoAreTheSame) {
    E.LastPoint = {3, 3};
    E.ToolWidth = 1;
    DrawLine(E, 41, 29, true);
    const QImage one = E.History.Current();
    E.ToolWidth = 2;
    E.History.Position = 0;
    DrawLine(E, 41, 29, true);
    EXPECT_EQ(E.History.Current(), one);
}

TEST_F(Renderers, LevelLineIsSolidWithHalfEnds) {
    // Over one colour a level thick line is easy to state: full inside,
    // a half blend at the two outermost end pixels of each row.
    Step = Filled(SurfaceW, SurfaceH, 0);
    E.History.Steps = {Step};
    E.ToolColor = 0x0000FF;
    E.ToolWidth = 5;  // h = 2: rows 20 - 2 to 20 + 5, ends at x = 10 - 2 and 30 + 5
    E.LastPoint = {10, 20};
    DrawLine(E, 30, 20, true);
    QImage want = Step.copy();
    for (int y = 18; y <= 25; ++y) {
        for (int x = 9; x <= 34; ++x)
            want.setPixel(x, y, qRgb(255, 0, 0));
        want.setPixel(8, y, qRgb(128, 0, 0));
        want.setPixel(35, y, qRgb(128, 0, 0));
    }
    ExpectOneNewStep(want);
}

// ---------------------------------------------------------------------------
// Arrow

struct TArrowCase {
    const char* Name;
    QPoint S, P;
    // Head corners A and C for widths 1, 2, 5 and 10, worked out by hand.
    std::array<std::pair<QPoint, QPoint>, 4> Corners;
};

const int ArrowWidths[4] = {1, 2, 5, 10};

class ArrowCases : public Renderers, public ::testing::WithParamInterface<TArrowCase> {};

TEST_P(ArrowCases, CommitIsTheHeadAtThePressPointAndTheFan) {
    const TArrowCase& c = GetParam();
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(ArrowWidths[w]);
        E.History.Steps = {Step};
        E.History.Position = 0;
        E.ToolWidth = ArrowWidths[w];
        E.LastPoint = {c.S.x(), c.S.y()};
        DrawArrow(E, c.P.x(), c.P.y(), true);
        QImage want = Step.copy();
        ref::Triangle(want, c.Corners[w].first, c.S, c.Corners[w].second, Ink);
        for (QPoint o : Square(ArrowWidths[w]))
            ref::WuLine(want, c.S.x(), c.S.y(), c.P.x() + o.x(), c.P.y() + o.y(), Ink);
        ExpectOneNewStep(want);
    }
}

// Straight down from (30, 5): u = (0, -1), so A = S + (-2W, 7W), C = S + (2W, 7W).
// Diagonal from (10, 10) to (40, 40): u = (-1, -1), A = S + (5W, 9W), C = S + (9W, 5W).
// Level, right to left, from (50, 20) to (10, 20): dy is taken as 1 after
// its sign, u = (1, 1/40): A = (50 - 6.95W, 20 - 2.175W), C = (50 - 7.05W,
// 20 + 1.825W); at W = 10 the ties -19.5 and -20.5 both go to -20.
// Level over 100 pixels, left to right, from (5, 24) to (105, 24): u = (-1, 0.01).
// A click, and a level drag of one pixel, have u = (0, 0): the head is S.
INSTANTIATE_TEST_SUITE_P(
    Renderers, ArrowCases,
    ::testing::Values(
        TArrowCase{"Down", {30, 5}, {30, 40},
                   {{{{28, 12}, {32, 12}}, {{26, 19}, {34, 19}}, {{20, 40}, {40, 40}}, {{10, 75}, {50, 75}}}}},
        TArrowCase{"Diagonal", {10, 10}, {40, 40},
                   {{{{15, 19}, {19, 15}}, {{20, 28}, {28, 20}}, {{35, 55}, {55, 35}}, {{60, 100}, {100, 60}}}}},
        TArrowCase{"RightToLeftPointsRight", {50, 20}, {10, 20},
                   {{{{43, 18}, {43, 22}}, {{36, 16}, {36, 24}}, {{15, 9}, {15, 29}}, {{-20, -2}, {-20, 38}}}}},
        TArrowCase{"Level100", {5, 24}, {105, 24},
                   {{{{12, 26}, {12, 22}}, {{19, 28}, {19, 20}}, {{40, 34}, {40, 14}}, {{75, 43}, {75, 3}}}}},
        TArrowCase{"Click", {30, 24}, {30, 24},
                   {{{{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}}}},
        TArrowCase{"LevelByOne", {30, 24}, {29, 24},
                   {{{{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Renderers, ArrowPreviewDrawsOverTheSelectionView) {
    E.ToolWidth = 5;
    E.LastPoint = {30, 5};
    QImage want = PreviewBase();
    DrawArrow(E, 30, 40, false);
    ref::Triangle(want, {20, 40}, {30, 5}, {40, 40}, Ink);
    for (QPoint o : Square(5))
        ref::WuLine(want, 30, 5, 30 + o.x(), 40 + o.y(), Ink);
    EXPECT_EQ(E.Surface, want) << Diff(E.Surface, want);
    EXPECT_EQ(E.History.Steps.size(), 1u);
}

// ---------------------------------------------------------------------------
// Rectangle

class RectangleWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(RectangleWidths, CopiesLeaveOutOnlyTheOuterOpenCorners) {
    const int width = GetParam();
    const int h = (width - 1) / 2;
    E.ToolWidth = width;
    E.LastPoint = {12, 9};
    DrawRectangle(E, 44, 33, true);
    QImage want = Step.copy();
    for (QPoint o : Square(width)) {
        const int sx = 12 + o.x(), sy = 9 + o.y(), px = 44 + o.x(), py = 33 + o.y();
        ref::Line(want, sx, sy, sx, py, Ink);
        ref::Line(want, sx, sy, px, sy, Ink);
        ref::Line(want, px, py, px, sy, Ink);
        ref::Line(want, px, py, sx, py, Ink);
    }
    ExpectOneNewStep(want);
    const QImage& got = E.History.Current();
    const QRgb ink = ref::Rgb(Ink);
    EXPECT_NE(got.pixel(44 + 2 * h + 1, 9 - h), ink) << "outer pixel of the top-right corner";
    EXPECT_NE(got.pixel(12 - h, 33 + 2 * h + 1), ink) << "outer pixel of the bottom-left corner";
    EXPECT_EQ(got.pixel(12 - h, 9 - h), ink);
    EXPECT_EQ(got.pixel(44 + 2 * h + 1, 33 + 2 * h + 1), ink);
    EXPECT_EQ(got.pixel(44 + 2 * h, 9 - h), ink) << "an inner copy covers the rest of the corner";
}

INSTANTIATE_TEST_SUITE_P(Widths, RectangleWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, RectanglePastTheEdgesDrawsWhatIsOnTheSurface) {
    E.ToolWidth = 2;
    E.LastPoint = {-20, 30};
    QImage want = PreviewBase();
    DrawRectangle(E, 70, 70, false);
    for (QPoint o : Square(2)) {
        ref::Line(want, -20 + o.x(), 30 + o.y(), -20 + o.x(), 70 + o.y(), Ink);
        ref::Line(want, -20 + o.x(), 30 + o.y(), 70 + o.x(), 30 + o.y(), Ink);
    }
    EXPECT_EQ(E.Surface, want) << Diff(E.Surface, want);
}

// ---------------------------------------------------------------------------
// Ellipse

class EllipseWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(EllipseWidths, CopiesOfTheInscribedOutline) {
    // The 7 x 5 box from (20, 15) to (27, 20), right and bottom excluded.
    const std::vector<std::string> art = {"..###..", "##...##", "#.....#", "##...##", "..###.."};
    E.ToolWidth = GetParam();
    E.LastPoint = {27, 20};  // dragged up and left: the box is the same
    DrawEllipse(E, 20, 15, true);
    QImage want = Step.copy();
    for (QPoint o : Square(GetParam()))
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                if (art[y][x] == '#')
                    ref::Plot(want, 20 + x + o.x(), 15 + y + o.y(), ref::Rgb(Ink));
    ExpectOneNewStep(want);
}

INSTANTIATE_TEST_SUITE_P(Widths, EllipseWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, EllipsePreviewDrawsOverTheSelectionView) {
    E.ToolWidth = 1;
    E.LastPoint = {-2, -1};
    QImage want = PreviewBase();
    DrawEllipse(E, 3, 4, false);  // a 5 x 5 circle, partly off the surface
    const std::vector<std::string> art = {".###.", "#...#", "#...#", "#...#", ".###."};
    for (QPoint o : Square(1))
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                if (art[y][x] == '#')
                    ref::Plot(want, -2 + x + o.x(), -1 + y + o.y(), ref::Rgb(Ink));
    EXPECT_EQ(E.Surface, want) << Diff(E.Surface, want);
}

// ---------------------------------------------------------------------------
// Every committing shape adds exactly one step, also when none of it shows.

TEST_F(Renderers, InvisibleShapesStillPushOneStepEach) {
    using TRenderer = void (*)(TEditorState&, int32_t, int32_t, bool);
    const std::pair<const char*, TRenderer> renderers[] = {
        {"line", DrawLine}, {"arrow", DrawArrow}, {"rectangle", DrawRectangle}, {"ellipse", DrawEllipse}};
    E.ToolWidth = 10;
    size_t steps = 1;
    for (auto [name, draw] : renderers) {
        E.LastPoint = {-400, -300};
        draw(E, -200, -250, true);
        ++steps;
        ASSERT_EQ(E.History.Steps.size(), steps) << name;
        EXPECT_EQ(E.History.Current(), Step) << name;
    }
    // Far beyond the surface nothing breaks, and nothing hangs.
    E.LastPoint = {-2000000000, 5};
    DrawLine(E, 30000, 6, false);
    DrawArrow(E, 2000000000, -2000000000, false);
    DrawRectangle(E, 2000000000, 2000000000, true);
    DrawEllipse(E, 2000000000, 2000000000, true);
}

TEST_F(Renderers, ShapesOnANullSurfaceDrawNothing) {
    E.History.Steps.clear();
    E.Surface = QImage();
    E.LastPoint = {0, 0};
    DrawArrow(E, 10, 10, false);
    DrawEllipse(E, 10, 10, false);
    DrawLine(E, 10, 10, true);
    EXPECT_TRUE(E.Surface.isNull());
    EXPECT_EQ(E.History.Steps.size(), 1u);
}

// ---------------------------------------------------------------------------
// Pencil

TEST_F(Renderers, PencilDrawsIntoItsBufferAndAdvances) {
    E.Tools.CurrentTool = ToolPencil;
    E.PointerShift = ssLeft;
    E.PencilBuffer = Step.copy();
    E.ToolWidth = 5;
    E.LastPoint = {5, 6};

    QImage surface = PreviewBase();
    DrawPencil(E, 30, 20, false);  // one frame's segment
    QImage buffer = Step.copy();
    for (QPoint o : Square(5))
        ref::Line(buffer, 5 + o.x(), 6 + o.y(), 30 + o.x(), 20 + o.y(), Ink);
    EXPECT_EQ(E.PencilBuffer, buffer) << Diff(E.PencilBuffer, buffer);
    EXPECT_EQ(E.Surface, surface) << "the segment shows from the next frame on";
    EXPECT_EQ(E.LastPoint, (TPoint{30, 20}));
    EXPECT_EQ(E.History.Steps.size(), 1u);

    DrawPencil(E, 31, 44, true);  // the release
    for (QPoint o : Square(5))
        ref::Line(buffer, 30 + o.x(), 20 + o.y(), 31 + o.x(), 44 + o.y(), Ink);
    ExpectOneNewStep(buffer);
    EXPECT_EQ(E.LastPoint, (TPoint{31, 44}));

    // The pushed step is the history's own: later strokes leave it alone.
    DrawPencil(E, 2, 2, false);
    EXPECT_EQ(E.History.Current(), buffer);
}

TEST_F(Renderers, PencilWithoutABufferStartsFromTheCurrentStep) {
    E.ToolWidth = 1;
    E.LastPoint = {5, 5};
    DrawPencil(E, 9, 5, true);
    QImage want = Step.copy();
    for (QPoint o : Square(1))
        ref::Line(want, 5 + o.x(), 5 + o.y(), 9 + o.x(), 5 + o.y(), Ink);
    ExpectOneNewStep(want);
}

// ---------------------------------------------------------------------------
// Scissors

class ScissorsFrame : public Renderers, public ::testing::WithParamInterface<bool> {};

TEST_P(ScissorsFrame, CommitCarriesTheMoveIntoTheSnapshotAndPushesNothing) {
    const bool shift = GetParam();
    const QImage snapshot = ref::Noise(SurfaceW, SurfaceH, 23);
    E.Scissors.Snapshot = snapshot;
    E.Scissors.SourceRect = {5, 5, 15, 12};
    E.Scissors.DestRect = {20, 25, 30, 32};
    E.Scissors.StartRect = E.Scissors.DestRect;
    E.PointerShift = shift ? (ssShift | ssLeft) : ssLeft;
    E.LastPoint = {40, 44};
    DrawScissorsFrame(E, 8, 10, true);  // its frame crosses the source region

    QImage want = snapshot.copy();
    ref::Line(want, 40, 44, 40, 10, 0x00FF00, true);
    ref::Line(want, 40, 44, 8, 44, 0x00FF00, true);
    ref::Line(want, 8, 10, 8, 44, 0x00FF00, true);
    ref::Line(want, 8, 10, 40, 10, 0x00FF00, true);
    if (shift)
        for (int y = 5; y < 12; ++y)
            for (int x = 5; x < 15; ++x)
                want.setPixel(x, y, qRgb(255, 255, 255));
    const QImage before = want.copy();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            want.setPixel(20 + x, 25 + y, before.pixel(5 + x, 5 + y));

    EXPECT_EQ(E.Scissors.Snapshot, want) << Diff(E.Scissors.Snapshot, want);
    const TRect spanned{8, 10, 40, 44};
    EXPECT_EQ(E.Scissors.SourceRect, spanned);
    EXPECT_EQ(E.Scissors.DestRect, spanned);
    EXPECT_EQ(E.Scissors.StartRect, spanned);
    ASSERT_EQ(E.History.Steps.size(), 1u);
    EXPECT_EQ(E.History.Current(), Step);
}

INSTANTIATE_TEST_SUITE_P(Shift, ScissorsFrame, ::testing::Bool());

TEST_F(Renderers, ScissorsFramePreviewIsADashedGreenFrame) {
    E.Tools.CurrentTool = ToolScissors;
    E.Scissors.Snapshot = Step.copy();
    E.LastPoint = {4, 3};
    QImage want = PreviewBase();
    DrawScissorsFrame(E, 55, 41, false);
    ref::Line(want, 4, 3, 4, 41, 0x00FF00, true);
    ref::Line(want, 4, 3, 55, 3, 0x00FF00, true);
    ref::Line(want, 55, 41, 55, 3, 0x00FF00, true);
    ref::Line(want, 55, 41, 4, 41, 0x00FF00, true);
    EXPECT_EQ(E.Surface, want) << Diff(E.Surface, want);
    EXPECT_EQ(E.Scissors.Snapshot, Step);
    EXPECT_EQ(E.Scissors.SourceRect, TRect{});
}

class ScissorsMove : public Renderers, public ::testing::WithParamInterface<bool> {};

TEST_P(ScissorsMove, ShowsTheRegionAtItsNewPlace) {
    const bool shift = GetParam();
    E.Tools.CurrentTool = ToolScissors;
    E.Scissors.Snapshot = ref::Noise(SurfaceW, SurfaceH, 31);
    E.Scissors.SourceRect = {5, 5, 15, 12};
    E.Scissors.StartRect = {5, 5, 15, 12};
    E.Scissors.DestRect = {5, 5, 15, 12};
    E.LastPoint = {8, 8};
    QImage want = PreviewBase();
    DrawScissorsMove(E, 30, 20, shift ? ssShift | ssLeft : ssLeft);

    EXPECT_EQ(E.Scissors.DestRect, (TRect{27, 17, 37, 24}));
    EXPECT_EQ(E.Scissors.StartRect, (TRect{5, 5, 15, 12}));
    if (shift)
        for (int y = 5; y < 12; ++y)
            for (int x = 5; x < 15; ++x)
                want.setPixel(x, y, qRgb(255, 255, 255));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            want.setPixel(27 + x, 17 + y, E.Scissors.Snapshot.pixel(5 + x, 5 + y));
    EXPECT_EQ(E.Surface, want) << Diff(E.Surface, want);
}

INSTANTIATE_TEST_SUITE_P(Shift, ScissorsMove, ::testing::Bool());

}  // namespace
