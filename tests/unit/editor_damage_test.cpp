/*
 * The replay test runs every sequence at two surface sizes on two EditorModels and checks, at each
 * event marked as a frame, that both surfaces match and that every pixel that changed since the
 * last frame lies inside the region reported for repainting. Events are given in thousandths of
 * the surface and turned into model calls by apply, which also reports when the window would
 * repaint everything by itself. Pixel patterns computed from coordinates give the capture, the
 * step pictures and a second capture, so any misplaced pixel shows a different colour. Fixture
 * tests then measure how large the repainted region is, and a last test checks reachBounds'
 * clipping.
 */
#include <gtest/gtest.h>
#include <QPainter>
#include <cstring>
#include <string>
#include <vector>
#include "editor/EditorModel.h"
#include "editor/FrameComposer.h"
#include "editor/FrameDamage.h"
#include "editor/ToolbarKnobs.h"
#include "tests/unit/editor_reference_raster.h"

// Frames that compose only what changed must leave the surface exactly as
// composing all of it does. Every sequence below is replayed on two
// editors, one tracking damage and one composing whole frames, and the
// surfaces are compared after every event, as is the region handed to the
// window against the pixels that really changed.

namespace {

// Red and green are odd and depend on position, so neighbouring pixels differ; for example (100,
// 0) has red 2 * 3 + 1 = 7.
QRgb captureAt(int x, int y) { return qRgb(2 * (x % 97) + 1, 2 * (y % 89) + 1, 41); }
// The colour a capture pixel should have when shown dimmed as backdrop, as computed by the
// reference raster.
QRgb dimmedAt(int x, int y) { return ref::dimmed(captureAt(x, y)); }
// The picture of the first edit step; its blue of 250 sets it apart from the capture's 41.
QRgb brightAt(int x, int y) { return qRgb(120 + x % 100, 130 + y % 100, 250); }
// The picture used after a recapture, so the new step differs from the first one everywhere.
QRgb secondAt(int x, int y) { return qRgb(250, 90 + x % 60, 40 + y % 70); }

QImage pattern(QRgb (*f)(int, int), QSize size) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, f(x, y));
    return img;
}

// One thing the window hands the editor. Points are in thousandths of the
// surface, so one sequence serves every size; values past 0..1000 lie off it.
struct Event {
    // What the event stands for; apply maps each kind to one model or knob call.
    enum Kind { Move, Press, Release, PickTool, Colour, Width, Undo, Redo, CommitText, Recapture } kind;
    // A position in thousandths for pointer events; Colour and Width events use x for a knob drag
    // or a width instead.
    int x = 0, y = 0;
    // Empty by default, so a Move built without buttons is a hover.
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    Tool tool = Tool::None;
    // Several events may come between two frames.
    bool frame = true;
};

Event hover(int x, int y) { return {Event::Move, x, y}; }
Event drag(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {Event::Move, x, y, Qt::LeftButton, modifiers};
}
Event press(int x, int y) { return {Event::Press, x, y, Qt::LeftButton}; }
Event release(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {Event::Release, x, y, Qt::LeftButton, modifiers};
}
Event pick(Tool t) { return {Event::PickTool, 0, 0, {}, {}, t}; }
// A drag of the colour knob by that many pixels.
Event colour(int knobDrag) { return {Event::Colour, knobDrag}; }
// A stroke width as the settings hand it over (a hand-edited file may hold
// more than the knob reaches).
Event width(int toolWidth) { return {Event::Width, toolWidth}; }
Event undo() { return {Event::Undo}; }
Event redo() { return {Event::Redo}; }
Event commitText() { return {Event::CommitText}; }
Event recapture() { return {Event::Recapture}; }
Event noFrame(Event e) {
    e.frame = false;
    return e;
}

// A selection from (200, 250) to (750, 800), the pointer left outside it.
std::vector<Event> selected(std::vector<Event> then) {
    // Every sequence built on this starts from the same finished selection, with the pointer
    // resting at (900, 950).
    std::vector<Event> events{hover(500, 500), press(200, 250), drag(400, 420), drag(750, 800),
                              release(750, 800), hover(900, 950)};
    events.insert(events.end(), then.begin(), then.end());
    return events;
}

