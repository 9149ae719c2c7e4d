#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "dpi_child_process.h"
#include "editor/EditorModel.h"
#include "editor/PictureControl.h"
#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "editor/ToolsPanel.h"
#include "resources/Pictures.h"

namespace {

// The design's green under the colour knob at 209.
constexpr Color designGreen = 0x00E93A;

// Puts the toolbar at a place on the surface as a drag of its background
// does: grabbed at its corner, let go at the place.
void putToolbarAt(EditorModel& model, QPoint at) {
    model.grabToolbar(QPoint(0, 0));
    model.dragToolbar(Qt::LeftButton, at - model.toolbarPos());
}

// A line drawn over picture as the user draws one: the whole picture
// selected, the line tool chosen, a drag from `from` to `to`.
void drawLineOver(EditorModel& model, const QImage& picture, PixelPoint from, PixelPoint to) {
    model.captureBuffer() = picture;
    model.startEdit(QRect(QPoint(0, 0), picture.size()));
    const PixelPoint corner{picture.width(), picture.height()};
    model.dragTo(Qt::NoButton, Qt::NoModifier, {0, 0});
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {0, 0});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, corner);
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, corner);
    model.dragTo(Qt::NoButton, Qt::NoModifier, from);
    model.chooseTool(Tool::Line);
    model.pressAt(Qt::LeftButton, Qt::NoModifier, from);
    model.dragTo(Qt::LeftButton, Qt::NoModifier, to);
    model.composeFrame();
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, to);
}

// A toolbar at a given factor, shown as a window of its own so that the
// pointer events below reach its controls the way the screen's do: through
// the window, which finds the control under the point and keeps sending to
// the pressed one until the release.
struct Toolbar {
    EditorModel model;
    std::unique_ptr<ToolsPanel> panel;
    std::vector<Tool> toolClicks;
    int uploads = 0, backs = 0, forwards = 0, saves = 0;

    explicit Toolbar(int factor) {
        QObject::connect(&model, &EditorModel::saveSettingsRequested, [this] { ++saves; });
        QObject::connect(&model, &EditorModel::toolColorChanged, [this](Color) { panel->showToolColor(); });
        panel = std::make_unique<ToolsPanel>(model, nullptr, factor);
        QObject::connect(panel.get(), &ToolsPanel::toolButtonClicked,
                         [this](Tool tool) { toolClicks.push_back(tool); });
        QObject::connect(panel.get(), &ToolsPanel::uploadClicked, [this] { ++uploads; });
        QObject::connect(panel.get(), &ToolsPanel::backClicked, [this] { ++backs; });
        QObject::connect(panel.get(), &ToolsPanel::forwardClicked, [this] { ++forwards; });
        panel->show();
        panel->sync();
    }
    int factor() const { return panel->scale(); }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(panel->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        QGuiApplication::sendEvent(panel->windowHandle(), &event);
    }
    void press(QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void drag(QPoint to) { send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
    // Enter and leave come from the window system, which these events do
    // not pass through: they go to the control directly.
    void enter(const char* name) {
        QWidget* w = panel->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        QEnterEvent event(QPointF(1, 1), QPointF(w->mapTo(panel.get(), QPoint(1, 1))), QPointF(w->mapToGlobal(QPoint(1, 1))));
        QCoreApplication::sendEvent(w, &event);
    }
    void leave(const char* name) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(panel->findChild<QWidget*>(QLatin1String(name)), &event);
    }
    void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void click(QPoint at) {
        press(at);
        release(at);
    }

    QImage rendered() const {
        QImage image(panel->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        panel->render(&image);
        return image;
    }
    std::string nameAt(QPoint at) const {
        const QWidget* w = panel->childAt(at);
        return w ? w->objectName().toStdString() : std::string("(none)");
    }
};

// --- factor and pictures ---------------------------------------------------------

TEST(ToolbarScale, WholeMultiplesOfTheDesignDpi) {
    const std::pair<int, int> table[] = {{0, 1},   {72, 1},   {96, 1},   {120, 1}, {144, 1}, {191, 1},
                                         {192, 2}, {240, 2},  {287, 2},  {288, 3}, {384, 4}};
    for (auto [dpi, factor] : table)
        EXPECT_EQ(ToolsPanel::scaleForDpi(dpi), factor) << dpi << " dpi";
}

QImage testPattern(QImage::Format format) {
    QImage image(5, 3, format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(40 * x, 70 * y, 255 - 10 * x, x == 2 ? 0 : 255));
    return image;
}

TEST(CrispScaled, EveryPixelBecomesABlockOfItself) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888}) {
        const QImage source = testPattern(format);
        for (int factor : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", factor " << factor);
            const QImage grown = crispScaled(source, factor);
            ASSERT_EQ(grown.size(), source.size() * factor);
            EXPECT_EQ(grown.hasAlphaChannel(), source.hasAlphaChannel());
            for (int y = 0; y < grown.height(); ++y)
                for (int x = 0; x < grown.width(); ++x)
                    ASSERT_EQ(grown.pixel(x, y), source.pixel(x / factor, y / factor)) << x << "," << y;
        }
    }
    // A factor of 1 (or nonsense below it) is the picture itself, untouched.
    const QImage& background = Pictures::toolbarBackground();
    for (int factor : {1, 0, -2}) {
        const QImage same = crispScaled(background, factor);
        EXPECT_EQ(same.cacheKey(), background.cacheKey()) << factor;
    }
    EXPECT_TRUE(crispScaled(QImage(), 2).isNull());
}

