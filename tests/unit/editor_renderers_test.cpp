#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "editor/FrameComposer.h"
#include "editor/tools/ArrowTool.h"
#include "editor/tools/EllipseTool.h"
#include "editor/tools/LineTool.h"
#include "editor/tools/PencilTool.h"
#include "editor/tools/RectangleTool.h"
#include "editor/tools/ScissorsTool.h"
#include "editor/tools/StrokeOffsets.h"
#include "tests/unit/editor_tool_drive.h"
#include "tests/unit/editor_reference_raster.h"

namespace {

using ref::diff;
using ref::filled;

constexpr int surfaceW = 60, surfaceH = 48;
constexpr uint32_t inkColor = 0x3070E0;  // 0x00BBGGRR


// The stroke square written out in the test's own words.
std::vector<QPoint> square(int width) {
    const int h = (width - 1) / 2;
    std::vector<QPoint> out;
    for (int i = -h; i <= 2 * h + 1; ++i)
        for (int j = -h; j <= 2 * h + 1; ++j)
            out.emplace_back(i, j);
    return out;
}

// The dashed green frame the scissors draw from s to p: the same four
// lines in the same order, each dashed from its own start.
void scissorsFrame(QImage& img, QPoint s, QPoint p) {
    ref::line(img, s.x(), s.y(), s.x(), p.y(), 0x00FF00, true);
    ref::line(img, s.x(), s.y(), p.x(), s.y(), 0x00FF00, true);
    ref::line(img, p.x(), p.y(), p.x(), s.y(), 0x00FF00, true);
    ref::line(img, p.x(), p.y(), s.x(), p.y(), 0x00FF00, true);
}

// What an editor hands a tool, with one step of a known picture, which is
// also the capture the backdrop is dimmed from, and a selection in the
// middle of the surface.
class Renderers : public ::testing::Test {
protected:
    void SetUp() override {
        step = ref::noise(surfaceW, surfaceH, 11);
        rig.history.rawCapture = step;
        rig.history.push(step);
        rig.surface() = filled(surfaceW, surfaceH, 0);
        rig.selStart = {10, 8};
        rig.selEnd = {50, 40};
        rig.color = Color(inkColor);
    }

    // The picture a preview starts from: the frame the editor composes
    // before it. Every tool here asks for the selection view, showing the
    // tool's own picture when it keeps one and else the current step.
    QImage previewBase(const AnnotationTool& tool) {
        EXPECT_EQ(tool.previewView(), AnnotationTool::PreviewView::Selection);
        const QImage* own = tool.shownPicture(true);
        rig.composeSelection(own ? *own : rig.history.current());
        return rig.surface().copy();
    }

    void expectOneNewStep(const QImage& want) {
        ASSERT_EQ(rig.history.stepCount(), 2u);
        EXPECT_EQ(rig.history.stepPicture(0), step) << "the step drawn on must stay as it was";
        EXPECT_EQ(rig.history.current(), want) << diff(rig.history.current(), want);
    }

    // A region marked from `from` to `to` with a drag outside any region.
    void markRegion(ScissorsTool& scissors, PixelPoint from, PixelPoint to) {
        pressTool(scissors, rig, from);
        drawWith(scissors, rig, to, true);
        rig.lastPoint = to;
    }