struct Sequence {
    const char* name;
    std::vector<Event> events;
};

// Pointer values such as -200, 1300 or 1500 take the pointer off the surface, and undo and redo
// run past the ends of history.
std::vector<Sequence> sequences() {
    std::vector<Sequence> all;
    all.push_back({"selection_drag_and_hover",
                   {hover(100, 100), hover(120, 900), hover(500, 500), press(200, 200), drag(210, 205),
                    drag(300, 350), drag(600, 700), drag(800, 900), drag(999, 999), drag(1000, 1000),
                    drag(100, 100), drag(0, 0), drag(-200, 1300), drag(1500, -40), drag(700, 800),
                    release(700, 800), hover(900, 950), hover(10, 10), hover(400, 400), hover(450, 420),
                    hover(950, 950), press(600, 600), drag(620, 640), drag(40, 30), release(40, 30),
                    hover(40, 30), hover(30, 20)}});
    all.push_back({"shapes_widths_and_colours",
                   selected({pick(Tool::Line), hover(300, 300), press(300, 300), drag(500, 600), drag(700, 320),
                             release(700, 320), pick(Tool::Arrow), width(9), press(400, 400), drag(420, 410),
                             drag(650, 700), drag(205, 260), release(205, 260), colour(-60), press(500, 300),
                             drag(501, 300), drag(500, 301), release(500, 300), pick(Tool::Rectangle), width(3),
                             press(250, 300), drag(740, 790), drag(-100, 1200), release(600, 700),
                             pick(Tool::Ellipse), press(300, 600), drag(700, 300), drag(310, 610),
                             release(700, 650), undo(), undo(), redo(), hover(950, 50), hover(500, 500),
                             undo(), undo(), undo(), undo(), undo(), redo(), redo()})});
    all.push_back({"arrow_near_the_edges",
                   selected({pick(Tool::Arrow), width(12), press(210, 260), drag(212, 262), drag(0, 0),
                             drag(-500, 500), drag(740, 790), release(740, 790), press(740, 260), drag(745, 255),
                             release(745, 255)})});
    all.push_back({"pencil_strokes",
                   selected({pick(Tool::Pencil), hover(300, 300), press(300, 300), drag(320, 330),
                             drag(400, 380), drag(600, 700), drag(790, 850), drag(500, 500), release(500, 500),
                             width(40), press(600, 300), noFrame(drag(610, 320)), drag(650, 330),
                             noFrame(drag(700, 400)), noFrame(release(700, 400)), hover(650, 500), undo(),
                             press(300, 700), drag(250, 240), release(-50, 900), redo(), hover(960, 960)})});
    all.push_back({"scissors_mark_and_move",
                   selected({pick(Tool::Scissors), hover(300, 300), press(300, 300), drag(350, 380),
                             drag(500, 550), release(500, 550), hover(400, 400), press(400, 400),
                             drag(450, 420), drag(600, 650), release(600, 650, Qt::ShiftModifier), hover(620, 670),
                             press(620, 670), drag(610, 660, Qt::ShiftModifier), drag(300, 280, Qt::ShiftModifier), drag(320, 300),
                             drag(330, 310, Qt::ShiftModifier), release(300, 280, Qt::ShiftModifier), press(260, 700), drag(700, 720),
                             release(700, 720), press(700, 700), drag(900, 950), release(900, 950), hover(720, 720),
                             press(720, 720), drag(500, 500, Qt::ShiftModifier), drag(480, 470), release(480, 470),
                             pick(Tool::None), hover(950, 950)})});
    all.push_back({"pixelate_and_black",
                   selected({pick(Tool::Pixelate), hover(300, 300), press(300, 300), drag(500, 600), drag(700, 320),
                             release(700, 320), hover(690, 330), width(9), press(400, 400), drag(420, 410),
                             drag(650, 700, Qt::ShiftModifier), release(650, 700, Qt::ShiftModifier),
                             hover(640, 690), press(250, 300), drag(-100, 1200), release(-100, 1200), undo(),
                             redo(), hover(950, 50), hover(500, 500), undo(), undo(), redo(), width(1),
                             press(300, 300), drag(300, 300), release(300, 300), hover(310, 310),
                             noFrame(press(600, 260)), noFrame(drag(700, 740)), noFrame(release(700, 740)),
                             hover(710, 750)})});
    all.push_back({"text_tool_and_recapture",
                   selected({pick(Tool::Text), hover(400, 400), press(400, 400), release(400, 400),
                             hover(420, 410), commitText(), hover(430, 420), pick(Tool::Arrow), hover(440, 430),
                             commitText(), undo(), recapture(), hover(100, 100), hover(600, 600), press(300, 300),
                             drag(600, 500), release(600, 500), hover(400, 400), hover(980, 980)})});
    // Most events here are noFrame, so several presses, drags, tool choices, colour changes and
    // undos pile up before one composeFrame has to account for all of them.
    all.push_back({"events_between_frames",
                   {hover(500, 500), noFrame(press(100, 100)), noFrame(drag(400, 400)), drag(500, 600),
                    noFrame(drag(520, 620)), noFrame(release(520, 620)), noFrame(hover(300, 300)),
                    noFrame(pick(Tool::Rectangle)), hover(310, 300), noFrame(press(310, 300)),
                    noFrame(drag(400, 500)), noFrame(colour(120)), drag(410, 510), noFrame(release(410, 510)),
                    noFrame(undo()), hover(700, 700), noFrame(redo()), noFrame(undo()), hover(710, 700),
                    noFrame(pick(Tool::Pencil)), noFrame(hover(300, 300)), noFrame(press(300, 300)),
                    drag(350, 350), noFrame(drag(360, 380)), noFrame(release(360, 380)), hover(370, 390)}});
    return all;
}