// --- layout and picture, per factor --------------------------------------------

class ToolbarAtFactor : public ::testing::TestWithParam<int> {};

struct DesignBox {
    const char* Name;
    QRect box;
};

TEST_P(ToolbarAtFactor, EveryControlStandsAtItsDesignBoxTimesTheFactor) {
    const int f = GetParam();
    Toolbar t(f);
    EXPECT_EQ(t.factor(), f);
    EXPECT_EQ(t.panel->size(), QSize(500 * f, 80 * f));
    EXPECT_EQ(t.model.toolbarSize(), QSize(500 * f, 80 * f)) << "the placement works with the size on the screen";
    // Knobs at their loaded places (209 and 19 by default).
    const DesignBox layout[] = {
        {"toolbarBackground", {0, 0, 501, 81}},       {"uploadButton", {431, 11, 58, 58}},
        {"undoArrow", {30, 17, 32, 20}},       {"redoArrow", {73, 17, 32, 20}},
        {"scissorsButton", {386, 11, 33, 33}},  {"hoverBar", {123, 38, 33, 6}},
        {"arrowButton", {123, 11, 33, 33}},     {"rectangleButton", {167, 11, 33, 33}},
        {"pencilButton", {211, 11, 33, 33}},    {"lineButton", {255, 11, 33, 33}},
        {"ellipseButton", {299, 11, 33, 33}},    {"textButton", {343, 11, 33, 33}},
        {"colorStrip", {114, 58, 305, 15}},  {"colorKnob", {209, 58, 15, 15}},
        {"widthStrip", {15, 58, 87, 15}}, {"widthKnob", {19, 58, 15, 15}},
        {"pressedFrame", {123, 11, 33, 33}},
    };
    for (const auto& l : layout) {
        const auto* w = t.panel->findChild<PictureControl*>(QLatin1String(l.Name));
        ASSERT_NE(w, nullptr) << l.Name;
        const QRect expected(l.box.topLeft() * f, l.box.size() * f);
        EXPECT_EQ(w->geometry(), expected) << l.Name;
    }
}

TEST_P(ToolbarAtFactor, KnobsAndIndicatorsFollowTheLogicInDesignPixels) {
    const int f = GetParam();
    Toolbar t(f);
    t.panel->knobs.colorLeft = 300;
    t.panel->knobs.widthLeft = 45;
    t.panel->sync();
    EXPECT_EQ(t.panel->colorImg->geometry(), QRect(300 * f, 58 * f, 15 * f, 15 * f));
    EXPECT_EQ(t.panel->widthImg->geometry(), QRect(45 * f, 58 * f, 15 * f, 15 * f));
    putToolbarAt(t.model, QPoint(333, -7));  // a place on the surface: never scaled
    t.panel->sync();
    EXPECT_EQ(t.panel->pos(), QPoint(333, -7));

    for (Tool tool : {Tool::Text, Tool::Ellipse, Tool::Scissors}) {
        t.panel->showPressed(true, toolButtonLeft(tool));
        EXPECT_EQ(t.panel->pressedImg->geometry(), QRect(toolButtonLeft(tool) * f, 11 * f, 33 * f, 33 * f))
            << "tool " << toolCode(tool);
        EXPECT_TRUE(t.panel->pressedImg->isVisible());
    }
    // -1: no button to stand over, the frame stays where it was.
    t.panel->showPressed(true, -1);
    EXPECT_EQ(t.panel->pressedImg->x(), toolButtonLeft(Tool::Scissors) * f);
    t.panel->showPressed(false, -1);
    EXPECT_FALSE(t.panel->pressedImg->isVisible());

    // The hover bar goes under the button the pointer is over.
    t.enter("lineButton");
    EXPECT_TRUE(t.panel->hoverImg->isVisible());
    EXPECT_EQ(t.panel->hoverImg->geometry(), QRect(255 * f, 38 * f, 33 * f, 6 * f));
    t.leave("lineButton");
    EXPECT_FALSE(t.panel->hoverImg->isVisible());
    t.enter("textButton");
    EXPECT_EQ(t.panel->hoverImg->geometry(), QRect(343 * f, 38 * f, 33 * f, 6 * f));
}

