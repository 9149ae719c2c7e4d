#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <string>
#include <vector>

#include "editor/Rasterizer.h"
#include "tests/unit/editor_reference_raster.h"

namespace {

using ref::Diff;
using ref::Filled;


// ---------------------------------------------------------------------------
// AntialiasedLine

struct TWorkedLine {
    const char* Name;
    double X0, Y0, X1, Y1;
    uint32_t Background;
    uint32_t Color;
    std::map<std::pair<int, int>, uint32_t> Changed;  // every other pixel keeps the background
};

class WorkedLines : public ::testing::TestWithParam<TWorkedLine> {};

TEST_P(WorkedLines, GiveTheWorkedPixels) {
    const TWorkedLine& c = GetParam();
    QImage img = Filled(6, 6, c.Background);
    AntialiasedLine(img, c.X0, c.Y0, c.X1, c.Y1, TColor(c.Color));
    QImage want = Filled(6, 6, c.Background);
    for (const auto& [p, bgr] : c.Changed)
        want.setPixel(p.first, p.second, ref::Rgb(bgr));
    EXPECT_EQ(img, want) << Diff(img, want);
}

INSTANTIATE_TEST_SUITE_P(
    Rasterizer, WorkedLines,
    ::testing::Values(
        // 0.5 * 255 = 127.5 goes to the even 128.
        TWorkedLine{"Horizontal", 0, 0, 4, 0, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{1, 0}, 0xFF}, {{2, 0}, 0xFF}, {{3, 0}, 0xFF}, {{4, 0}, 0x80}}},
        TWorkedLine{"HorizontalReversed", 4, 0, 0, 0, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{1, 0}, 0xFF}, {{2, 0}, 0xFF}, {{3, 0}, 0xFF}, {{4, 0}, 0x80}}},
        TWorkedLine{"VerticalIsSteep", 0, 0, 0, 4, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{0, 1}, 0xFF}, {{0, 2}, 0xFF}, {{0, 3}, 0xFF}, {{0, 4}, 0x80}}},
        TWorkedLine{"DiagonalIsNotSteep", 0, 0, 3, 3, 0, 0x0000FF,
                    {{{0, 0}, 0x80}, {{1, 1}, 0xFF}, {{2, 2}, 0xFF}, {{3, 3}, 0x80}}},
        // g = 0.25: 0.75 * 255 = 191.25, 0.25 * 255 = 63.75.
        TWorkedLine{"QuarterSlope", 0, 0, 4, 1, 0, 0x0000FF,
                    {{{0, 0}, 0x80},
                     {{1, 0}, 0xBF},
                     {{1, 1}, 0x40},
                     {{2, 0}, 0x80},
                     {{2, 1}, 0x80},
                     {{3, 0}, 0x40},
                     {{3, 1}, 0xBF},
                     {{4, 1}, 0x80}}},
        // Two half blends compound: 127.5 -> 128, then 191.5 -> 192.
        TWorkedLine{"CoincidentEnds", 2, 1, 2, 1, 0, 0x0000FF, {{{2, 1}, 0xC0}}},
        // Each channel blends with the old pixel's own channel.
        TWorkedLine{"OverWhite", 0, 0, 4, 0, 0xFFFFFF, 0x0000FF,
                    {{{0, 0}, 0x8080FF}, {{1, 0}, 0xFF}, {{2, 0}, 0xFF}, {{3, 0}, 0xFF}, {{4, 0}, 0x8080FF}}},
        // Top bits of the colour are not part of it.
        TWorkedLine{"TopByteIgnored", 0, 2, 2, 2, 0, 0xAA123456, {{{0, 2}, 0x091A2B}, {{1, 2}, 0x123456}, {{2, 2}, 0x091A2B}}},
        TWorkedLine{"PartlyLeftOfCanvas", -2, 0, 2, 0, 0, 0x0000FF, {{{0, 0}, 0xFF}, {{1, 0}, 0xFF}, {{2, 0}, 0x80}}},
        TWorkedLine{"WhollyOffCanvas", -9, -3, 40, -1, 0, 0x0000FF, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Lines from the centre of a noisy canvas to points all around it, past its
// edges, with whole and fractional ends, each drawn over the ones before so
// that compounding blends are compared too.
TEST(Rasterizer, LinesOfAllSlopesMatchTheReference) {
    QImage got = ref::Noise(64, 48);
    QImage want = got.copy();
    const double cx = 31, cy = 23;
    int drawn = 0;
    for (int a = 0; a < 360; a += 7) {
        const double r = 20 + (a % 3) * 15;  // some end inside, some beyond the edges
        const double x1 = std::round(cx + r * std::cos(a * M_PI / 180));
        const double y1 = std::round(cy + r * std::sin(a * M_PI / 180));
        const uint32_t bgr = 0x102030u * uint32_t(a % 7 + 1);
        const double frac = (a % 2) ? 0.0 : 0.3;  // half of them with fractional ends
        AntialiasedLine(got, cx + frac, cy - frac, x1 + frac, y1, TColor(bgr));
        ref::WuLine(want, cx + frac, cy - frac, x1 + frac, y1, bgr);
        ++drawn;
    }
    ASSERT_GT(drawn, 40);
    EXPECT_EQ(got, want) << Diff(got, want);
}

TEST(Rasterizer, LongLinesAcrossABigCanvasMatchTheReference) {
    QImage got = ref::Noise(300, 200, 7);
    QImage want = got.copy();
    const double lines[][4] = {{-50, -20, 350, 230}, {299, 0, 0, 199}, {10, 250, 20, -60},
                               {-100, 100, 400, 101}, {150, -5, 151, 205}, {0, 0, 299, 199}};
    for (const auto& l : lines) {
        AntialiasedLine(got, l[0], l[1], l[2], l[3], 0x3366CC);
        ref::WuLine(want, l[0], l[1], l[2], l[3], 0x3366CC);
    }
    EXPECT_EQ(got, want) << Diff(got, want);
}

TEST(Rasterizer, SwappedEndsGiveTheSamePixels) {
    const double lines[][4] = {{1, 1, 13, 6}, {2, 14, 9, 0}, {0.4, 3.6, 12.5, 8.5}, {7, 7, 7, 7},
                               {3, 2, 11, 10}, {5.5, 1, 5.5, 13}, {-4, 6, 20, 9}};
    for (const auto& l : lines) {
        QImage forward = ref::Noise(16, 16, 3);
        QImage backward = forward.copy();
        AntialiasedLine(forward, l[0], l[1], l[2], l[3], 0x00FF80);
        AntialiasedLine(backward, l[2], l[3], l[0], l[1], 0x00FF80);
        EXPECT_EQ(forward, backward) << l[0] << "," << l[1] << " - " << l[2] << "," << l[3];
    }
}

TEST(Rasterizer, LeavesANullCanvasAndAbsurdCoordinatesAlone) {
    QImage none;
    AntialiasedLine(none, 0, 0, 10, 10, 0xFF);
    EXPECT_TRUE(none.isNull());
    QImage img = Filled(8, 8, 0);
    AntialiasedLine(img, 0, 0, 1e300, 5, 0xFF);
    AntialiasedLine(img, std::nan(""), 0, 5, 5, 0xFF);
    EXPECT_EQ(img, Filled(8, 8, 0));
}

// ---------------------------------------------------------------------------
// PlatformLine

TEST(PlatformLineTest, LeavesOutTheEndPoint) {
    QImage img = Filled(6, 4, 0);
    PlatformLine(img, 0, 0, 4, 2, 0xFFFFFF);
    // k * 2 / 4 rounded half up: rows 0, 1 (0.5), 1, 2 (1.5); (4, 2) is the end.
    QImage want = Filled(6, 4, 0);
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 2}})
        want.setPixel(x, y, qRgb(255, 255, 255));
    EXPECT_EQ(img, want) << Diff(img, want);

    QImage dot = Filled(3, 3, 0);
    PlatformLine(dot, 1, 1, 1, 1, 0xFFFFFF);
    EXPECT_EQ(dot, Filled(3, 3, 0)) << "a line to its own start paints nothing";
}