// A rectangle of visible writing, as the text panel commits it.
void commitTextInto(EditorModel& model) {
    // Draws magenta text on a copy of the current picture, about a third of the way across and
    // halfway down, and adds the result as a new step.
    QImage step = model.pictureCopy();
    QPainter p(&step);
    p.setPen(QColor(255, 0, 255));
    p.drawText(step.width() / 3, step.height() / 2, QStringLiteral("Ag 42"));
    p.end();
    model.addStep(step);
}

// An edit of the capture whose current step is `picture`, so that the
// selection shows other pixels than the backdrop is dimmed from.
void openOn(EditorModel& model, QSize size, QRgb (*picture)(int, int)) {
    // The capture becomes the captureAt pattern and the edit spans the whole surface, after which
    // `picture` is added as the current step.
    model.captureBuffer() = pattern(captureAt, size);
    model.startEdit(QRect(QPoint(0, 0), size));
    model.addStep(pattern(picture, size));
}

// Does what the editor window does for an event; true when the window
// repaints the whole surface by itself (undo and redo show the step at once).
bool apply(EditorModel& model, KnobPositions& knobs, const Event& e, QSize size) {
    // Points are scaled; knob drags and widths are not.
    const int x = e.x * size.width() / 1000;
    const int y = e.y * size.height() / 1000;
    switch (e.kind) {
    case Event::Move: model.dragTo(e.buttons, e.modifiers, {x, y}); break;
    case Event::Press: model.pressAt(e.buttons, e.modifiers, {x, y}); break;
    case Event::Release: model.releaseAt(e.buttons, e.modifiers, {x, y}); break;
    case Event::PickTool: model.chooseTool(e.tool); break;
    // Grabs the colour knob at its left edge, drags it by e.x pixels and drops it, as one gesture
    // of the toolbar.
    case Event::Colour:
        grabColorKnob(knobs, 0);
        dragColorKnob(knobs, model, Qt::LeftButton, e.x);
        dropColorKnob(knobs, model);
        break;
    // e.x is the width to apply to the tool picked last, with the colour knob left where it
    // stands.
    case Event::Width: applyToolValues(knobs, model, e.x, model.lastPickedTool(), knobs.colorLeft); break;
    // Undo and redo return true because the window repaints the whole surface for them, so the
    // test does not require their damage from the tracked model.
    case Event::Undo: model.undo(); return true;
    case Event::Redo: model.redo(); return true;
    case Event::CommitText: commitTextInto(model); break;
    // Reopens on the second picture, which replaces the whole surface, so it counts as a whole
    // repaint too.
    case Event::Recapture:
        openOn(model, size, secondAt);
        return true;
    }
    // Anything else must be covered by the damage composeFrame reports.
    return false;
}