// The toolbar at factor f looks like the toolbar at 1 with every pixel
// grown into an f x f block: pictures, knobs (the colour knob with its
// dot), arrows, hover bar and pressed frame all land on the same blocks.
TEST_P(ToolbarAtFactor, PictureIsTheDesignGrownPixelForPixel) {
    const int f = GetParam();
    Toolbar small(1), big(f);
    for (Toolbar* t : {&small, &big}) {
        t->panel->knobs.colorLeft = 300;
        t->panel->knobs.widthLeft = 45;
        dragColorKnob(t->panel->knobs, t->model, Qt::LeftButton, t->panel->knobs.colorDragX);  // picks the colour, so the dot shows
        t->panel->sync();
        t->panel->showArrows(true, true);
        t->panel->showPressed(true, toolButtonLeft(Tool::Line));
        t->enter("pencilButton");
        ASSERT_TRUE(t->panel->hoverImg->isVisible());
    }
    ASSERT_NE(small.model.color(), designGreen) << "a colour of its own, so the dot is seen to move";
    const QImage a = small.rendered();
    const QImage b = big.rendered();
    ASSERT_EQ(b.size(), a.size() * f);
    int differing = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) != a.pixel(x / f, y / f) && ++differing <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") of the toolbar at " << f << " is " << std::hex
                              << b.pixel(x, y) << ", at 1 " << a.pixel(x / f, y / f);
    EXPECT_EQ(differing, 0);
    // Not a picture of nothing: the design's dark background and the tiles.
    EXPECT_EQ(a.pixel(5, 5), Pictures::toolbarBackground().pixel(5, 5));
    EXPECT_EQ(a.pixel(183, 27), Pictures::toolbarBackground().pixel(183, 27));
}

