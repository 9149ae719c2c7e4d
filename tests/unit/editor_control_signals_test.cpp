/*
 * Sends synthetic mouse, enter and leave events straight to PictureControl instances and checks
 * which signals come out, in what order and with what payload, first for a bare control and then
 * for the controls inside ToolsPanel and TextPanel. WatchedControl connects every PictureControl
 * signal to a lambda that appends a Seen record, so a whole case's output can be compared as one
 * vector. The panel tests connect to changed() and take a snapshot of the visible state each time
 * it fires. After the act, each snapshot must equal the final state, which shows the panel had
 * finished its work before announcing it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "editor/EditorModel.h"
#include "editor/PictureControl.h"
#include "editor/TextPanel.h"
#include "editor/ToolbarKnobs.h"
#include "editor/ToolsPanel.h"

namespace {

// Straight to the control, in its own coordinates: these tests are about
// what a control makes of an event, not about which control gets it.
bool sendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The local and window positions are both `at`, and the global one is mapped from the control,
    // so all three agree on one point of the control.
    QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(to->mapToGlobal(at)), button, held, modifiers);
    QCoreApplication::sendEvent(to, &event);
    // A Qt event starts out accepted and a handler that does not want it calls ignore(), so false
    // here means the control let the event go on to its parent.
    return event.isAccepted();
}

// One signal as a control's listener saw it.
struct Seen {
    // The signal's name; the pointer fields below keep their zero defaults for the plain signals.
    std::string signal;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    int x = 0, y = 0;
    // The defaulted equality compares every field, so a plain signal's record only matches one
    // whose buttons, modifiers and coordinates are all zero.
    bool operator==(const Seen&) const = default;
};

// Lets gtest print both vectors readably when an EXPECT_EQ on Seen lists fails.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.signal << "(" << s.buttons.toInt() << ", " << s.modifiers.toInt() << ", " << s.x << ", " << s.y << ")";
}

// A 40 x 20 control with every signal written down in the order it came.
struct WatchedControl {
    // Declared before control so it already exists when control's initializer takes its address;
    // destroying it also deletes the child control.
    QWidget parent;
    // Placed at (10, 10) in the parent, which is why an enter event at local (1, 1) carries the
    // window position (11, 11).
    PictureControl* control = new PictureControl(QStringLiteral("probe"), QRect(10, 10, 40, 20), &parent);
    std::vector<Seen> seen;

    WatchedControl() {
        control->setMouseTracking(true);  // as over the editor surface, so hovering is seen too
        // Builds a slot for a signal with pointer data, recording the name it was made with.
        const auto pointer = [this](const char* name) {
            return [this, name](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
                seen.push_back({name, b, m, x, y});
            };
        };
        // Builds a slot for a signal without arguments; only the name is recorded.
        const auto plain = [this](const char* name) { return [this, name] { seen.push_back({name}); }; };
        QObject::connect(control, &PictureControl::pressed, pointer("pressed"));
        QObject::connect(control, &PictureControl::moved, pointer("moved"));
        QObject::connect(control, &PictureControl::released, pointer("released"));
        QObject::connect(control, &PictureControl::clicked, plain("clicked"));
        QObject::connect(control, &PictureControl::entered, plain("entered"));
        QObject::connect(control, &PictureControl::left, plain("left"));
    }
};

struct PointerCase {
    const char* what;
    QEvent::Type type;
    QPoint at;
    Qt::MouseButton button;
    Qt::MouseButtons held;  // as Qt reports them: after a press, before a release
    Qt::KeyboardModifiers modifiers;
    std::vector<Seen> expected;
};

TEST(PictureControlSignals, PointerEventsCarryTheButtonsTheModifiersAndThePlaceOnTheControl) {
    constexpr auto press = QEvent::MouseButtonPress;
    constexpr auto move = QEvent::MouseMove;
    constexpr auto release = QEvent::MouseButtonRelease;
    // The expectations show the rule: pressed and released report the held buttons plus the
    // event's own button, so a left release with the right held reports both; moved reports only
    // the held buttons. Clicked follows released only for a left release inside 0..39 by 0..19;
    // (40, 6) is one column past the right edge, so it gets none.
    const PointerCase table[] = {
        {"left press", press, {5, 6}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, {{"pressed", Qt::LeftButton, Qt::NoModifier, 5, 6}}},
        {"right press with shift", press, {0, 0}, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier,
         {{"pressed", Qt::RightButton, Qt::ShiftModifier, 0, 0}}},
        {"left press while the middle is held", press, {39, 19}, Qt::LeftButton, Qt::LeftButton | Qt::MiddleButton,
         Qt::NoModifier, {{"pressed", Qt::LeftButton | Qt::MiddleButton, Qt::NoModifier, 39, 19}}},
        {"a press whose button Qt leaves out of the held ones still counts it", press, {3, 3}, Qt::LeftButton,
         Qt::NoButton, Qt::AltModifier, {{"pressed", Qt::LeftButton, Qt::AltModifier, 3, 3}}},
        {"drag with ctrl", move, {-4, 25}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier,
         {{"moved", Qt::LeftButton, Qt::ControlModifier, -4, 25}}},
        {"hover", move, {7, 8}, Qt::NoButton, Qt::NoButton, Qt::NoModifier, {{"moved", Qt::NoButton, Qt::NoModifier, 7, 8}}},
        {"left release inside: released, then clicked", release, {5, 6}, Qt::LeftButton, Qt::NoButton,
         Qt::NoModifier, {{"released", Qt::LeftButton, Qt::NoModifier, 5, 6}, {"clicked"}}},
        {"left release on the last pixel", release, {39, 19}, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier,
         {{"released", Qt::LeftButton, Qt::ShiftModifier, 39, 19}, {"clicked"}}},
        {"left release while the right is held", release, {0, 0}, Qt::LeftButton, Qt::RightButton, Qt::NoModifier,
         {{"released", Qt::LeftButton | Qt::RightButton, Qt::NoModifier, 0, 0}, {"clicked"}}},
        {"left release just right of the control", release, {40, 6}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
         {{"released", Qt::LeftButton, Qt::NoModifier, 40, 6}}},
        {"left release just below", release, {5, 20}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
         {{"released", Qt::LeftButton, Qt::NoModifier, 5, 20}}},
        {"left release above and left", release, {-1, -1}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
         {{"released", Qt::LeftButton, Qt::NoModifier, -1, -1}}},
        {"right release inside is no click", release, {5, 6}, Qt::RightButton, Qt::NoButton, Qt::NoModifier,
         {{"released", Qt::RightButton, Qt::NoModifier, 5, 6}}},
        {"middle release inside is no click", release, {5, 6}, Qt::MiddleButton, Qt::NoButton, Qt::NoModifier,
         {{"released", Qt::MiddleButton, Qt::NoModifier, 5, 6}}},
    };
    // Each case builds its own WatchedControl, so no signal from an earlier case can show up in
    // this one's vector.
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        WatchedControl w;
        // Every case, including hovers and releases off the control, expects the control to keep
        // the event.
        EXPECT_TRUE(sendMouse(w.control, c.type, c.at, c.button, c.held, c.modifiers)) << "the control takes it";
        EXPECT_EQ(w.seen, c.expected);
    }
}

TEST(PictureControlSignals, EnterAndLeave) {
    WatchedControl w;
    // The window position is the local (1, 1) plus the control's offset of (10, 10).
    QEnterEvent enter(QPointF(1, 1), QPointF(11, 11), QPointF(w.control->mapToGlobal(QPoint(1, 1))));
    QCoreApplication::sendEvent(w.control, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w.control, &leave);
    EXPECT_EQ(w.seen, (std::vector<Seen>{{"entered"}, {"left"}}));
}

// The toolbar's frame over the tool in force listens to nothing and must
// still swallow the press, or it would reach the panel behind it.
TEST(PictureControlSignals, AControlNobodyListensToStillTakesThePointer) {
    QWidget parent;
    // Nothing is connected to this control; the parent owns it and deletes it.
    auto* control = new PictureControl(QStringLiteral("deaf"), QRect(0, 0, 10, 10), &parent);
    EXPECT_TRUE(sendMouse(control, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton));
    EXPECT_TRUE(sendMouse(control, QEvent::MouseMove, {3, 2}, Qt::NoButton, Qt::LeftButton));
    EXPECT_TRUE(sendMouse(control, QEvent::MouseButtonRelease, {3, 2}, Qt::LeftButton, Qt::NoButton));
}

// --- the toolbar ---------------------------------------------------------------

// What the main window would find when changed() reaches it: the next frame
// is composed from this, so it must already be the new state.
struct ToolbarView {
    // Where the colour and width knobs stand, both as recorded in the toolbar's state and as the x
    // of their images, together with the model's stroke width.
    int32_t colorLeft, colorX, volumeLeft, volumeX, width;
    bool operator==(const ToolbarView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ToolbarView& v) {
    return out << "colour " << v.colorLeft << "@" << v.colorX << ", width knob " << v.volumeLeft << "@" << v.volumeX
               << ", width " << v.width;
}

struct ToolbarChangeCase {
    const char* what;
    const char* control;
    QPoint press, release;  // in the control's pixels
    // How many times changed() must fire for this gesture.
    int changes;
    // How many times the model must ask for its settings to be saved.
    int saves;
};

TEST(ToolsPanelSignals, ChangedComesOnceTheKnobsStandWhereTheStateHasThem) {
    // Per the table, only the colour strip click and the width knob drag ask for a frame, while
    // both knob drags request a save.
    const ToolbarChangeCase table[] = {
        {"a click on the colour strip", "colorStrip", {40, 7}, {40, 7}, 1, 0},
        {"a drag of the width knob", "widthKnob", {4, 7}, {20, 7}, 1, 1},
        {"a drag of the colour knob saves but asks for no frame", "colorKnob", {4, 7}, {30, 7}, 0, 1},
        {"a drag of the panel", "toolbarBackground", {250, 4}, {260, 9}, 0, 0},
        {"a click on a tool button", "textButton", {5, 5}, {5, 5}, 0, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        EditorModel model;
        int saves = 0;
        QObject::connect(&model, &EditorModel::saveSettingsRequested, [&saves] { ++saves; });
        ToolsPanel panel(model, nullptr, 1);
        // Called before changed() is connected, so anything it emits is not counted against the
        // case.
        panel.sync();
        // Reads the knob state, the image positions and the model width as they are at the moment
        // of the call.
        const auto view = [&] {
            return ToolbarView{panel.knobs.colorLeft, panel.colorImg->x(), panel.knobs.widthLeft, panel.widthImg->x(),
                               model.width()};
        };
        std::vector<ToolbarView> atChange;
        QObject::connect(&panel, &ToolsPanel::changed, [&] { atChange.push_back(view()); });
        auto* control = panel.findChild<PictureControl*>(QLatin1String(c.control));
        ASSERT_NE(control, nullptr);
        // The move between press and release carries the held left button, so it is a drag; for a
        // click it stays at the press point.
        sendMouse(control, QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        sendMouse(control, QEvent::MouseMove, c.release, Qt::NoButton, Qt::LeftButton);
        sendMouse(control, QEvent::MouseButtonRelease, c.release, Qt::LeftButton, Qt::NoButton);
        // ASSERT leaves the whole test, so the remaining cases do not run once a count is wrong.
        ASSERT_EQ(int(atChange.size()), c.changes);
        // Each snapshot taken during changed() must already match the state left after the
        // release.
        for (const auto& v : atChange)
            EXPECT_EQ(v, view());
        EXPECT_EQ(saves, c.saves);
    }
}

struct ToolbarClickCase {
    const char* control;
    std::vector<std::string> expected;
};

TEST(ToolsPanelSignals, EachButtonsClickReachesItsOwnSignal) {
    // Turns a tool into the one string its toolButtonClicked handler would record, such as "tool "
    // followed by toolCode(t).
    const auto tool = [](Tool t) { return std::vector<std::string>{"tool " + std::to_string(toolCode(t))}; };
    // An empty expectation means the control emits none of the four watched signals.
    const ToolbarClickCase table[] = {
        {"uploadButton", {"upload"}},       {"undoArrow", {"back"}},           {"redoArrow", {"forward"}},
        {"arrowButton", tool(Tool::Arrow)},   {"rectangleButton", tool(Tool::Rectangle)}, {"pencilButton", tool(Tool::Pencil)},
        {"lineButton", tool(Tool::Line)},     {"ellipseButton", tool(Tool::Ellipse)}, {"textButton", tool(Tool::Text)},
        {"pressedFrame", {}},              {"hoverBar", {}},                {"scissorsButton", {}},
        {"toolbarBackground", {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.control);
        EditorModel model;
        ToolsPanel panel(model, nullptr, 1);
        std::vector<std::string> seen;
        QObject::connect(&panel, &ToolsPanel::uploadClicked, [&] { seen.push_back("upload"); });
        QObject::connect(&panel, &ToolsPanel::backClicked, [&] { seen.push_back("back"); });
        QObject::connect(&panel, &ToolsPanel::forwardClicked, [&] { seen.push_back("forward"); });
        QObject::connect(&panel, &ToolsPanel::toolButtonClicked,
                         [&](Tool tool) { seen.push_back("tool " + std::to_string(toolCode(tool))); });
        auto* control = panel.findChild<PictureControl*>(QLatin1String(c.control));
        ASSERT_NE(control, nullptr);
        // A left press and release at (2, 2) of the named control with no move in between.
        sendMouse(control, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(control, QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(seen, c.expected);
        // A right click is no click.
        seen.clear();
        sendMouse(control, QEvent::MouseButtonPress, {2, 2}, Qt::RightButton, Qt::RightButton);
        sendMouse(control, QEvent::MouseButtonRelease, {2, 2}, Qt::RightButton, Qt::NoButton);
        EXPECT_TRUE(seen.empty());
    }
}

// --- the text panel --------------------------------------------------------------

struct TextPanelView {
    // isVisible() is false while any ancestor is hidden, which is why each case shows the window
    // first.
    bool visible;
    QPoint pos;
    QSize size;
    // The model's undo step count, so a committed text shows up as one more step.
    size_t steps;
    bool operator==(const TextPanelView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TextPanelView& v) {
    return out << (v.visible ? "shown" : "hidden") << " at " << v.pos.x() << "," << v.pos.y() << " size "
               << v.size.width() << "x" << v.size.height() << ", " << v.steps << " steps";
}

struct TextChangeCase {
    const char* what;
    // What the case does to a freshly opened panel.
    std::function<void(TextPanel&)> act;
    // How many times changed() must fire during the act.
    int changes;
};

TEST(TextPanelSignals, ChangedComesAfterThePanelHasDoneItsWork) {
    // Builds an act that sends one move to the named handle child, with the given buttons held;
    // without the left button held it counts as a hover.
    const auto handleMove = [](const char* handle, QPoint to, Qt::MouseButtons held) {
        return [=](TextPanel& p) {
            auto* h = p.findChild<PictureControl*>(QLatin1String(handle));
            ASSERT_NE(h, nullptr);
            sendMouse(h, QEvent::MouseMove, to, Qt::NoButton, held);
        };
    };
    // Per the table, a move on either handle asks for a frame only while the left button is held;
    // the right button counts as no drag.
    const TextChangeCase table[] = {
        {"open elsewhere",
         [](TextPanel& p) {
             p.memo->clear();
             p.open(200, 150);
         },
         1},
        {"commit the text", [](TextPanel& p) { p.commitText(); }, 1},
        {"dismiss", [](TextPanel& p) { p.dismiss(); }, 1},
        {"drag the panel", handleMove("dragHandle", {40, 30}, Qt::LeftButton), 1},
        {"hover over the drag handle", handleMove("dragHandle", {40, 30}, Qt::NoButton), 0},
        {"resize the memo", handleMove("resizeHandle", {30, 20}, Qt::LeftButton), 1},
        {"hover over the resize handle", handleMove("resizeHandle", {30, 20}, Qt::RightButton), 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(800, 600);
        EditorModel model;
        QImage capture(800, 600, QImage::Format_RGB32);
        capture.fill(Qt::darkBlue);
        // One step of the dark blue picture is in history before the panel opens, so the commit
        // case can be seen as a rise in the step count.
        model.addStep(capture);
        auto* panel = new TextPanel(model, &window);
        window.show();
        panel->open(100, 80);
        // Text typed into the memo, so committing has something to add as a step.
        panel->memo->setPlainText(QStringLiteral("words"));
        const auto view = [&] {
            return TextPanelView{panel->isVisible(), panel->pos(), panel->size(), model.history().stepCount()};
        };
        // Snapshot before the act, which a case that fires changed() must differ from.
        const TextPanelView before = view();
        std::vector<TextPanelView> atChange;
        // Only for the act: the panel closes once more as the window goes.
        const auto watch = QObject::connect(panel, &TextPanel::changed, [&] { atChange.push_back(view()); });
        c.act(*panel);
        QObject::disconnect(watch);
        ASSERT_EQ(int(atChange.size()), c.changes);
        // A changed() that alters nothing visible would pass the equality loop below, so this
        // check makes each such case prove it moved something.
        if (c.changes)
            EXPECT_NE(view(), before) << "the case changes something the frame shows";
        // Every snapshot taken during changed() must equal the state after the act, so the signal
        // came only after the panel's work was done.
        for (const auto& v : atChange)
            EXPECT_EQ(v, view());
    }
}

}  // namespace