TEST(PlatformLineTest, AllDirectionsMatchTheReference) {
    QImage got = Filled(40, 30, 0x202020);
    QImage want = got.copy();
    for (int a = 0; a < 360; a += 11) {
        const int64_t x1 = std::lround(20 + 26 * std::cos(a * M_PI / 180));
        const int64_t y1 = std::lround(15 + 19 * std::sin(a * M_PI / 180));
        const uint32_t bgr = 0x30u * uint32_t(a % 5 + 1) << (8 * (a % 3));
        const bool dashed = a % 2 == 0;
        PlatformLine(got, 20, 15, x1, y1, TColor(bgr), dashed);
        ref::Line(want, 20, 15, x1, y1, bgr, dashed);
        PlatformLine(got, x1, y1, 19, 14, TColor(bgr), dashed);
        ref::Line(want, x1, y1, 19, 14, bgr, dashed);
    }
    EXPECT_EQ(got, want) << Diff(got, want);
}

TEST(PlatformLineTest, DashesRunFromTheStart) {
    QImage img = Filled(24, 1, 0);
    PlatformLine(img, 21, 0, 0, 0, 0xFFFFFF, true);  // leftwards: the pattern starts at x = 21
    for (int x = 0; x < 24; ++x) {
        const int k = 21 - x;
        const bool on = k >= 0 && k < 21 && k % (DashOn + DashOff) < DashOn;
        EXPECT_EQ(img.pixel(x, 0) == qRgb(255, 255, 255), on) << "x = " << x;
    }
}