// The pixelate button came after every other control: it stands in the
// free space after the text button, every control that was there keeps its
// box, and the pixels around it, the scissors' place among them, are still
// the background's.
TEST_P(ToolbarAtFactor, PixelateButtonTakesFreeSpaceAndMovesNothing) {
    const int f = GetParam();
    Toolbar t(f);
    const auto scaled = [f](const QRect& design) { return QRect(design.topLeft() * f, design.size() * f); };
    const auto* button = t.panel->findChild<PictureControl*>(QStringLiteral("pixelateButton"));
    ASSERT_NE(button, nullptr);
    const QRect design(379, 17, 21, 21);
    EXPECT_EQ(toolButtonBox(Tool::Pixelate), design);
    EXPECT_EQ(button->geometry(), scaled(design));
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Pixelate (Ctrl+8)"));

    // Every control of the toolbar before it, at the box it had.
    const DesignBox before[] = {
        {"toolbarBackground", {0, 0, 501, 81}}, {"uploadButton", {431, 11, 58, 58}},
        {"undoArrow", {30, 17, 32, 20}},        {"redoArrow", {73, 17, 32, 20}},
        {"scissorsButton", {386, 11, 33, 33}},  {"hoverBar", {123, 38, 33, 6}},
        {"arrowButton", {123, 11, 33, 33}},     {"rectangleButton", {167, 11, 33, 33}},
        {"pencilButton", {211, 11, 33, 33}},    {"lineButton", {255, 11, 33, 33}},
        {"ellipseButton", {299, 11, 33, 33}},   {"textButton", {343, 11, 33, 33}},
        {"colorStrip", {114, 58, 305, 15}},     {"colorKnob", {209, 58, 15, 15}},
        {"widthStrip", {15, 58, 87, 15}},       {"widthKnob", {19, 58, 15, 15}},
        {"pressedFrame", {123, 11, 33, 33}},
    };
    for (const auto& b : before) {
        const auto* w = t.panel->findChild<PictureControl*>(QLatin1String(b.Name));
        ASSERT_NE(w, nullptr) << b.Name;
        EXPECT_EQ(w->geometry(), scaled(b.box)) << b.Name;
        // It lies on the background, and over the scissors' place, which is
        // never shown and so never takes a click; it overlaps nothing else.
        const std::string name = b.Name;
        if (name != "toolbarBackground" && name != "scissorsButton")
            EXPECT_FALSE(w->geometry().intersects(button->geometry())) << b.Name;
    }
    EXPECT_TRUE(t.panel->scissorsBtn->isHidden());
    EXPECT_EQ(t.panel->findChildren<PictureControl*>().size(), qsizetype(std::size(before) + 1))
        << "a control came besides the button";

    // Every screen pixel of the button clicks it; the ring of design pixels
    // around it is background, the column of the scissors' place that the
    // click test keeps free (x 400) included.
    for (int y = design.top() - 1; y <= design.bottom() + 1; ++y)
        for (int x = design.left() - 1; x <= design.right() + 1; ++x) {
            const bool inside = design.contains(x, y);
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx) {
                    const QPoint at(x * f + dx, y * f + dy);
                    ASSERT_EQ(t.nameAt(at), inside ? "pixelateButton" : "toolbarBackground") << x << "," << y;
                }
        }
    t.click(QPoint(389, 27) * f);
    EXPECT_EQ(t.toolClicks, std::vector<Tool>{Tool::Pixelate});

    // It wears its own picture, grown like the rest.
    const QImage panel = t.rendered();
    const QImage& picture = Pictures::pixelateButton();
    for (const QPoint p : {QPoint(5, 5), QPoint(10, 5), QPoint(10, 10), QPoint(3, 15)})
        EXPECT_EQ(panel.pixel((design.topLeft() + p) * f), picture.pixel(p) | 0xFF000000u) << p.x() << "," << p.y();
}

// The pressed frame and the hover bar take the pixelate button's size over
// it, and the ordinary size back over the other buttons.
TEST_P(ToolbarAtFactor, PixelateButtonsFrameAndHoverBarFitIt) {
    const int f = GetParam();
    Toolbar t(f);
    const auto scaled = [f](int x, int y, int w, int h) { return QRect(x * f, y * f, w * f, h * f); };
    const QRgb frameBlue = Pictures::pressedFrame().pixel(0, 16) | 0xFF000000u;
    for (int round = 0; round < 2; ++round) {
        t.panel->showPressed(true, toolButtonLeft(Tool::Pixelate));
        EXPECT_EQ(t.panel->pressedImg->geometry(), scaled(379, 17, 21, 21));
        QImage panel = t.rendered();
        EXPECT_EQ(panel.pixel(379 * f, 27 * f), frameBlue) << "the frame's left edge";
        EXPECT_EQ(panel.pixel(399 * f + f - 1, 27 * f), frameBlue) << "the frame's right edge";
        EXPECT_EQ(panel.pixel(389 * f, 17 * f), frameBlue) << "the frame's top edge";

        t.panel->showPressed(true, toolButtonLeft(Tool::Text));
        EXPECT_EQ(t.panel->pressedImg->geometry(), scaled(343, 11, 33, 33));
        panel = t.rendered();
        EXPECT_EQ(panel.pixel(343 * f, 27 * f), frameBlue);
        EXPECT_EQ(panel.pixel(375 * f + f - 1, 27 * f), frameBlue);
        EXPECT_NE(panel.pixel(379 * f, 27 * f), frameBlue) << "the small frame is gone";
    }
    t.enter("pixelateButton");
    EXPECT_TRUE(t.panel->hoverImg->isVisible());
    EXPECT_EQ(t.panel->hoverImg->geometry(), scaled(379, 38, 21, 6));
    EXPECT_EQ(t.rendered().pixel(389 * f, 41 * f), frameBlue) << "the bar under the button";
    t.leave("pixelateButton");
    EXPECT_FALSE(t.panel->hoverImg->isVisible());
    t.enter("textButton");
    EXPECT_EQ(t.panel->hoverImg->geometry(), scaled(343, 38, 33, 6));
    EXPECT_EQ(t.rendered().pixel(373 * f, 41 * f), frameBlue) << "the whole bar under the text button";
}

