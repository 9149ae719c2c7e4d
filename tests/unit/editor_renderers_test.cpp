#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "editor/FrameComposer.h"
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

// An editor with one step of a known picture, which is also the capture the
// backdrop is dimmed from, and a selection in the middle of the surface.
class Renderers : public ::testing::Test {
protected:
    void SetUp() override {
        step = ref::noise(surfaceW, surfaceH, 11);
        session.history.rawCapture = step;
        session.history.push(step);
        session.surface = filled(surfaceW, surfaceH, 0);
        session.selStart = {10, 8};
        session.selEnd = {50, 40};
        session.setColor(Color(inkColor));
    }

    // The picture a preview starts from: the frame the editor paints for the
    // state as it is now. The state cannot be copied, so the frame is painted
    // on it and what a frame changes is put back.
    QImage previewBase() {
        const QImage surface = session.surface;
        const Color penColor = session.surfacePenColor;
        const bool labelFont = session.surfaceLabelFont;
        paintSelection(session, false);
        const QImage frame = session.surface;
        session.surface = surface;
        session.surfacePenColor = penColor;
        session.surfaceLabelFont = labelFont;
        return frame;
    }

    void expectOneNewStep(const QImage& want) {
        ASSERT_EQ(session.history.stepCount(), 2u);
        EXPECT_EQ(session.history.stepPicture(0), step) << "the step drawn on must stay as it was";
        EXPECT_EQ(session.history.current(), want) << diff(session.history.current(), want);
    }

    EditorSession session;
    QImage step;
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
    session.setWidth(GetParam());
    session.lastPoint = {7, 40};
    drawLine(session, 52, 9, true);
    QImage want = step.copy();
    for (QPoint o : square(GetParam()))
        ref::wuLine(want, 7 + o.x(), 40 + o.y(), 52 + o.x(), 9 + o.y(), inkColor);
    expectOneNewStep(want);
}