TEST(PlatformLineTest, FarOffEndsOnlyPaintWhatCrossesTheCanvas) {
    QImage img = Filled(10, 10, 0);
    PlatformLine(img, -2000000000, 5, 2000000000, 5, 0xFFFFFF);
    PlatformLine(img, -1000000000, -1000000000, 1000000000, 1000000000, 0x0000FF);
    PlatformLine(img, 2000000000, -2000000000, 2100000000, 2000000000, 0xFF0000);  // never on it
    QImage want = Filled(10, 10, 0);
    for (int x = 0; x < 10; ++x)
        want.setPixel(x, 5, qRgb(255, 255, 255));
    for (int i = 0; i < 10; ++i)
        want.setPixel(i, i, qRgb(255, 0, 0));
    EXPECT_EQ(img, want) << Diff(img, want);

    QImage none;
    PlatformLine(none, 0, 0, 5, 5, 0xFF);
    EXPECT_TRUE(none.isNull());
}

// ---------------------------------------------------------------------------
// Polygons

TEST(PolygonTest, FillAndOutlineMakeTheSolidTriangle) {
    struct TCase {
        QPoint A, B, C;
    };
    const TCase cases[] = {
        {{3, 2}, {30, 8}, {10, 25}},    // slanted
        {{5, 20}, {17, 2}, {29, 20}},   // flat base
        {{2, 3}, {28, 3}, {15, 27}},    // flat top
        {{-10, 5}, {12, -8}, {40, 40}}, // past the edges
        {{20, 1}, {21, 26}, {19, 13}},  // sliver
    };
    for (const TCase& c : cases) {
        QImage got = Filled(32, 28, 0x101010);
        QImage want = got.copy();
        PolygonFill(got, {{c.A.x(), c.A.y()}, {c.B.x(), c.B.y()}, {c.C.x(), c.C.y()}}, 0x00C0FF);
        PolygonOutline(got, {{c.A.x(), c.A.y()}, {c.B.x(), c.B.y()}, {c.C.x(), c.C.y()}}, 0x00C0FF);
        ref::Triangle(want, c.A, c.B, c.C, 0x00C0FF);
        EXPECT_EQ(got, want) << Diff(got, want);
    }
}