INSTANTIATE_TEST_SUITE_P(Factors, ToolbarAtFactor, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

// --- pointer over the controls, per factor --------------------------------------

Color colorUnderKnobOr(int32_t left) {
    Color c = 0xDEAD;
    colorUnderKnob(left, c);
    return c;
}

class ToolbarPointer : public ::testing::TestWithParam<int> {};

struct HitCase {
    const char* what;
    QPoint design;     // a design pixel; every screen pixel of its block is tried
    const char* name;  // the control there
    Tool tool;      // the tool button clicked, or Tool::None
    int uploads, backs, forwards;
    Tool pressedOver = Tool::None;  // the tool in force, whose button wears the frame
};

TEST_P(ToolbarPointer, ClicksLandOnTheControlUnderTheirDesignPixel) {
    const int f = GetParam();
    const HitCase table[] = {
        {"arrow centre", {139, 27}, "arrowButton", Tool::Arrow, 0, 0, 0},
        {"square top left", {167, 11}, "rectangleButton", Tool::Rectangle, 0, 0, 0},
        {"pencil bottom right", {243, 43}, "pencilButton", Tool::Pencil, 0, 0, 0},
        {"line centre", {271, 27}, "lineButton", Tool::Line, 0, 0, 0},
        {"circle under the hover bar", {315, 40}, "ellipseButton", Tool::Ellipse, 0, 0, 0},
        {"text centre", {359, 27}, "textButton", Tool::Text, 0, 0, 0},
        {"gap right of the square", {200, 27}, "toolbarBackground", Tool::None, 0, 0, 0},
        {"left of the arrow", {122, 27}, "toolbarBackground", Tool::None, 0, 0, 0},
        {"below the arrow", {139, 44}, "toolbarBackground", Tool::None, 0, 0, 0},
        {"scissors: no button to click", {400, 27}, "toolbarBackground", Tool::None, 0, 0, 0},
        {"upload", {460, 40}, "uploadButton", Tool::None, 1, 0, 0},
        {"upload's last pixel", {488, 68}, "uploadButton", Tool::None, 1, 0, 0},
        {"back arrow", {45, 26}, "undoArrow", Tool::None, 0, 1, 0},
        {"forward arrow", {104, 36}, "redoArrow", Tool::None, 0, 0, 1},
        {"the frame of the tool in force eats the click", {350, 20}, "pressedFrame", Tool::None, 0, 0, 0, Tool::Text},
        {"next to the frame", {331, 20}, "ellipseButton", Tool::Ellipse, 0, 0, 0, Tool::Text},
    };
    for (const auto& c : table) {
        for (int dy = 0; dy < f; ++dy)
            for (int dx = 0; dx < f; ++dx) {
                Toolbar t(f);
                t.panel->showArrows(true, true);
                t.panel->showPressed(c.pressedOver != Tool::None, toolButtonLeft(c.pressedOver));
                const QPoint at = c.design * f + QPoint(dx, dy);
                SCOPED_TRACE(testing::Message() << c.what << " at " << at.x() << "," << at.y() << ", factor " << f);
                EXPECT_EQ(t.nameAt(at), c.name);
                t.click(at);
                EXPECT_EQ(t.toolClicks, c.tool == Tool::None ? std::vector<Tool>{} : std::vector<Tool>{c.tool});
                EXPECT_EQ(t.uploads, c.uploads);
                EXPECT_EQ(t.backs, c.backs);
                EXPECT_EQ(t.forwards, c.forwards);
            }
    }
}

struct ColorDragCase {
    const char* what;
    int32_t start;       // knob left before the press
    int grab;            // design pixel of the knob pressed
    std::vector<int> moves;  // pointer moves in screen pixels, each from the press point
    int32_t left;        // knob left after the release
};

// A pointer moved by d * f + r screen pixels (0 <= r < f) from a press at
// the start of a block moves the knob by d design pixels: the same strip
// pixel, the same colour as a move by d at factor 1.
TEST_P(ToolbarPointer, ColourKnobDragPicksTheDesignsStripPixel) {
    const int f = GetParam();
    const ColorDragCase table[] = {
        {"nine to the right", 200, 7, {9 * f + f - 1}, 209},
        {"one design pixel left, by one screen pixel", 210, 0, {-1}, 209},
        {"left by many", 300, 5, {-91 * f}, 209},
        {"one screen pixel at a time", 200, 3, {}, 209},
        {"past the black end", 400, 7, {30 * f}, 410},
        {"past the white end", 130, 7, {-40 * f}, 111},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.what << ", factor " << f);
        Toolbar t(f);
        t.panel->knobs.colorLeft = c.start;
        t.panel->sync();
        std::vector<int> moves = c.moves;
        if (moves.empty())  // the slow drag: every screen pixel of nine design pixels
            for (int m = 1; m <= 9 * f; ++m)
                moves.push_back(m);
        const QPoint pressed((c.start + c.grab) * f, 65 * f);
        ASSERT_EQ(t.nameAt(pressed), "colorKnob");
        t.press(pressed);
        for (int m : moves)
            t.drag(pressed + QPoint(m, 0));
        t.release(pressed + QPoint(moves.back(), 0));
        EXPECT_EQ(t.panel->knobs.colorLeft, c.left);
        EXPECT_EQ(t.panel->colorImg->x(), c.left * f);
        // Short of the ends the colour is the strip's under the knob (a
        // clamped knob keeps what the last move read).
        Color expected = 0;
        ASSERT_TRUE(colorUnderKnob(c.left, expected));
        if (c.left != colorKnobMax && c.left != colorKnobMin)
            EXPECT_EQ(t.model.color(), expected);
        EXPECT_EQ(t.saves, 1) << "the release saves";
    }
}