::testing::AssertionResult samePicture(const QImage& actual, const QImage& expected) {
    // Compares whole rows of 4 bytes per RGB32 pixel first and walks pixels only in a row that
    // differs, to name the first differing pixel.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size differs";
    for (int y = 0; y < expected.height(); ++y)
        if (std::memcmp(actual.constScanLine(y), expected.constScanLine(y), size_t(expected.width()) * 4) != 0)
            for (int x = 0; x < expected.width(); ++x)
                if (actual.pixel(x, y) != expected.pixel(x, y))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                         << actual.pixel(x, y) << ", whole frame has "
                                                         << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult changesRepainted(const QImage& before, const QImage& after, const QRegion& repainted) {
    // Only pixels that changed between the shown frame and the new one must be in the repainted
    // region; repainting unchanged pixels is allowed.
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y) && !repainted.contains(QPoint(x, y)))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") changed unrepainted";
    return ::testing::AssertionSuccess();
}

struct ReplayCase {
    Sequence sequence;
    QSize size;
    // Lets gtest print a failing parameter as its sequence name and size.
    friend void PrintTo(const ReplayCase& c, std::ostream* os) {
        *os << c.sequence.name << " at " << c.size.width() << "x" << c.size.height();
    }
};

class DamageReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(DamageReplay, EveryFrameEqualsTheWholeFrameAndIsRepainted) {
    const ReplayCase& c = GetParam();
    EditorModel tracked, whole;
    KnobPositions trackedKnobs, wholeKnobs;
    // The model that composes whole frames, used as the reference for every comparison.
    whole.setDamageTracking(false);
    for (EditorModel* m : {&tracked, &whole}) {
        m->surfaceBuffer() = QImage(c.size, QImage::Format_RGB32);
        // Both surfaces start from the same filler colour before the edit opens.
        m->surfaceBuffer().fill(qRgb(1, 2, 3));
        openOn(*m, c.size, brightAt);
    }
    ASSERT_TRUE(samePicture(tracked.surface(), whole.surface())) << "opening frame";
    // The opening frame's repaint is dropped so the first event starts with nothing pending.
    tracked.takeRepaint();

    // A copy of the surface, kept as the state the window last showed.
    QImage shown = tracked.surface().copy();  // what the window shows
    QRegion repainted;
    int step = 0;
    for (const Event& e : c.sequence.events) {
        ++step;
        // Checked for Colour events so that each knob drag in the sequences really changes the
        // colour.
        const Color colourBefore = tracked.color();
        const bool wholeRepaint = apply(tracked, trackedKnobs, e, c.size);
        if (e.kind == Event::Colour)
            ASSERT_NE(tracked.color(), colourBefore) << "the knob drag of event " << step << " picked nothing";
        apply(whole, wholeKnobs, e, c.size);
        // Assigned rather than joined, since the whole surface already covers anything gathered so
        // far; the value carries over noFrame events until the next frame.
        if (wholeRepaint)
            repainted = QRegion(tracked.surface().rect());
        // No frame is composed here; the next frame must account for this event along with its
        // own.
        if (!e.frame)
            continue;
        tracked.composeFrame();
        whole.composeFrame();
        // Adds the damage from this frame to any whole repaint left by undo, redo or a recapture
        // since the last frame.
        repainted |= tracked.takeRepaint();
        ASSERT_TRUE(samePicture(tracked.surface(), whole.surface())) << "after event " << step;
        ASSERT_TRUE(changesRepainted(shown, tracked.surface(), repainted)) << "after event " << step;
        // The new frame becomes what is shown, and the next frame starts with nothing repainted.
        shown = tracked.surface().copy();
        repainted = QRegion();
    }
}

std::vector<ReplayCase> replayCases() {
    std::vector<ReplayCase> cases;
    // Two sizes, the second with odd sides, times the eight sequences give sixteen cases.
    for (const QSize size : {QSize(160, 120), QSize(151, 89)})
        for (const Sequence& s : sequences())
            cases.push_back({s, size});
    return cases;
}