TEST(PolygonTest, ACollapsedPolygonIsOnePoint) {
    QImage img = Filled(5, 5, 0);
    PolygonFill(img, {{2, 3}, {2, 3}, {2, 3}}, 0xFFFFFF);
    PolygonOutline(img, {{2, 3}, {2, 3}, {2, 3}}, 0xFFFFFF);
    QImage want = Filled(5, 5, 0);
    want.setPixel(2, 3, qRgb(255, 255, 255));
    EXPECT_EQ(img, want) << Diff(img, want);
}

// ---------------------------------------------------------------------------
// Ellipse outline

QImage FromArt(const std::vector<std::string>& art, int w, int h, int dx = 0, int dy = 0) {
    QImage img = Filled(w, h, 0);
    for (size_t y = 0; y < art.size(); ++y)
        for (size_t x = 0; x < art[y].size(); ++x)
            if (art[y][x] == '#')
                ref::Plot(img, int64_t(x) + dx, int64_t(y) + dy, qRgb(255, 255, 255));
    return img;
}

struct TEllipseCase {
    const char* Name;
    int X1, Y1, X2, Y2;  // box corners as given (right and bottom edges excluded)
    std::vector<std::string> Art;  // drawn from the box's top-left pixel at (1, 1)
};

class EllipseArt : public ::testing::TestWithParam<TEllipseCase> {};

TEST_P(EllipseArt, IsInscribedInItsBox) {
    const TEllipseCase& c = GetParam();
    QImage img = Filled(16, 12, 0);
    EllipseOutline(img, c.X1, c.Y1, c.X2, c.Y2, 0xFFFFFF);
    const QImage want = FromArt(c.Art, 16, 12, 1, 1);
    EXPECT_EQ(img, want) << Diff(img, want);
}