TEST_P(LineWidths, PreviewDrawsOverTheSelectionViewAndPushesNothing) {
    session.setWidth(GetParam());
    session.lastPoint = {30, 4};
    QImage want = previewBase();
    drawLine(session, 36, 44, false);
    for (QPoint o : square(GetParam()))
        ref::wuLine(want, 30 + o.x(), 4 + o.y(), 36 + o.x(), 44 + o.y(), inkColor);
    EXPECT_EQ(session.surface, want) << diff(session.surface, want);
    EXPECT_EQ(session.history.stepCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Widths, LineWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, LineOfWidthOneAndTwoAreTheSame) {
    session.lastPoint = {3, 3};
    session.setWidth(1);
    drawLine(session, 41, 29, true);
    const QImage one = session.history.current();
    session.setWidth(2);
    while (session.history.position() > 0) session.history.back();
    drawLine(session, 41, 29, true);
    EXPECT_EQ(session.history.current(), one);
}

TEST_F(Renderers, LevelLineIsSolidWithHalfEnds) {
    // Over one colour a level thick line is easy to state: full inside,
    // a half blend at the two outermost end pixels of each row.
    step = filled(surfaceW, surfaceH, 0);
    session.history.clear(); session.history.push(step);
    session.setColor(0x0000FF);
    session.setWidth(5);  // h = 2: rows 20 - 2 to 20 + 5, ends at x = 10 - 2 and 30 + 5
    session.lastPoint = {10, 20};
    drawLine(session, 30, 20, true);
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
        session.history.clear(); session.history.push(step);
        while (session.history.position() > 0) session.history.back();
        session.setWidth(arrowWidths[w]);
        session.lastPoint = {c.s.x(), c.s.y()};
        drawArrow(session, c.p.x(), c.p.y(), true);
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
    session.setWidth(5);
    session.lastPoint = {30, 5};
    QImage want = previewBase();
    drawArrow(session, 30, 40, false);
    ref::triangle(want, {20, 40}, {30, 5}, {40, 40}, inkColor);
    for (QPoint o : square(5))
        ref::wuLine(want, 30, 5, 30 + o.x(), 40 + o.y(), inkColor);
    EXPECT_EQ(session.surface, want) << diff(session.surface, want);
    EXPECT_EQ(session.history.stepCount(), 1u);
}

// ---------------------------------------------------------------------------
// Rectangle

class RectangleWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(RectangleWidths, CopiesLeaveOutOnlyTheOuterOpenCorners) {
    const int width = GetParam();
    const int h = (width - 1) / 2;
    session.setWidth(width);
    session.lastPoint = {12, 9};
    drawRectangle(session, 44, 33, true);
    QImage want = step.copy();
    for (QPoint o : square(width)) {
        const int sx = 12 + o.x(), sy = 9 + o.y(), px = 44 + o.x(), py = 33 + o.y();
        ref::line(want, sx, sy, sx, py, inkColor);
        ref::line(want, sx, sy, px, sy, inkColor);
        ref::line(want, px, py, px, sy, inkColor);
        ref::line(want, px, py, sx, py, inkColor);
    }
    expectOneNewStep(want);
    const QImage& got = session.history.current();
    const QRgb ink = ref::rgb(inkColor);
    EXPECT_NE(got.pixel(44 + 2 * h + 1, 9 - h), ink) << "outer pixel of the top-right corner";
    EXPECT_NE(got.pixel(12 - h, 33 + 2 * h + 1), ink) << "outer pixel of the bottom-left corner";
    EXPECT_EQ(got.pixel(12 - h, 9 - h), ink);
    EXPECT_EQ(got.pixel(44 + 2 * h + 1, 33 + 2 * h + 1), ink);
    EXPECT_EQ(got.pixel(44 + 2 * h, 9 - h), ink) << "an inner copy covers the rest of the corner";
}

INSTANTIATE_TEST_SUITE_P(Widths, RectangleWidths, ::testing::Values(1, 2, 5, 10));

TEST_F(Renderers, RectanglePastTheEdgesDrawsWhatIsOnTheSurface) {
    session.setWidth(2);
    session.lastPoint = {-20, 30};
    QImage want = previewBase();
    drawRectangle(session, 70, 70, false);
    for (QPoint o : square(2)) {
        ref::line(want, -20 + o.x(), 30 + o.y(), -20 + o.x(), 70 + o.y(), inkColor);
        ref::line(want, -20 + o.x(), 30 + o.y(), 70 + o.x(), 30 + o.y(), inkColor);
    }
    EXPECT_EQ(session.surface, want) << diff(session.surface, want);
}

// ---------------------------------------------------------------------------
// Ellipse

class EllipseWidths : public Renderers, public ::testing::WithParamInterface<int> {};

TEST_P(EllipseWidths, CopiesOfTheInscribedOutline) {
    // The 7 x 5 box from (20, 15) to (27, 20), right and bottom excluded.
    const std::vector<std::string> art = {"..###..", "##...##", "#.....#", "##...##", "..###.."};
    session.setWidth(GetParam());
    session.lastPoint = {27, 20};  // dragged up and left: the box is the same
    drawEllipse(session, 20, 15, true);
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
    session.setWidth(1);
    session.lastPoint = {-2, -1};
    QImage want = previewBase();
    drawEllipse(session, 3, 4, false);  // a 5 x 5 circle, partly off the surface
    const std::vector<std::string> art = {".###.", "#...#", "#...#", "#...#", ".###."};
    for (QPoint o : square(1))
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                if (art[y][x] == '#')
                    ref::plot(want, -2 + x + o.x(), -1 + y + o.y(), ref::rgb(inkColor));
    EXPECT_EQ(session.surface, want) << diff(session.surface, want);
}

// ---------------------------------------------------------------------------
// Every committing shape adds exactly one step, also when none of it shows.

TEST_F(Renderers, InvisibleShapesStillPushOneStepEach) {
    using Renderer = void (*)(EditorSession&, int32_t, int32_t, bool);
    const std::pair<const char*, Renderer> renderers[] = {
        {"line", drawLine}, {"arrow", drawArrow}, {"rectangle", drawRectangle}, {"ellipse", drawEllipse}};
    session.setWidth(10);
    size_t steps = 1;
    for (auto [name, draw] : renderers) {
        session.lastPoint = {-400, -300};
        draw(session, -200, -250, true);
        ++steps;
        ASSERT_EQ(session.history.stepCount(), steps) << name;
        EXPECT_EQ(session.history.current(), step) << name;
    }
    // Far beyond the surface nothing breaks, and nothing hangs.
    session.lastPoint = {-2000000000, 5};
    drawLine(session, 30000, 6, false);
    drawArrow(session, 2000000000, -2000000000, false);
    drawRectangle(session, 2000000000, 2000000000, true);
    drawEllipse(session, 2000000000, 2000000000, true);
}

TEST_F(Renderers, ShapesOnANullSurfaceDrawNothing) {
    session.history.clear();
    session.surface = QImage();
    session.lastPoint = {0, 0};
    drawArrow(session, 10, 10, false);
    drawEllipse(session, 10, 10, false);
    drawLine(session, 10, 10, true);
    EXPECT_TRUE(session.surface.isNull());
    EXPECT_EQ(session.history.stepCount(), 1u);
}

// ---------------------------------------------------------------------------
// Pencil

TEST_F(Renderers, PencilDrawsIntoItsBufferAndAdvances) {
    session.tools.currentTool = Tool::Pencil;
    session.pointerButtons = Qt::LeftButton;
    session.pencilBuffer = step.copy();
    session.setWidth(5);
    session.lastPoint = {5, 6};

    QImage surface = previewBase();
    drawPencil(session, 30, 20, false);  // one frame's segment
    QImage buffer = step.copy();
    for (QPoint o : square(5))
        ref::line(buffer, 5 + o.x(), 6 + o.y(), 30 + o.x(), 20 + o.y(), inkColor);
    EXPECT_EQ(session.pencilBuffer, buffer) << diff(session.pencilBuffer, buffer);
    EXPECT_EQ(session.surface, surface) << "the segment shows from the next frame on";
    EXPECT_EQ(session.lastPoint, (PixelPoint{30, 20}));
    EXPECT_EQ(session.history.stepCount(), 1u);

    drawPencil(session, 31, 44, true);  // the release
    for (QPoint o : square(5))
        ref::line(buffer, 30 + o.x(), 20 + o.y(), 31 + o.x(), 44 + o.y(), inkColor);
    expectOneNewStep(buffer);
    EXPECT_EQ(session.lastPoint, (PixelPoint{31, 44}));

    // The pushed step is the history's own: later strokes leave it alone.
    drawPencil(session, 2, 2, false);
    EXPECT_EQ(session.history.current(), buffer);
}

TEST_F(Renderers, PencilWithoutABufferStartsFromTheCurrentStep) {
    session.setWidth(1);
    session.lastPoint = {5, 5};
    drawPencil(session, 9, 5, true);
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
    const QImage snapshot = ref::noise(surfaceW, surfaceH, 23);
    session.scissors.snapshot = snapshot;
    session.scissors.sourceRect = {5, 5, 15, 12};
    session.scissors.destRect = {20, 25, 30, 32};
    session.scissors.startRect = session.scissors.destRect;
    session.pointerButtons = Qt::LeftButton;
    session.pointerModifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    session.lastPoint = {40, 44};
    drawScissors(session, 8, 10, true);  // its frame crosses the source region

    QImage want = snapshot.copy();
    ref::line(want, 40, 44, 40, 10, 0x00FF00, true);
    ref::line(want, 40, 44, 8, 44, 0x00FF00, true);
    ref::line(want, 8, 10, 8, 44, 0x00FF00, true);
    ref::line(want, 8, 10, 40, 10, 0x00FF00, true);
    if (shift)
        for (int y = 5; y < 12; ++y)
            for (int x = 5; x < 15; ++x)
                want.setPixel(x, y, qRgb(255, 255, 255));
    const QImage before = want.copy();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            want.setPixel(20 + x, 25 + y, before.pixel(5 + x, 5 + y));

    EXPECT_EQ(session.scissors.snapshot, want) << diff(session.scissors.snapshot, want);
    const PixelRect spanned{8, 10, 40, 44};
    EXPECT_EQ(session.scissors.sourceRect, spanned);
    EXPECT_EQ(session.scissors.destRect, spanned);
    EXPECT_EQ(session.scissors.startRect, spanned);
    ASSERT_EQ(session.history.stepCount(), 1u);
    EXPECT_EQ(session.history.current(), step);
}

INSTANTIATE_TEST_SUITE_P(shift, ScissorsFrame, ::testing::Bool());

TEST_F(Renderers, ScissorsFramePreviewIsADashedGreenFrame) {
    session.tools.currentTool = Tool::Scissors;
    session.scissors.snapshot = step.copy();
    session.lastPoint = {4, 3};
    QImage want = previewBase();
    drawScissors(session, 55, 41, false);
    ref::line(want, 4, 3, 4, 41, 0x00FF00, true);
    ref::line(want, 4, 3, 55, 3, 0x00FF00, true);
    ref::line(want, 55, 41, 55, 3, 0x00FF00, true);
    ref::line(want, 55, 41, 4, 41, 0x00FF00, true);
    EXPECT_EQ(session.surface, want) << diff(session.surface, want);
    EXPECT_EQ(session.scissors.snapshot, step);
    EXPECT_EQ(session.scissors.sourceRect, PixelRect{});
}

class ScissorsMove : public Renderers, public ::testing::WithParamInterface<bool> {};

TEST_P(ScissorsMove, ShowsTheRegionAtItsNewPlace) {
    const bool shift = GetParam();
    session.tools.currentTool = Tool::Scissors;
    session.scissors.snapshot = ref::noise(surfaceW, surfaceH, 31);
    session.scissors.sourceRect = {5, 5, 15, 12};
    session.scissors.startRect = {5, 5, 15, 12};
    session.scissors.destRect = {5, 5, 15, 12};
    session.lastPoint = {8, 8};
    QImage want = previewBase();
    session.scissors.dragging = true;
    session.pointerButtons = Qt::LeftButton;
    session.pointerModifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    drawScissors(session, 30, 20, false);

    EXPECT_EQ(session.scissors.destRect, (PixelRect{27, 17, 37, 24}));
    EXPECT_EQ(session.scissors.startRect, (PixelRect{5, 5, 15, 12}));
    if (shift)
        for (int y = 5; y < 12; ++y)
            for (int x = 5; x < 15; ++x)
                want.setPixel(x, y, qRgb(255, 255, 255));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            want.setPixel(27 + x, 17 + y, session.scissors.snapshot.pixel(5 + x, 5 + y));
    EXPECT_EQ(session.surface, want) << diff(session.surface, want);
}

INSTANTIATE_TEST_SUITE_P(shift, ScissorsMove, ::testing::Bool());

}  // namespace