struct PastTheEndCase {
    const char* what;
    int32_t start;           // knob left before the press
    std::vector<int> moves;  // pointer moves in design pixels, each from the press point
    int endColumn;           // the strip's column the knob rests over
};

// Dragged past an end, the knob rests over that end of the strip; strokes,
// the knob's dot and the next start (which picks from the saved knob left)
// all take that end's colour, never the toolbar's around the strip.
TEST_P(ToolbarPointer, ColourKnobDraggedPastAnEndDrawsTheEndsColour) {
    const int f = GetParam();
    const PastTheEndCase table[] = {
        {"flung past the black end", 400, {30}, Pictures::colorStripLast},
        {"past the black end a pixel at a time", 400, {2, 4, 6, 8, 10, 12, 14, 16}, Pictures::colorStripLast},
        {"from the black end on to the right", colorKnobMax, {11, 20}, Pictures::colorStripLast},
        {"flung past the white end", 130, {-40}, Pictures::colorStripFirst},
        {"past the white end a pixel at a time", 118, {-2, -4, -6, -8, -10, -12}, Pictures::colorStripFirst},
        {"from the white end on to the left", colorKnobMin, {-5, -9}, Pictures::colorStripFirst},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::Message() << c.what << ", factor " << f);
        const Color shown = fromQRgb(Pictures::toolbarBackground().pixel(c.endColumn, 64));
        Toolbar t(f);
        t.panel->knobs.colorLeft = c.start;
        t.model.setColor(designGreen);
        t.panel->sync();
        const QPoint pressed((c.start + 7) * f, 65 * f);
        ASSERT_EQ(t.nameAt(pressed), "colorKnob");
        t.press(pressed);
        for (int m : c.moves)
            t.drag(pressed + QPoint(m * f, 0));
        t.release(pressed + QPoint(c.moves.back() * f, 0));
        ASSERT_EQ(t.panel->knobs.colorLeft, c.endColumn == Pictures::colorStripLast ? colorKnobMax : colorKnobMin);

        // A line drawn now.
        QImage step(40, 20, QImage::Format_RGB32);
        step.fill(qRgb(128, 128, 128));
        drawLineOver(t.model, step, {5, 10}, {35, 10});
        EXPECT_EQ(fromQRgb(t.model.picture().pixel(20, 10)), shown) << "the stroke";
        // The knob's dot, centred in the knob.
        const QImage panel = t.rendered();
        EXPECT_EQ(fromQRgb(panel.pixel((t.panel->knobs.colorLeft + 8) * f, 66 * f)), shown) << "the knob's dot";
        // The next start, from the knob left the release saved.
        EditorModel next;
        KnobPositions nextKnobs;
        applyToolValues(nextKnobs, next, 2, Tool::Arrow, t.panel->knobs.colorLeft);
        dragColorKnob(nextKnobs, next, Qt::LeftButton, 0);  // the window's start-up pick: a move by nothing
        EXPECT_EQ(next.color(), shown) << "the next start";
    }
}