INSTANTIATE_TEST_SUITE_P(
    Rasterizer, EllipseArt,
    ::testing::Values(
        TEllipseCase{"Circle5", 1, 1, 6, 6, {".###.", "#...#", "#...#", "#...#", ".###."}},
        TEllipseCase{"CornersGivenBackwards", 6, 6, 1, 1, {".###.", "#...#", "#...#", "#...#", ".###."}},
        TEllipseCase{"Even6x4", 1, 1, 7, 5, {".####.", "#....#", "#....#", ".####."}},
        TEllipseCase{"Wide11x5", 1, 1, 12, 6,
                     {"..#######..", ".#.......#.", "#.........#", ".#.......#.", "..#######.."}},
        TEllipseCase{"Tall3x7", 1, 1, 4, 8, {".#.", "#.#", "#.#", "#.#", "#.#", "#.#", ".#."}},
        TEllipseCase{"TwoRows", 1, 1, 9, 3, {"########", "########"}},
        TEllipseCase{"OneColumn", 1, 1, 2, 5, {"#", "#", "#", "#"}},
        TEllipseCase{"OnePixel", 1, 1, 2, 2, {"#"}},
        TEllipseCase{"EmptyBox", 1, 1, 1, 6, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A large outline: inside its box, touching all four sides, mirrored both
// ways, every pixel close to the ideal curve and no gap between neighbours.
TEST(EllipseTest, LargeOutlineIsClosedSymmetricAndNearTheCurve) {
    const int L = 3, T = 5, R = 3 + 181, B = 5 + 96;  // 181 x 96 box
    QImage img = Filled(190, 110, 0);
    EllipseOutline(img, L, T, R, B, 0xFFFFFF);
    auto on = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < img.width() && y < img.height() && img.pixel(x, y) == qRgb(255, 255, 255);
    };
    const double cx = (L + R - 1) / 2.0, cy = (T + B - 1) / 2.0, a = (R - 1 - L) / 2.0, b = (B - 1 - T) / 2.0;
    bool left = false, right = false, top = false, bottom = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (!on(x, y))
                continue;
            ASSERT_TRUE(x >= L && x < R && y >= T && y < B) << x << "," << y;
            EXPECT_TRUE(on(int(2 * cx) - x, y) && on(x, int(2 * cy) - y)) << "mirror of " << x << "," << y;
            const double rr = std::hypot((x - cx) / a, (y - cy) / b);
            EXPECT_NEAR(rr, 1.0, 0.03) << x << "," << y;
            int neighbours = 0;
            for (int v = -1; v <= 1; ++v)
                for (int u = -1; u <= 1; ++u)
                    neighbours += (u || v) && on(x + u, y + v);
            EXPECT_GE(neighbours, 2) << "gap at " << x << "," << y;
            left |= x == L;
            right |= x == R - 1;
            top |= y == T;
            bottom |= y == B - 1;
        }
    EXPECT_TRUE(left && right && top && bottom);
}

TEST(EllipseTest, ShiftedCopiesAndFarBoxesStayOnTheCanvas) {
    QImage img = Filled(20, 20, 0);
    const TEllipseOutline outline(-3000, -3000, 3010, 3010);  // passes far outside
    outline.Draw(img, 0, 0, 0xFFFFFF);
    outline.Draw(img, 1, 1, 0xFFFFFF);
    EXPECT_EQ(img, Filled(20, 20, 0)) << "the curve passes far from the canvas";

    const TEllipseOutline small(1, 1, 6, 6);
    QImage got = Filled(16, 12, 0);
    small.Draw(got, 4, 2, 0xFFFFFF);
    EXPECT_EQ(got, FromArt({".###.", "#...#", "#...#", "#...#", ".###."}, 16, 12, 5, 3));

    QImage none;
    small.Draw(none, 0, 0, 0xFF);
    EllipseOutline(none, -1000000000, 0, 1000000000, 10, 0xFF);
    EXPECT_TRUE(none.isNull());
}

// ---------------------------------------------------------------------------
// Rectangles

TEST(RectTest, FillIsClippedToTheCanvas) {
    QImage img = Filled(8, 6, 0);
    FillRect(img, {-3, 4, 3, 100}, 0xFFFFFF);
    FillRect(img, {5, 1, 5, 3}, 0xFFFFFF);  // empty
    QImage want = Filled(8, 6, 0);
    for (int y = 4; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            want.setPixel(x, y, qRgb(255, 255, 255));
    EXPECT_EQ(img, want) << Diff(img, want);
}

TEST(RectTest, CopyWithinOneImageReadsTheOldPixels) {
    const QImage original = ref::Noise(12, 10, 5);
    struct TCase {
        TRect Dest, Source;
    };
    const TCase cases[] = {
        {{3, 2, 9, 7}, {2, 1, 8, 6}},       // overlapping, down and right
        {{1, 1, 7, 6}, {2, 3, 8, 8}},       // overlapping, up and left
        {{-2, 8, 4, 13}, {5, 0, 11, 5}},    // destination partly off the image
        {{6, 6, 10, 10}, {10, 9, 14, 13}},  // source partly off the image
        {{0, 0, 0, 5}, {1, 1, 4, 4}},       // empty destination
    };
    for (const TCase& c : cases) {
        QImage img = original.copy();
        CopyRect(img, c.Dest, img, c.Source);
        QImage want = original.copy();
        const int w = std::min(c.Dest.Width(), c.Source.Width()), h = std::min(c.Dest.Height(), c.Source.Height());
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) {
                const QPoint s(c.Source.Left + u, c.Source.Top + v), d(c.Dest.Left + u, c.Dest.Top + v);
                if (original.rect().contains(s) && original.rect().contains(d))
                    want.setPixel(d, original.pixel(s));
            }
        EXPECT_EQ(img, want) << Diff(img, want);
    }
}

TEST(RectTest, CopyIntoASharedImageLeavesTheOtherCopyAlone) {
    const QImage source = ref::Noise(6, 6, 9);
    QImage shared = source;  // implicitly shared, as history steps are
    CopyRect(shared, {0, 0, 3, 3}, Filled(3, 3, 0xFFFFFF), {0, 0, 3, 3});
    EXPECT_EQ(source, ref::Noise(6, 6, 9));
    EXPECT_EQ(shared.pixel(1, 1), qRgb(255, 255, 255));
}

}  // namespace