// Names each case after its sequence and size, such as pencil_strokes_151x89.
INSTANTIATE_TEST_SUITE_P(Sequences, DamageReplay, ::testing::ValuesIn(replayCases()), [](const auto& info) {
    return std::string(info.param.sequence.name) + "_" + std::to_string(info.param.size.width()) + "x" +
           std::to_string(info.param.size.height());
});

// --- what tracking saves --------------------------------------------------------

struct DamageFixture : ::testing::Test {
    EditorModel model;
    const QSize size{640, 400};
    // Each test starts on an open edit with no repaint pending.
    void SetUp() override {
        openOn(model, size, brightAt);
        model.takeRepaint();
    }
    // Sums the areas of the region's rectangles, which QRegion keeps disjoint, in 64 bits.
    int64_t area(const QRegion& r) {
        int64_t a = 0;
        for (const QRect& rect : r)
            a += int64_t(rect.width()) * rect.height();
        return a;
    }
};

// Twenty drag steps of 20 by 12 pixels; each frame must repaint less than a tenth of 640 x 400,
// that is 25600 pixels.
TEST_F(DamageFixture, ASelectionDragRepaintsStripsNotTheSurface) {
    model.dragTo(Qt::NoButton, Qt::NoModifier, {100, 80});
    model.composeFrame();
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {100, 80});
    model.composeFrame();
    model.takeRepaint();
    for (int i = 1; i <= 20; ++i) {
        model.dragTo(Qt::LeftButton, Qt::NoModifier, {100 + i * 20, 80 + i * 12});
        model.composeFrame();
        // Old and new lines, the labels and the strips the selection grew by.
        EXPECT_LT(area(model.takeRepaint()), size.width() * size.height() / 10) << "step " << i;
    }
}

// Leaves a finished selection from (100, 80) to (400, 300) and the pointer at (500, 350); the
// hovers below stay outside the selection, and each of their frames must report no repaint at all.
TEST_F(DamageFixture, AFrameThatChangesNothingRepaintsNothing) {
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {100, 80});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {400, 300});
    model.composeFrame();
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, {400, 300});
    model.dragTo(Qt::NoButton, Qt::NoModifier, {500, 350});
    model.composeFrame();
    model.takeRepaint();
    const struct {
        int x, y;
    } outside[] = {{510, 360}, {600, 20}, {30, 390}};
    for (const auto& p : outside) {
        model.dragTo(Qt::NoButton, Qt::NoModifier, {p.x, p.y});
        model.composeFrame();
        EXPECT_TRUE(model.takeRepaint().isEmpty()) << p.x << "," << p.y;
    }
}

// The surface is written to outside composeFrame, so the next frame must repaint the whole surface
// and restore the dimmed capture at (5, 5).
TEST_F(DamageFixture, AnythingElseTouchingTheSurfaceMakesTheNextFrameWhole) {
    model.dragTo(Qt::NoButton, Qt::NoModifier, {300, 200});
    model.composeFrame();
    model.takeRepaint();
    const QRgb scribble = qRgb(7, 7, 7);
    model.surfaceBuffer().setPixel(5, 5, scribble);
    model.dragTo(Qt::NoButton, Qt::NoModifier, {301, 200});
    model.composeFrame();
    EXPECT_EQ(model.takeRepaint(), QRegion(model.surface().rect()));
    EXPECT_EQ(model.surface().pixel(5, 5), dimmedAt(5, 5));
}

TEST(reachBounds, CutToTheSurface) {
    const QSize s(100, 50);
    // The box from (10, 5) to (30, 20) grown by 2 on each side gives (8, 3) to (32, 22).
    EXPECT_EQ(reachBounds({10, 20}, {30, 5}, 2, s), QRect(QPoint(8, 3), QPoint(32, 22)));
    EXPECT_EQ(reachBounds({-10, -20}, {200, 300}, 0, s), QRect(0, 0, 100, 50));
    // A box wholly above and left of the surface stays empty after clipping, even with a reach of
    // 4.
    EXPECT_TRUE(reachBounds({-10, -20}, {-5, -3}, 4, s).isEmpty());
    // A reach of a billion must clip to the surface rather than overflow.
    EXPECT_EQ(reachBounds({99, 49}, {99, 49}, 1000000000, s), QRect(0, 0, 100, 50));
}

}  // namespace