TEST_P(ToolbarPointer, ColourKnobPicksTheSameColoursAsAtFactorOne) {
    // Knob left and colour after each move of a drag along the strip, the
    // pointer d design pixels from the press, r screen pixels into a block.
    const auto drag = [](int f) {
        Toolbar t(f);
        t.panel->knobs.colorLeft = 120;
        t.panel->sync();
        const QPoint pressed(122 * f, 65 * f);
        t.press(pressed);
        std::vector<std::pair<int32_t, Color>> seen;
        for (int d = 1; d <= 290; d += 17) {
            t.drag(pressed + QPoint(d * f + d % f, 0));
            seen.emplace_back(t.panel->knobs.colorLeft, t.model.color());
        }
        t.release(pressed + QPoint(290 * f, 0));
        return seen;
    };
    const auto design = drag(1);
    EXPECT_EQ(design.front(), std::make_pair(121, colorUnderKnobOr(121)));
    EXPECT_EQ(drag(GetParam()), design);
}

struct PaletteCase {
    int x;          // design pixel of the strip's control clicked
    int32_t left;   // knob left after it
    Color color;   // 0x123456: the colour in force stays
};

TEST_P(ToolbarPointer, PaletteClickPutsTheKnobOnTheDesignPixel) {
    const int f = GetParam();
    const PaletteCase table[] = {
        {97, 209, designGreen},  // 114 + 97 - 2
        {5, 117, 0xFFFFFF},
        {297, 409, 0x000000},
        {300, 410, 0x123456},  // past the black end: no pick
    };
    for (const auto& c : table)
        for (int r = 0; r < f; ++r) {
            SCOPED_TRACE(testing::Message() << "x " << c.x << " + " << r << " at factor " << f);
            Toolbar t(f);
            t.panel->knobs.colorLeft = 20;  // out of the way, over the width track
            t.model.setColor(0x123456);
            t.panel->sync();
            const QPoint at((114 + c.x) * f + r, 65 * f + r);
            ASSERT_EQ(t.nameAt(at), "colorStrip");
            t.click(at);
            EXPECT_EQ(t.panel->knobs.colorLeft, c.left);
            EXPECT_EQ(t.panel->colorImg->x(), c.left * f);
            EXPECT_EQ(t.model.color(), c.color);
        }
}

struct WidthCase {
    int32_t start;
    int design;  // pointer move in design pixels
    int32_t width, rest;
};

TEST_P(ToolbarPointer, WidthKnobStepsAreTheDesigns) {
    const int f = GetParam();
    const WidthCase table[] = {
        {21, 8, 3, 29}, {21, 4, 2, 21}, {21, 7, 3, 29}, {21, 40, 7, 61}, {21, -20, 1, 13},
        {85, -72, 1, 13}, {21, 100, 10, 85},  // dragged off the track: the release clamps
    };
    for (const auto& c : table)
        for (int r = 0; r < f; ++r) {
            SCOPED_TRACE(testing::Message() << c.start << " by " << c.design << " + " << r << "/" << f);
            Toolbar t(f);
            t.panel->knobs.widthLeft = c.start;
            t.panel->sync();
            const QPoint pressed((c.start + 4) * f, 65 * f);
            ASSERT_EQ(t.nameAt(pressed), "widthKnob");
            t.press(pressed);
            const QPoint to = pressed + QPoint(c.design * f + r, 0);
            t.drag(to);
            t.release(to);
            EXPECT_EQ(t.model.width(), c.width);
            EXPECT_EQ(t.panel->knobs.widthLeft, c.rest);
            EXPECT_EQ(t.panel->widthImg->x(), c.rest * f);
        }
}