    ToolRig rig;
    QImage step;
    LineTool line;
    ArrowTool arrow;
    RectangleTool rectangle;
    EllipseTool ellipse;
};

// ---------------------------------------------------------------------------

TEST(StrokeOffsetsTest, SquareLeansRightAndDownInRowOrder) {
    struct Case {
        int width, side, first;
    };
    const Case cases[] = {{1, 2, 0}, {2, 2, 0}, {3, 5, -1}, {4, 5, -1}, {5, 8, -2},
                           {6, 8, -2}, {7, 11, -3}, {8, 11, -3}, {9, 14, -4}, {10, 14, -4}};
    for (const Case& c : cases) {
        const std::vector<QPoint> got = strokeOffsets(c.width);
        ASSERT_EQ(got.size(), size_t(c.side * c.side)) << "width " << c.width;
        EXPECT_EQ(got.front(), QPoint(c.first, c.first));
        EXPECT_EQ(got[1], QPoint(c.first, c.first + 1)) << "j is the inner loop";
        EXPECT_EQ(got.back(), QPoint(c.first + c.side - 1, c.first + c.side - 1));
    }
}

TEST(StrokeOffsetsTest, WidthsFromAHandEditedFileAreBounded) {
    // 64 gives h = 31 and a square of side 95; anything wider draws as 64.
    EXPECT_EQ(strokeOffsets(64).size(), size_t(95 * 95));
    EXPECT_EQ(strokeOffsets(2000000000).size(), size_t(95 * 95));
    EXPECT_TRUE(strokeOffsets(0).size() == 4u);  // h = 0 as for widths 1 and 2
    EXPECT_TRUE(strokeOffsets(-7).empty());      // a negative width draws nothing
}

// ---------------------------------------------------------------------------
// Straight line

class LineWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(LineWidths, CommitIsTheOffsetCopiesOfTheAntialiasedLine) {
    rig.width = GetParam();
    rig.lastPoint = {7, 40};
    drawWith(line, rig, {52, 9}, true);
    QImage want = step.copy();
    for (QPoint o : square(GetParam()))
        ref::wuLine(want, 7 + o.x(), 40 + o.y(), 52 + o.x(), 9 + o.y(), inkColor);
    expectOneNewStep(want);
}

TEST_P(LineWidths, PreviewDrawsOverTheSelectionViewAndPushesNothing) {
    rig.width = GetParam();
    rig.lastPoint = {30, 4};
    QImage want = previewBase(line);
    drawWith(line, rig, {36, 44}, false);
    for (QPoint o : square(GetParam()))
        ref::wuLine(want, 30 + o.x(), 4 + o.y(), 36 + o.x(), 44 + o.y(), inkColor);
    EXPECT_EQ(rig.surface(), want) << diff(rig.surface(), want);
    EXPECT_EQ(rig.history.stepCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Widths, LineWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, LineOfWidthOneAndTwoAreTheSame) {
    rig.lastPoint = {3, 3};
    rig.width = 1;
    drawWith(line, rig, {41, 29}, true);
    const QImage one = rig.history.current();
    rig.width = 2;
    while (rig.history.position() > 0) rig.history.back();
    drawWith(line, rig, {41, 29}, true);
    EXPECT_EQ(rig.history.current(), one);
}

TEST_F(Renderers, LevelLineIsSolidWithHalfEnds) {
    // Over one colour a level thick line is easy to state: full inside,
    // a half blend at the two outermost end pixels of each row.
    step = filled(surfaceW, surfaceH, 0);
    rig.history.clear(); rig.history.push(step);
    rig.color = 0x0000FF;
    rig.width = 5;  // h = 2: rows 20 - 2 to 20 + 5, ends at x = 10 - 2 and 30 + 5
    rig.lastPoint = {10, 20};
    drawWith(line, rig, {30, 20}, true);
    QImage want = step.copy();
    for (int y = 18; y <= 25; ++y) {
        for (int x = 9; x <= 34; ++x)
            want.setPixel(x, y, qRgb(255, 0, 0));
        want.setPixel(8, y, qRgb(128, 0, 0));
        want.setPixel(35, y, qRgb(128, 0, 0));
    }
    expectOneNewStep(want);
}

// ---------------------------------------------------------------------------
// Arrow

struct ArrowCase {
    const char* Name;
    QPoint s, p;
    // Head corners A and C for widths 1, 2, 5 and 10, worked out by hand.
    std::array<std::pair<QPoint, QPoint>, 4> corners;
};

const int arrowWidths[4] = {1, 2, 5, 10};

class ArrowCases : public Renderers, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowCases, CommitIsTheHeadAtThePressPointAndTheFan) {
    const ArrowCase& c = GetParam();
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(arrowWidths[w]);
        rig.history.clear(); rig.history.push(step);
        while (rig.history.position() > 0) rig.history.back();
        rig.width = arrowWidths[w];
        rig.lastPoint = {c.s.x(), c.s.y()};
        drawWith(arrow, rig, {c.p.x(), c.p.y()}, true);
        QImage want = step.copy();
        ref::triangle(want, c.corners[w].first, c.s, c.corners[w].second, inkColor);
        for (QPoint o : square(arrowWidths[w]))
            ref::wuLine(want, c.s.x(), c.s.y(), c.p.x() + o.x(), c.p.y() + o.y(), inkColor);
        expectOneNewStep(want);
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
        ArrowCase{"Down", {30, 5}, {30, 40},
                   {{{{28, 12}, {32, 12}}, {{26, 19}, {34, 19}}, {{20, 40}, {40, 40}}, {{10, 75}, {50, 75}}}}},
        ArrowCase{"Diagonal", {10, 10}, {40, 40},
                   {{{{15, 19}, {19, 15}}, {{20, 28}, {28, 20}}, {{35, 55}, {55, 35}}, {{60, 100}, {100, 60}}}}},
        ArrowCase{"RightToLeftPointsRight", {50, 20}, {10, 20},
                   {{{{43, 18}, {43, 22}}, {{36, 16}, {36, 24}}, {{15, 9}, {15, 29}}, {{-20, -2}, {-20, 38}}}}},
        ArrowCase{"Level100", {5, 24}, {105, 24},
                   {{{{12, 26}, {12, 22}}, {{19, 28}, {19, 20}}, {{40, 34}, {40, 14}}, {{75, 43}, {75, 3}}}}},
        ArrowCase{"Click", {30, 24}, {30, 24},
                   {{{{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}}}},
        ArrowCase{"LevelByOne", {30, 24}, {29, 24},
                   {{{{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}, {{30, 24}, {30, 24}}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Renderers, ArrowPreviewDrawsOverTheSelectionView) {
    rig.width = 5;
    rig.lastPoint = {30, 5};
    QImage want = previewBase(arrow);
    drawWith(arrow, rig, {30, 40}, false);
    ref::triangle(want, {20, 40}, {30, 5}, {40, 40}, inkColor);
    for (QPoint o : square(5))
        ref::wuLine(want, 30, 5, 30 + o.x(), 40 + o.y(), inkColor);
    EXPECT_EQ(rig.surface(), want) << diff(rig.surface(), want);
    EXPECT_EQ(rig.history.stepCount(), 1u);
}

// ---------------------------------------------------------------------------
// Rectangle

class RectangleWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(RectangleWidths, CopiesLeaveOutOnlyTheOuterOpenCorners) {
    const int width = GetParam();
    const int h = (width - 1) / 2;
    rig.width = width;
    rig.lastPoint = {12, 9};
    drawWith(rectangle, rig, {44, 33}, true);
    QImage want = step.copy();
    for (QPoint o : square(width)) {
        const int sx = 12 + o.x(), sy = 9 + o.y(), px = 44 + o.x(), py = 33 + o.y();
        ref::line(want, sx, sy, sx, py, inkColor);
        ref::line(want, sx, sy, px, sy, inkColor);
        ref::line(want, px, py, px, sy, inkColor);
        ref::line(want, px, py, sx, py, inkColor);
    }
    expectOneNewStep(want);
    const QImage& got = rig.history.current();
    const QRgb ink = ref::rgb(inkColor);
    EXPECT_NE(got.pixel(44 + 2 * h + 1, 9 - h), ink) << "outer pixel of the top-right corner";
    EXPECT_NE(got.pixel(12 - h, 33 + 2 * h + 1), ink) << "outer pixel of the bottom-left corner";
    EXPECT_EQ(got.pixel(12 - h, 9 - h), ink);
    EXPECT_EQ(got.pixel(44 + 2 * h + 1, 33 + 2 * h + 1), ink);
    EXPECT_EQ(got.pixel(44 + 2 * h, 9 - h), ink) << "an inner copy covers the rest of the corner";
}

INSTANTIATE_TEST_SUITE_P(Widths, RectangleWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, RectanglePastTheEdgesDrawsWhatIsOnTheSurface) {
    rig.width = 2;
    rig.lastPoint = {-20, 30};
    QImage want = previewBase(rectangle);
    drawWith(rectangle, rig, {70, 70}, false);
    for (QPoint o : square(2)) {
        ref::line(want, -20 + o.x(), 30 + o.y(), -20 + o.x(), 70 + o.y(), inkColor);
        ref::line(want, -20 + o.x(), 30 + o.y(), 70 + o.x(), 30 + o.y(), inkColor);
    }
    EXPECT_EQ(rig.surface(), want) << diff(rig.surface(), want);
}

// ---------------------------------------------------------------------------
// Ellipse

class EllipseWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(EllipseWidths, CopiesOfTheInscribedOutline) {
    // The 7 x 5 box from (20, 15) to (27, 20), right and bottom excluded.
    const std::vector<std::string> art = {"..###..", "##...##", "#.....#", "##...##", "..###.."};
    rig.width = GetParam();
    rig.lastPoint = {27, 20};  // dragged up and left: the box is the same
    drawWith(ellipse, rig, {20, 15}, true);
    QImage want = step.copy();
    for (QPoint o : square(GetParam()))
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                if (art[y][x] == '#')
                    ref::plot(want, 20 + x + o.x(), 15 + y + o.y(), ref::rgb(inkColor));
    expectOneNewStep(want);
}

INSTANTIATE_TEST_SUITE_P(Widths, EllipseWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, EllipsePreviewDrawsOverTheSelectionView) {
    rig.width = 1;
    rig.lastPoint = {-2, -1};
    QImage want = previewBase(ellipse);
    drawWith(ellipse, rig, {3, 4}, false);  // a 5 x 5 circle, partly off the surface
    const std::vector<std::string> art = {".###.", "#...#", "#...#", "#...#", ".###."};
    for (QPoint o : square(1))
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                if (art[y][x] == '#')
                    ref::plot(want, -2 + x + o.x(), -1 + y + o.y(), ref::rgb(inkColor));
    EXPECT_EQ(rig.surface(), want) << diff(rig.surface(), want);
}

// ---------------------------------------------------------------------------
// Every committing shape adds exactly one step, also when none of it shows.

TEST_F(Renderers, InvisibleShapesStillPushOneStepEach) {
    const std::pair<const char*, AnnotationTool*> renderers[] = {
        {"line", &line}, {"arrow", &arrow}, {"rectangle", &rectangle}, {"ellipse", &ellipse}};
    rig.width = 10;
    size_t steps = 1;
    for (auto [name, tool] : renderers) {
        rig.lastPoint = {-400, -300};
        drawWith(*tool, rig, {-200, -250}, true);
        ++steps;
        ASSERT_EQ(rig.history.stepCount(), steps) << name;
        EXPECT_EQ(rig.history.current(), step) << name;
    }
    // Far beyond the surface nothing breaks, and nothing hangs.
    rig.lastPoint = {-2000000000, 5};
    drawWith(line, rig, {30000, 6}, false);
    drawWith(arrow, rig, {2000000000, -2000000000}, false);
    drawWith(rectangle, rig, {2000000000, 2000000000}, true);
    drawWith(ellipse, rig, {2000000000, 2000000000}, true);
}

TEST_F(Renderers, ShapesOnANullSurfaceDrawNothing) {
    rig.history.clear();
    rig.surface() = QImage();
    rig.lastPoint = {0, 0};
    drawWith(arrow, rig, {10, 10}, false);
    drawWith(ellipse, rig, {10, 10}, false);
    drawWith(line, rig, {10, 10}, true);
    EXPECT_TRUE(rig.surface().isNull());
    EXPECT_EQ(rig.history.stepCount(), 1u);
}

// ---------------------------------------------------------------------------
// Pencil

TEST_F(Renderers, PencilDrawsIntoItsBufferAndAdvances) {
    PencilTool pencil;
    rig.width = 5;
    pressTool(pencil, rig, {5, 6});  // the press gives the pencil its copy of the step
    ASSERT_NE(pencil.shownPicture(true), nullptr);
    EXPECT_EQ(*pencil.shownPicture(true), step);

    QImage surface = previewBase(pencil);
    drawWith(pencil, rig, {30, 20}, false);  // one frame's segment
    QImage buffer = step.copy();
    for (QPoint o : square(5))
        ref::line(buffer, 5 + o.x(), 6 + o.y(), 30 + o.x(), 20 + o.y(), inkColor);
    EXPECT_EQ(*pencil.shownPicture(true), buffer) << diff(*pencil.shownPicture(true), buffer);
    EXPECT_EQ(rig.surface(), surface) << "the segment shows from the next frame on";
    EXPECT_EQ(rig.lastPoint, (PixelPoint{30, 20}));
    EXPECT_EQ(rig.history.stepCount(), 1u);

    drawWith(pencil, rig, {31, 44}, true);  // the release
    for (QPoint o : square(5))
        ref::line(buffer, 30 + o.x(), 20 + o.y(), 31 + o.x(), 44 + o.y(), inkColor);
    expectOneNewStep(buffer);
    EXPECT_EQ(rig.lastPoint, (PixelPoint{31, 44}));
    EXPECT_EQ(pencil.shownPicture(false), nullptr) << "without the button the selection shows the step";

    // The pushed step is the history's own: later strokes leave it alone.
    drawWith(pencil, rig, {2, 2}, false);
    EXPECT_EQ(rig.history.current(), buffer);
}

TEST_F(Renderers, PencilWithoutABufferStartsFromTheCurrentStep) {
    PencilTool pencil;  // never selected nor pressed
    rig.width = 1;
    rig.lastPoint = {5, 5};
    drawWith(pencil, rig, {9, 5}, true);
    QImage want = step.copy();
    for (QPoint o : square(1))
        ref::line(want, 5 + o.x(), 5 + o.y(), 9 + o.x(), 5 + o.y(), inkColor);
    expectOneNewStep(want);
}

// ---------------------------------------------------------------------------
// Scissors

class ScissorsFrame : public Renderers, public ::testing::WithParamInterface<bool> {};

TEST_P(ScissorsFrame, CommitCarriesTheMoveIntoTheSnapshotAndPushesNothing) {
    const bool shift = GetParam();
    ScissorsTool scissors;
    selectTool(scissors, rig);
    markRegion(scissors, {5, 5}, {15, 12});
    QImage want = step.copy();
    scissorsFrame(want, {5, 5}, {15, 12});
    ASSERT_EQ(scissors.state().snapshot, want) << diff(scissors.state().snapshot, want);
    ASSERT_EQ(scissors.state().sourceRect, (PixelRect{5, 5, 15, 12}));

    // A drag from inside the region moves it by (15, 20), to (20, 25) -
    // (30, 32); the frame of the drag crosses the region's old place.
    rig.modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    pressTool(scissors, rig, {8, 8});
    ASSERT_TRUE(scissors.state().dragging);
    drawWith(scissors, rig, {23, 28}, true);

    scissorsFrame(want, {8, 8}, {23, 28});
    if (shift)
        for (int y = 5; y < 12; ++y)
            for (int x = 5; x < 15; ++x)
                want.setPixel(x, y, qRgb(255, 255, 255));
    const QImage before = want.copy();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            want.setPixel(20 + x, 25 + y, before.pixel(5 + x, 5 + y));

    EXPECT_EQ(scissors.state().snapshot, want) << diff(scissors.state().snapshot, want);
    const PixelRect spanned{8, 8, 23, 28};
    EXPECT_EQ(scissors.state().sourceRect, spanned);
    EXPECT_EQ(scissors.state().destRect, spanned);
    EXPECT_EQ(scissors.state().startRect, spanned);
    EXPECT_FALSE(scissors.state().dragging);
    ASSERT_EQ(rig.history.stepCount(), 1u);
    EXPECT_EQ(rig.history.current(), step);
}

INSTANTIATE_TEST_SUITE_P(shift, ScissorsFrame, ::testing::Bool());

TEST_F(Renderers, ScissorsFramePreviewIsADashedGreenFrame) {
    ScissorsTool scissors;
    selectTool(scissors, rig);
    pressTool(scissors, rig, {4, 3});
    QImage want = previewBase(scissors);
    drawWith(scissors, rig, {55, 41}, false);
    scissorsFrame(want, {4, 3}, {55, 41});
    EXPECT_EQ(rig.surface(), want) << diff(rig.surface(), want);
    EXPECT_EQ(scissors.state().snapshot, step);
    EXPECT_EQ(scissors.state().sourceRect, PixelRect{});
}

class ScissorsMove : public Renderers, public ::testing::WithParamInterface<bool> {};

TEST_P(ScissorsMove, ShowsTheRegionAtItsNewPlace) {
    const bool shift = GetParam();
    rig.history.push(ref::noise(surfaceW, surfaceH, 31));  // the step the snapshot is taken of
    ScissorsTool scissors;
    selectTool(scissors, rig);
    markRegion(scissors, {5, 5}, {15, 12});
    ASSERT_EQ(scissors.state().startRect, (PixelRect{5, 5, 15, 12}));
    pressTool(scissors, rig, {8, 8});
    ASSERT_TRUE(scissors.state().dragging);
    QImage want = previewBase(scissors);
    rig.modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    drawWith(scissors, rig, {30, 20}, false);

    EXPECT_EQ(scissors.state().destRect, (PixelRect{27, 17, 37, 24}));
    EXPECT_EQ(scissors.state().startRect, (PixelRect{5, 5, 15, 12}));
    if (shift)
        for (int y = 5; y < 12; ++y)
            for (int x = 5; x < 15; ++x)
                want.setPixel(x, y, qRgb(255, 255, 255));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            want.setPixel(27 + x, 17 + y, scissors.state().snapshot.pixel(5 + x, 5 + y));
    EXPECT_EQ(rig.surface(), want) << diff(rig.surface(), want);
}

INSTANTIATE_TEST_SUITE_P(shift, ScissorsMove, ::testing::Bool());

}  // namespace
