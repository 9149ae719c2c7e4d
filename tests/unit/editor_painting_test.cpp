#include <gtest/gtest.h>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <cstdlib>
#include "editor/EditorState.h"
#include "editor/Painting.h"

namespace {

constexpr int W = 220;
constexpr int H = 160;
const QRgb Guide = qRgb(0xA0, 0xFF, 0xA0);  // 0xA0FFA0 is the same either way round
const QRgb Black = qRgb(0, 0, 0);

// Distinct patterns, so every pixel tells which picture it came from.
QRgb DimmedAt(int x, int y) { return qRgb(x % 97, y % 89, 20); }
QRgb BrightAt(int x, int y) { return qRgb(120 + x % 100, 130 + y % 100, 250); }
QRgb PencilAt(int x, int y) { return qRgb(200, x % 50, y % 50); }
QRgb SnapshotAt(int x, int y) { return qRgb(x % 30, 220, y % 30); }

QImage Pattern(QRgb (*f)(int, int), int w = W, int h = H) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, f(x, y));
    return img;
}

QFont TestFont(int pixelSize) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixelSize);
    return f;
}

// The expected frame, pixel by pixel: backdrop, the bright rectangle, the
// four full-length lines, then the two labels drawn with our own painter.
struct ExpectedFrame {
    TPoint a, k;  // selection corner and second corner
    QRgb pen;
    bool labelFontAlready;
    QRgb (*bright)(int, int) = BrightAt;

    QImage Build() const {
        QImage img(W, H, QImage::Format_RGB32);
        const int l = std::min(a.x, k.x), r = std::max(a.x, k.x);
        const int t = std::min(a.y, k.y), b = std::max(a.y, k.y);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = l <= x && x < r && t <= y && y < b;
                QRgb c = inside ? bright(x, y) : DimmedAt(x, y);
                if (x == a.x || x == k.x || y == a.y || y == k.y)
                    c = pen;
                img.setPixel(x, y, c);
            }
        const QString wt = QString::number(std::abs(k.x - a.x));
        const QString ht = QString::number(std::abs(k.y - a.y));
        const QFontMetrics measure(TestFont(labelFontAlready ? 16 : 11));
        const int wx = l + std::abs(k.x - a.x) / 2 - measure.horizontalAdvance(wt) / 2;
        const int wy = t - 20;
        const int hx = l - 10 - measure.horizontalAdvance(ht);
        const int hy = t + std::abs(k.y - a.y) / 2 - measure.height() / 2;
        QPainter p(&img);
        const QFont label = TestFont(16);
        p.setFont(label);
        p.setPen(QColor(0, 255, 0));
        const int ascent = QFontMetrics(label).ascent();
        p.drawText(wx, wy + ascent, wt);
        p.drawText(hx, hy + ascent, ht);
        return img;
    }
};

struct PaintingFixture : ::testing::Test {
    TEditorState E;
    void SetUp() override {
        E.Surface = QImage(W, H, QImage::Format_RGB32);
        E.Surface.fill(qRgb(1, 2, 3));
        E.History.Dimmed = Pattern(DimmedAt);
        E.History.Push(Pattern(BrightAt));
    }
};