TEST_P(ToolbarPointer, BackgroundDragMovesThePanelByThePointersScreenPixels) {
    const int f = GetParam();
    Toolbar t(f);
    putToolbarAt(t.model, QPoint(100, 200));
    t.panel->sync();
    const QPoint grab(250 * f + 1, 4 * f);
    ASSERT_EQ(t.nameAt(grab), "toolbarBackground");
    t.press(grab);
    // The control moves with the panel, so each move is relative to where
    // the pressed point now stands; it stays under the pointer.
    t.drag(grab + QPoint(37, -13));
    EXPECT_EQ(t.model.toolbarPos(), QPoint(137, 187));
    EXPECT_EQ(t.panel->pos(), QPoint(137, 187));
    t.drag(grab + QPoint(1, 1));
    t.release(grab + QPoint(1, 1));
    EXPECT_EQ(t.model.toolbarPos(), QPoint(138, 188));
}

INSTANTIATE_TEST_SUITE_P(Factors, ToolbarPointer, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

// --- placement under or over a selection -------------------------------------

struct ScaledPlacementCase {
    PixelPoint press;
    int px, py;
    QPoint at1, at2;  // at factor 1 and 2
};

TEST(ToolbarPlacementScaled, RoomIsMeasuredWithTheSizeOnTheScreen) {
    const ScaledPlacementCase table[] = {
        // Plenty of room below for both.
        {{400, 300}, 900, 600, {400, 600}, {150, 600}},
        // 1080 - 919 = 161: room for 80 and for 160.
        {{400, 919}, 900, 919, {400, 919}, {150, 919}},
        // 1080 - 920 = 160: room for 80, not for 160, which goes above.
        {{400, 500}, 900, 920, {400, 920}, {150, 500 - 160}},
        // Nor above (T = 160 is not room for 160): inside against the bottom.
        {{400, 160}, 900, 920, {400, 920}, {150, 920 - 160}},
        // A click: B = T = y, centred on the point by half the width.
        {{960, 1000}, 960, 1000, {960 - 250, 920}, {960 - 500, 840}},
        // Corners: the panel, twice as wide at 2, is moved onto the monitor.
        {{0, 0}, 200, 150, {0, 150}, {0, 150}},
        {{1720, 0}, 1919, 150, {1920 - 500, 150}, {1920 - 1000, 150}},
    };
    QImage capture(1920, 1080, QImage::Format_RGB32);
    capture.fill(Qt::darkGray);
    for (int f : {1, 2}) {
        Toolbar t(f);
        t.model.captureBuffer() = capture;
        t.model.startEdit(QRect(0, 0, 1920, 1080));
        for (const auto& c : table) {
            // A selection dragged from the press point to the pointer places
            // the toolbar while the button is held.
            const PixelPoint pointer{c.px, c.py};
            t.model.dragTo(Qt::NoButton, Qt::NoModifier, c.press);
            t.model.pressAt(Qt::LeftButton, Qt::NoModifier, c.press);
            t.model.dragTo(Qt::LeftButton, Qt::NoModifier, pointer);
            EXPECT_EQ(t.model.toolbarPos(), f == 1 ? c.at1 : c.at2)
                << c.press.x << "," << c.press.y << " -> " << c.px << "," << c.py << " at " << f;
            t.model.releaseAt(Qt::LeftButton, Qt::NoModifier, pointer);
        }
    }
}

// --- the factor the screen gives ------------------------------------------------

TEST(ToolbarAtScreenDpi, TakesItsFactorFromTheLogicalDpi) {
    EditorModel model;
    QWidget editor;
    ToolsPanel panel(model, &editor);
    if (DpiChild::requestedDpi() != 0)
        ASSERT_EQ(panel.logicalDpiY(), DpiChild::requestedDpi()) << "QT_FONT_DPI did not take";
    const int f = std::max(1, panel.logicalDpiY() / 96);
    EXPECT_EQ(panel.scale(), f);
    EXPECT_EQ(panel.size(), QSize(500 * f, 80 * f));
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("textButton"))->geometry(),
              QRect(343 * f, 11 * f, 33 * f, 33 * f));
}

class ToolbarDpi : public ::testing::TestWithParam<int> {};

TEST_P(ToolbarDpi, ScalesInAChildAtThisDpi) {
    if (DpiChild::requestedDpi() != 0)
        GTEST_SKIP() << "already a child";
    EXPECT_TRUE(DpiChild::passesAt(GetParam(), QStringLiteral("ToolbarAtScreenDpi.*")));
}

// 144 stays at the design (no fractional factor); 192 and 288 are 2x and 3x.
INSTANTIATE_TEST_SUITE_P(Dpi, ToolbarDpi, ::testing::Values(96, 144, 192, 288));

}  // namespace
