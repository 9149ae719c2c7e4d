/*
 * Checks the editor's raster routines pixel for pixel: antialiased and platform lines, triangle
 * fill with outline, the ellipse outline, and the rectangle fill and copy. Small cases compare
 * against hand-worked pixel tables or '#' art. Larger ones compare against the slow drawings in
 * the ref namespace, drawn on a copy of the same noise canvas so both sides start from identical
 * pixels. Colours are passed as 0xBBGGRR values and turned into QRgb by ref::rgb, so 0x0000FF
 * paints pure red. The lines and the ellipse are also given null images and coordinates far off
 * the canvas, which must leave the image as it was.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <string>
#include <vector>

#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "editor/Rasterizer.h"
#include "tests/unit/editor_reference_raster.h"

namespace {

using ref::diff;
using ref::filled;


// ---------------------------------------------------------------------------
// antialiasedLine

struct WorkedLine {
    // Name becomes the gtest parameter suffix through the lambda closing INSTANTIATE_TEST_SUITE_P,
    // so it must be a valid identifier and unique within the suite.
    const char* Name;
    double x0, y0, x1, y1;
    // Both colours are BGR values; background fills the whole 6 by 6 canvas before the line is
    // drawn.
    uint32_t background;
    uint32_t color;
    std::map<std::pair<int, int>, uint32_t> changed;  // every other pixel keeps the background
};

class WorkedLines : public ::testing::TestWithParam<WorkedLine> {};

TEST_P(WorkedLines, GiveTheWorkedPixels) {
    const WorkedLine& c = GetParam();
    QImage img = filled(6, 6, c.background);
    antialiasedLine(img, c.x0, c.y0, c.x1, c.y1, Color(c.color));
    QImage want = filled(6, 6, c.background);
    // Keys are (x, y); each listed value goes through ref::rgb, the same BGR to QRgb mapping the
    // line uses, and the whole-image comparison then checks that unlisted pixels kept the
    // background.
    for (const auto& [p, bgr] : c.changed)
        want.setPixel(p.first, p.second, ref::rgb(bgr));
    EXPECT_EQ(img, want) << diff(img, want);
}

// Ends get half coverage. PartlyLeftOfCanvas starts at x = -2, so pixel 0 lies inside the line and
// is painted fully; only the end at x = 2 is halved. In TopByteIgnored each end is half of
// 0x123456, channel by channel: 0x12 gives 0x09, 0x34 gives 0x1A and 0x56 gives 0x2B.
INSTANTIATE_TEST_SUITE_P(
    Rasterizer, WorkedLines,
    ::testing::Values(
        // 0.5 * 255 = 127.5 goes to the even 128.
        WorkedLine{"Horizontal", 0, 0, 4, 0, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{1, 0}, 0xFF}, {{2, 0}, 0xFF}, {{3, 0}, 0xFF}, {{4, 0}, 0x80}}},
        WorkedLine{"HorizontalReversed", 4, 0, 0, 0, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{1, 0}, 0xFF}, {{2, 0}, 0xFF}, {{3, 0}, 0xFF}, {{4, 0}, 0x80}}},
        WorkedLine{"VerticalIsSteep", 0, 0, 0, 4, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{0, 1}, 0xFF}, {{0, 2}, 0xFF}, {{0, 3}, 0xFF}, {{0, 4}, 0x80}}},
        WorkedLine{"DiagonalIsNotSteep", 0, 0, 3, 3, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{1, 1}, 0xFF}, {{2, 2}, 0xFF}, {{3, 3}, 0x80}}},
        // g = 0.25: 0.75 * 255 = 191.25, 0.25 * 255 = 63.75.
        WorkedLine{"QuarterSlope", 0, 0, 4, 1, 0, 0x0000FF,
                    {{{0, 0}, 0x80},
                     {{1, 0}, 0xBF},
                     {{1, 1}, 0x40},
                     {{2, 0}, 0x80},
                     {{2, 1}, 0x80},
                     {{3, 0}, 0x40},
                     {{3, 1}, 0xBF},
                     {{4, 1}, 0x80}}},
        // Two half blends compound: 127.5 -> 128, then 191.5 -> 192.
        WorkedLine{"CoincidentEnds", 2, 1, 2, 1, 0, 0x0000FF, {{{2, 1}, 0xC0}}},
        // Each channel blends with the old pixel's own channel.
        WorkedLine{"OverWhite", 0, 0, 4, 0, 0xFFFFFF, 0x0000FF,
                    {{{0, 0}, 0x8080FF}, {{1, 0}, 0xFF}, {{2, 0}, 0xFF}, {{3, 0}, 0xFF}, {{4, 0}, 0x8080FF}}},
        // Top bits of the colour are not part of it.
        WorkedLine{"TopByteIgnored", 0, 2, 2, 2, 0, 0xAA123456, {{{0, 2}, 0x091A2B}, {{1, 2}, 0x123456}, {{2, 2}, 0x091A2B}}},
        WorkedLine{"PartlyLeftOfCanvas", -2, 0, 2, 0, 0, 0x0000FF, {{{0, 0}, 0xFF}, {{1, 0}, 0xFF}, {{2, 0}, 0x80}}},
        WorkedLine{"WhollyOffCanvas", -9, -3, 40, -1, 0, 0x0000FF, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Lines from the centre of a noisy canvas to points all around it, past its
// edges, with whole and fractional ends, each drawn over the ones before so
// that compounding blends are compared too.
TEST(Rasterizer, LinesOfAllSlopesMatchTheReference) {
    // Noise rather than a flat colour, so a blend taken against the wrong old pixel shows up as a
    // difference.
    QImage got = ref::noise(64, 48);
    QImage want = got.copy();
    // With the centre at (31, 23), a radius of 20 ends inside the 64 by 48 canvas in every
    // direction, while 35 and 50 cross its edges in many directions.
    const double cx = 31, cy = 23;
    int drawn = 0;
    // Steps of 7 degrees give 52 spokes; the count check after the loop only guards against the
    // loop stopping early.
    for (int a = 0; a < 360; a += 7) {
        const double r = 20 + (a % 3) * 15;  // some end inside, some beyond the edges
        const double x1 = std::round(cx + r * std::cos(a * M_PI / 180));
        const double y1 = std::round(cy + r * std::sin(a * M_PI / 180));
        // Multiples 1 to 7 of 0x102030 stay below 0x1000000 (7 gives 0x70E150), so no colour
        // spills into the top byte.
        const uint32_t bgr = 0x102030u * uint32_t(a % 7 + 1);
        const double frac = (a % 2) ? 0.0 : 0.3;  // half of them with fractional ends
        // Only the start and x1 get the fraction; y1 stays whole, so the ends mix whole and
        // fractional coordinates.
        antialiasedLine(got, cx + frac, cy - frac, x1 + frac, y1, Color(bgr));
        ref::wuLine(want, cx + frac, cy - frac, x1 + frac, y1, bgr);
        ++drawn;
    }
    ASSERT_GT(drawn, 40);
    EXPECT_EQ(got, want) << diff(got, want);
}

TEST(Rasterizer, LongLinesAcrossABigCanvasMatchTheReference) {
    QImage got = ref::noise(300, 200, 7);
    QImage want = got.copy();
    // Four of the six lines start or end off the 300 by 200 canvas. (-100, 100) to (400, 101) is
    // almost flat and (150, -5) to (151, 205) almost vertical, so both long shallow runs and long
    // steep runs are compared.
    const double lines[][4] = {{-50, -20, 350, 230}, {299, 0, 0, 199}, {10, 250, 20, -60},
                               {-100, 100, 400, 101}, {150, -5, 151, 205}, {0, 0, 299, 199}};
    for (const auto& l : lines) {
        antialiasedLine(got, l[0], l[1], l[2], l[3], 0x3366CC);
        ref::wuLine(want, l[0], l[1], l[2], l[3], 0x3366CC);
    }
    EXPECT_EQ(got, want) << diff(got, want);
}

TEST(Rasterizer, SwappedEndsGiveTheSamePixels) {
    // Fractional ends, a single point and a line partly off the 16 by 16 canvas; drawing each from
    // either end on the same noise must give identical images.
    const double lines[][4] = {{1, 1, 13, 6}, {2, 14, 9, 0}, {0.4, 3.6, 12.5, 8.5}, {7, 7, 7, 7},
                               {3, 2, 11, 10}, {5.5, 1, 5.5, 13}, {-4, 6, 20, 9}};
    for (const auto& l : lines) {
        QImage forward = ref::noise(16, 16, 3);
        QImage backward = forward.copy();
        antialiasedLine(forward, l[0], l[1], l[2], l[3], 0x00FF80);
        antialiasedLine(backward, l[2], l[3], l[0], l[1], 0x00FF80);
        EXPECT_EQ(forward, backward) << l[0] << "," << l[1] << " - " << l[2] << "," << l[3];
    }
}

// A null image must stay null, and 1e300 or NaN coordinates must change no pixel of the 8 by 8
// canvas.
TEST(Rasterizer, LeavesANullCanvasAndAbsurdCoordinatesAlone) {
    QImage none;
    antialiasedLine(none, 0, 0, 10, 10, 0xFF);
    EXPECT_TRUE(none.isNull());
    QImage img = filled(8, 8, 0);
    antialiasedLine(img, 0, 0, 1e300, 5, 0xFF);
    antialiasedLine(img, std::nan(""), 0, 5, 5, 0xFF);
    EXPECT_EQ(img, filled(8, 8, 0));
}

// ---------------------------------------------------------------------------
// platformLine

TEST(PlatformLineTest, LeavesOutTheEndPoint) {
    QImage img = filled(6, 4, 0);
    platformLine(img, 0, 0, 4, 2, 0xFFFFFF);
    // k * 2 / 4 rounded half up: rows 0, 1 (0.5), 1, 2 (1.5); (4, 2) is the end.
    QImage want = filled(6, 4, 0);
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 2}})
        want.setPixel(x, y, qRgb(255, 255, 255));
    EXPECT_EQ(img, want) << diff(img, want);

    // Zero-length line: with the end point left out, nothing remains to paint.
    QImage dot = filled(3, 3, 0);
    platformLine(dot, 1, 1, 1, 1, 0xFFFFFF);
    EXPECT_EQ(dot, filled(3, 3, 0)) << "a line to its own start paints nothing";
}

TEST(PlatformLineTest, AllDirectionsMatchTheReference) {
    QImage got = filled(40, 30, 0x202020);
    QImage want = got.copy();
    // Every 11 degrees gives 33 spokes from (20, 15) with radii 26 and 19, reaching past the 40 by
    // 30 canvas. Each is drawn out and then back to (19, 14), so lines overlap and dashed ones
    // start their pattern from opposite ends.
    for (int a = 0; a < 360; a += 11) {
        const int64_t x1 = std::lround(20 + 26 * std::cos(a * M_PI / 180));
        const int64_t y1 = std::lround(15 + 19 * std::sin(a * M_PI / 180));
        // Multiplication binds before the shift: 0x30 times 1 to 5, at most 0xF0, is moved into
        // one of the three colour bytes by a % 3.
        const uint32_t bgr = 0x30u * uint32_t(a % 5 + 1) << (8 * (a % 3));
        const bool dashed = a % 2 == 0;
        platformLine(got, 20, 15, x1, y1, Color(bgr), dashed);
        ref::line(want, 20, 15, x1, y1, bgr, dashed);
        platformLine(got, x1, y1, 19, 14, Color(bgr), dashed);
        ref::line(want, x1, y1, 19, 14, bgr, dashed);
    }
    EXPECT_EQ(got, want) << diff(got, want);
}

TEST(PlatformLineTest, DashesRunFromTheStart) {
    QImage img = filled(24, 1, 0);
    platformLine(img, 21, 0, 0, 0, 0xFFFFFF, true);  // leftwards: the pattern starts at x = 21
    for (int x = 0; x < 24; ++x) {
        // k counts steps from the start at x = 21; k < 21 drops the end point x = 0, and k >= 0
        // drops the pixels right of the start.
        const int k = 21 - x;
        const bool on = k >= 0 && k < 21 && k % (dashOn + dashOff) < dashOn;
        EXPECT_EQ(img.pixel(x, 0) == qRgb(255, 255, 255), on) << "x = " << x;
    }
}

TEST(PlatformLineTest, FarOffEndsOnlyPaintWhatCrossesTheCanvas) {
    QImage img = filled(10, 10, 0);
    // Ends near plus and minus two billion; only the stretch over the 10 by 10 canvas may be
    // painted.
    platformLine(img, -2000000000, 5, 2000000000, 5, 0xFFFFFF);
    platformLine(img, -1000000000, -1000000000, 1000000000, 1000000000, 0x0000FF);
    platformLine(img, 2000000000, -2000000000, 2100000000, 2000000000, 0xFF0000);  // never on it
    QImage want = filled(10, 10, 0);
    for (int x = 0; x < 10; ++x)
        want.setPixel(x, 5, qRgb(255, 255, 255));
    // The diagonal from (-1e9, -1e9) to (1e9, 1e9) crosses (0, 0) to (9, 9); its BGR 0x0000FF is
    // red in QRgb terms.
    for (int i = 0; i < 10; ++i)
        want.setPixel(i, i, qRgb(255, 0, 0));
    EXPECT_EQ(img, want) << diff(img, want);

    QImage none;
    platformLine(none, 0, 0, 5, 5, 0xFF);
    EXPECT_TRUE(none.isNull());
}

// ---------------------------------------------------------------------------
// Polygons

TEST(PolygonTest, FillAndOutlineMakeTheSolidTriangle) {
    struct Case {
        QPoint a, b, c;
    };
    const Case cases[] = {
        {{3, 2}, {30, 8}, {10, 25}},    // slanted
        {{5, 20}, {17, 2}, {29, 20}},   // flat base
        {{2, 3}, {28, 3}, {15, 27}},    // flat top
        {{-10, 5}, {12, -8}, {40, 40}}, // past the edges
        {{20, 1}, {21, 26}, {19, 13}},  // sliver
    };
    // The outline is drawn over the fill on one canvas; only the pair together has to match
    // ref::triangle.
    for (const Case& c : cases) {
        QImage got = filled(32, 28, 0x101010);
        QImage want = got.copy();
        polygonFill(got, {{c.a.x(), c.a.y()}, {c.b.x(), c.b.y()}, {c.c.x(), c.c.y()}}, 0x00C0FF);
        polygonOutline(got, {{c.a.x(), c.a.y()}, {c.b.x(), c.b.y()}, {c.c.x(), c.c.y()}}, 0x00C0FF);
        ref::triangle(want, c.a, c.b, c.c, 0x00C0FF);
        EXPECT_EQ(got, want) << diff(got, want);
    }
}

// Three equal vertices: fill and outline together paint exactly the one pixel (2, 3).
TEST(PolygonTest, ACollapsedPolygonIsOnePoint) {
    QImage img = filled(5, 5, 0);
    polygonFill(img, {{2, 3}, {2, 3}, {2, 3}}, 0xFFFFFF);
    polygonOutline(img, {{2, 3}, {2, 3}, {2, 3}}, 0xFFFFFF);
    QImage want = filled(5, 5, 0);
    want.setPixel(2, 3, qRgb(255, 255, 255));
    EXPECT_EQ(img, want) << diff(img, want);
}

// ---------------------------------------------------------------------------
// Ellipse outline

QImage fromArt(const std::vector<std::string>& art, int w, int h, int dx = 0, int dy = 0) {
    // Each '#' at column x, row y becomes a white pixel at (x + dx, y + dy) on a black w by h
    // canvas; any other character leaves black.
    QImage img = filled(w, h, 0);
    for (size_t y = 0; y < art.size(); ++y)
        for (size_t x = 0; x < art[y].size(); ++x)
            if (art[y][x] == '#')
                ref::plot(img, int64_t(x) + dx, int64_t(y) + dy, qRgb(255, 255, 255));
    return img;
}

struct EllipseCase {
    const char* Name;
    int x1, y1, x2, y2;  // box corners as given (right and bottom edges excluded)
    std::vector<std::string> art;  // drawn from the box's top-left pixel at (1, 1)
};

class EllipseArt : public ::testing::TestWithParam<EllipseCase> {};

TEST_P(EllipseArt, IsInscribedInItsBox) {
    const EllipseCase& c = GetParam();
    QImage img = filled(16, 12, 0);
    // The draw offsets are (0, 0), so the outline sits where its box is; every box here has its
    // top-left at (1, 1), matching the art offset below.
    EllipseOutline(c.x1, c.y1, c.x2, c.y2).draw(img, 0, 0, 0xFFFFFF);
    const QImage want = fromArt(c.art, 16, 12, 1, 1);
    EXPECT_EQ(img, want) << diff(img, want);
}

// Boxes exclude their right and bottom edges, so 1 to 6 is 5 pixels square. A box two pixels tall
// or one pixel wide comes out solid, and a box of zero width (EmptyBox, x from 1 to 1) draws
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Rasterizer, EllipseArt,
    ::testing::Values(
        EllipseCase{"Circle5", 1, 1, 6, 6, {".###.", "#...#", "#...#", "#...#", ".###."}},
        EllipseCase{"CornersGivenBackwards", 6, 6, 1, 1, {".###.", "#...#", "#...#", "#...#", ".###."}},
        EllipseCase{"Even6x4", 1, 1, 7, 5, {".####.", "#....#", "#....#", ".####."}},
        EllipseCase{"Wide11x5", 1, 1, 12, 6,
                     {"..#######..", ".#.......#.", "#.........#", ".#.......#.", "..#######.."}},
        EllipseCase{"Tall3x7", 1, 1, 4, 8, {".#.", "#.#", "#.#", "#.#", "#.#", "#.#", ".#."}},
        EllipseCase{"TwoRows", 1, 1, 9, 3, {"########", "########"}},
        EllipseCase{"OneColumn", 1, 1, 2, 5, {"#", "#", "#", "#"}},
        EllipseCase{"OnePixel", 1, 1, 2, 2, {"#"}},
        EllipseCase{"EmptyBox", 1, 1, 1, 6, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A large outline: inside its box, touching all four sides, mirrored both
// ways, every pixel close to the ideal curve and no gap between neighbours.
TEST(EllipseTest, LargeOutlineIsClosedSymmetricAndNearTheCurve) {
    const int l = 3, t = 5, r = 3 + 181, b = 5 + 96;  // 181 x 96 box
    QImage img = filled(190, 110, 0);
    EllipseOutline(l, t, r, b).draw(img, 0, 0, 0xFFFFFF);
    auto on = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < img.width() && y < img.height() && img.pixel(x, y) == qRgb(255, 255, 255);
    };
    // For this box, cx = 93, cy = 52.5, a = 90 and bSemi = 47.5, measured over pixel centres from
    // the first to the last column and row inside the box.
    const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0, a = (r - 1 - l) / 2.0, bSemi = (b - 1 - t) / 2.0;
    bool left = false, right = false, top = false, bottom = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (!on(x, y))
                continue;
            ASSERT_TRUE(x >= l && x < r && y >= t && y < b) << x << "," << y;
            // Mirroring: 2 * cx = 186 maps x = 3 to 183, the last column r - 1; int(2 * cy) = 105
            // maps y = 5 to 100, the last row b - 1.
            EXPECT_TRUE(on(int(2 * cx) - x, y) && on(x, int(2 * cy) - y)) << "mirror of " << x << "," << y;
            const double rr = std::hypot((x - cx) / a, (y - cy) / bSemi);
            // Normalised radius within 3% of 1, so each lit pixel lies near the ideal ellipse.
            EXPECT_NEAR(rr, 1.0, 0.03) << x << "," << y;
            int neighbours = 0;
            for (int v = -1; v <= 1; ++v)
                for (int u = -1; u <= 1; ++u)
                    neighbours += (u || v) && on(x + u, y + v);
            // At least two of the eight neighbours must be lit; a break in the curve would leave
            // an end pixel with only one.
            EXPECT_GE(neighbours, 2) << "gap at " << x << "," << y;
            // These flags show the outline reaches all four box edges, not only that it stays
            // inside them.
            left |= x == l;
            right |= x == r - 1;
            top |= y == t;
            bottom |= y == b - 1;
        }
    EXPECT_TRUE(left && right && top && bottom);
}

TEST(EllipseTest, ShiftedCopiesAndFarBoxesStayOnTheCanvas) {
    // The 20 by 20 canvas sits near the centre of a box about 6000 pixels wide, so the curve
    // passes thousands of pixels away; drawing at offsets (0, 0) and (1, 1) must both paint
    // nothing.
    QImage img = filled(20, 20, 0);
    const EllipseOutline outline(-3000, -3000, 3010, 3010);  // passes far outside
    outline.draw(img, 0, 0, 0xFFFFFF);
    outline.draw(img, 1, 1, 0xFFFFFF);
    EXPECT_EQ(img, filled(20, 20, 0)) << "the curve passes far from the canvas";

    const EllipseOutline small(1, 1, 6, 6);
    QImage got = filled(16, 12, 0);
    // Offset (4, 2) moves the box's top-left from (1, 1) to (5, 3), where the expected art is
    // placed.
    small.draw(got, 4, 2, 0xFFFFFF);
    EXPECT_EQ(got, fromArt({".###.", "#...#", "#...#", "#...#", ".###."}, 16, 12, 5, 3));

    QImage none;
    small.draw(none, 0, 0, 0xFF);
    // A box two billion pixels wide, drawn on a null image, must also leave it null.
    EllipseOutline(-1000000000, 0, 1000000000, 10).draw(none, 0, 0, 0xFF);
    EXPECT_TRUE(none.isNull());
}

// ---------------------------------------------------------------------------
// Rectangles

TEST(RectTest, FillIsClippedToTheCanvas) {
    QImage img = filled(8, 6, 0);
    // PixelRect is left, top, right, bottom with right and bottom excluded: {-3, 4, 3, 100} clips
    // to columns 0 to 2 and rows 4 and 5 of the 8 by 6 canvas.
    fillRect(img, {-3, 4, 3, 100}, 0xFFFFFF);
    fillRect(img, {5, 1, 5, 3}, 0xFFFFFF);  // empty
    QImage want = filled(8, 6, 0);
    for (int y = 4; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            want.setPixel(x, y, qRgb(255, 255, 255));
    EXPECT_EQ(img, want) << diff(img, want);
}

TEST(RectTest, CopyWithinOneImageReadsTheOldPixels) {
    const QImage original = ref::noise(12, 10, 5);
    struct Case {
        PixelRect dest, source;
    };
    const Case cases[] = {
        {{3, 2, 9, 7}, {2, 1, 8, 6}},       // overlapping, down and right
        {{1, 1, 7, 6}, {2, 3, 8, 8}},       // overlapping, up and left
        {{-2, 8, 4, 13}, {5, 0, 11, 5}},    // destination partly off the image
        {{6, 6, 10, 10}, {10, 9, 14, 13}},  // source partly off the image
        {{0, 0, 0, 5}, {1, 1, 4, 4}},       // empty destination
    };
    for (const Case& c : cases) {
        QImage img = original.copy();
        // Source and destination are the same QImage, while the expected image reads only from the
        // untouched original, so an overlapping copy must use the pixels as they were before the
        // copy.
        copyRect(img, c.dest, img, c.source);
        QImage want = original.copy();
        // The copied size is the smaller of the two rectangles in each direction, and a pixel
        // moves only where both its source and destination lie on the image; for the empty
        // destination w is 0 and nothing moves.
        const int w = std::min(c.dest.width(), c.source.width()), h = std::min(c.dest.height(), c.source.height());
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) {
                const QPoint s(c.source.left + u, c.source.top + v), d(c.dest.left + u, c.dest.top + v);
                if (original.rect().contains(s) && original.rect().contains(d))
                    want.setPixel(d, original.pixel(s));
            }
        EXPECT_EQ(img, want) << diff(img, want);
    }
}

TEST(RectTest, CopyIntoASharedImageLeavesTheOtherCopyAlone) {
    const QImage source = ref::noise(6, 6, 9);
    QImage shared = source;  // implicitly shared, as history steps are
    // source must keep its noise afterwards, so the write into shared may not reach the data the
    // two images share; the white 3 by 3 block lands in shared alone.
    copyRect(shared, {0, 0, 3, 3}, filled(3, 3, 0xFFFFFF), {0, 0, 3, 3});
    EXPECT_EQ(source, ref::noise(6, 6, 9));
    EXPECT_EQ(shared.pixel(1, 1), qRgb(255, 255, 255));
}

}  // namespace