// Reports the first differing pixel rather than two whole pictures.
::testing::AssertionResult SamePicture(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size differs";
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
                       << ", expected " << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

struct SelectionCase {
    const char* name;
    TPoint start, end;
    friend void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
};

class PaintSelectionTable : public PaintingFixture, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(PaintSelectionTable, MatchesTheExpectedFrame) {
    const SelectionCase c = GetParam();
    E.SelStart = c.start;
    E.SelEnd = c.end;
    // First labelled frame: black lines, extents measured in the default face.
    PaintSelection(E, false);
    EXPECT_TRUE(SamePicture(E.Surface, ExpectedFrame{c.start, c.end, Black, false}.Build())) << "first frame";
    EXPECT_TRUE(E.SurfaceLabelFont);
    // From then on the label font measures too.
    PaintSelection(E, false);
    EXPECT_TRUE(SamePicture(E.Surface, ExpectedFrame{c.start, c.end, Black, true}.Build())) << "second frame";
    // After a guide view the lines take its light green.
    E.SurfacePenColor = 0xA0FFA0;
    PaintSelection(E, false);
    EXPECT_TRUE(SamePicture(E.Surface, ExpectedFrame{c.start, c.end, Guide, true}.Build())) << "green pen";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PaintSelectionTable,
    ::testing::Values(SelectionCase{"normal", {40, 60}, {170, 130}},
                      SelectionCase{"reversed", {170, 130}, {40, 60}},
                      SelectionCase{"empty", {110, 80}, {110, 80}},
                      SelectionCase{"zero_width", {90, 40}, {90, 140}},
                      SelectionCase{"zero_height", {30, 100}, {200, 100}},
                      SelectionCase{"off_the_surface", {150, 90}, {400, -70}},
                      SelectionCase{"labels_off_top_left", {6, 4}, {60, 50}},
                      SelectionCase{"all_off_the_surface", {-300, -200}, {-100, -50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaintingFixture, FollowPointerUsesThePointerAndPlacesTheToolbar) {
    E.SelStart = {40, 30};
    E.SelEnd = {45, 35};  // not used while following
    E.PressPoint = {40, 30};
    E.PointerX = 150;
    E.PointerY = 100;
    E.SurfaceLabelFont = true;
    PaintSelection(E, true);
    EXPECT_TRUE(SamePicture(E.Surface, ExpectedFrame{{40, 30}, {150, 100}, Black, true}.Build()));
    // Centred: 40 + 110 div 2 - 250; no room below on the 160-pixel surface
    // (160 - 100 < 80), none above (30 < 80): inside, against the bottom.
    EXPECT_EQ(E.ToolsPnlPos, QPoint(40 + 55 - 250, 100 - 80));

    // Without following, the toolbar stays where it is.
    E.ToolsPnlPos = QPoint(7, 8);
    PaintSelection(E, false);
    EXPECT_EQ(E.ToolsPnlPos, QPoint(7, 8));
}

TEST_F(PaintingFixture, GuideViewIsTheBackdropWithTwoCrosses) {
    E.PressPoint = {50, 40};
    E.PointerX = 180;
    E.PointerY = 120;
    E.SelStart = {10, 10};
    E.SelEnd = {200, 150};  // a selection exists but is not shown
    PaintGuideView(E);
    QImage expected = Pattern(DimmedAt);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x == 50 || x == 180 || y == 40 || y == 120)
                expected.setPixel(x, y, Guide);
    EXPECT_TRUE(SamePicture(E.Surface, expected));
    EXPECT_EQ(E.SurfacePenColor, 0xA0FFA0);
}

TEST_F(PaintingFixture, GuideViewWithThePointerOffTheSurface) {
    E.PressPoint = {0, H - 1};
    E.PointerX = -5;
    E.PointerY = H + 3;
    PaintGuideView(E);
    QImage expected = Pattern(DimmedAt);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x == 0 || y == H - 1)
                expected.setPixel(x, y, Guide);
    EXPECT_TRUE(SamePicture(E.Surface, expected));
}

TEST_F(PaintingFixture, BrightSourceFollowsTheTool) {
    E.PencilBuffer = Pattern(PencilAt);
    E.Scissors.Snapshot = Pattern(SnapshotAt);
    E.SelStart = {30, 40};
    E.SelEnd = {120, 110};
    E.SurfaceLabelFont = true;
    const struct {
        int32_t tool;
        TShiftState shift;
        QRgb (*bright)(int, int);
    } table[] = {
        {ToolPencil, ssLeft, PencilAt},       // the stroke in progress
        {ToolPencil, 0, BrightAt},            // pencil idle: the current step
        {ToolScissors, 0, SnapshotAt},        // the scissors' working copy
        {ToolScissors, ssLeft, SnapshotAt},
        {ToolArrow, ssLeft, BrightAt},
    };
    for (const auto& c : table) {
        E.Tools.CurrentTool = c.tool;
        E.PointerShift = c.shift;
        PaintSelection(E, false);
        ExpectedFrame f{{30, 40}, {120, 110}, Black, true};
        f.bright = c.bright;
        EXPECT_TRUE(SamePicture(E.Surface, f.Build())) << "tool " << c.tool << " shift " << c.shift;
    }
}

TEST_F(PaintingFixture, SmallerSourcePicturesAreCutNotOverrun) {
    // A working copy smaller than the surface (an older capture) shows what
    // it has and leaves the backdrop elsewhere.
    E.Tools.CurrentTool = ToolScissors;
    E.Scissors.Snapshot = Pattern(SnapshotAt, 50, 40);
    E.History.Dimmed = Pattern(DimmedAt, W, H);
    E.SelStart = {20, 20};
    E.SelEnd = {100, 100};
    E.SurfaceLabelFont = true;
    PaintSelection(E, false);
    ExpectedFrame f{{20, 20}, {100, 100}, Black, true};
    f.bright = [](int x, int y) { return x < 50 && y < 40 ? SnapshotAt(x, y) : DimmedAt(x, y); };
    EXPECT_TRUE(SamePicture(E.Surface, f.Build()));
}

TEST_F(PaintingFixture, NothingToPaintOnANullSurface) {
    E.Surface = QImage();
    PaintSelection(E, true);
    PaintGuideView(E);
    EXPECT_TRUE(E.Surface.isNull());
}

// --- toolbar placement -------------------------------------------------------

struct PlacementCase {
    TPoint press;
    int px, py;
    QPoint expected;
};

TEST(ToolbarPlacement, ThreeRulesAndTheCentre) {
    TEditorState E;
    E.CaptureMonitor = QRect(1920, 0, 1920, 1080);  // a second monitor: only the height counts
    const PlacementCase table[] = {
        {{400, 300}, 900, 600, {400 + 250 - 250, 600}},   // room below
        {{900, 600}, 400, 300, {400 + 250 - 250, 600}},   // same box dragged the other way
        {{400, 1000}, 900, 500, {400, 500 - 80}},         // no room below, room above
        {{400, 1000}, 901, 1001, {400 + 250 - 250, 1000 - 80}},  // above, from the top edge T
        {{400, 50}, 900, 1050, {400, 1050 - 80}},         // neither: inside, at the bottom
        {{400, 919}, 900, 919, {400, 919}},               // 1080 - 919 = 161 > 80
        {{400, 1000}, 400, 1000, {400 - 250, 920}},       // a click: B = T = y
        {{10, 500}, 20, 500, {15 - 250, 500}},            // off the left edge, no limit
        {{400, 999}, 900, 1000, {400, 999 - 80}},         // 1080 - 1000 = 80 is not room
        {{400, 80}, 900, 1050, {400, 1050 - 80}},         // T = 80 is not room above
    };
    for (const auto& c : table) {
        E.PressPoint = c.press;
        E.PointerX = c.px;
        E.PointerY = c.py;
        QPoint expected = c.expected;
        EXPECT_EQ(ToolbarPlacement(E), expected) << c.press.x << "," << c.press.y << " -> " << c.px << "," << c.py;
    }
}

TEST(ToolbarPlacement, MonitorHeightFallsBackToTheSurface) {
    TEditorState E;
    E.Surface = QImage(800, 300, QImage::Format_RGB32);
    E.PressPoint = {100, 100};
    E.PointerX = 300;
    E.PointerY = 200;  // 300 - 200 = 100 > 80: below
    EXPECT_EQ(ToolbarPlacement(E), QPoint(200 - 250, 200));
    E.PointerY = 230;  // 70: not below; 100 > 80: above
    EXPECT_EQ(ToolbarPlacement(E), QPoint(200 - 250, 20));
}

}  // namespace
