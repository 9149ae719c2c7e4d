#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <utility>
#include <vector>
#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "tests/unit/editor_tool_drive.h"
#include "editor/EditorSession.h"
#include "editor/Selection.h"
#include "editor/ToolChoice.h"

// The editor state and its history speak to the widgets through signals
// only; these cases watch them the way a connected widget would see them.
namespace {

QImage step(int level) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

using Arrows = std::pair<bool, bool>;  // canUndo, canRedo

std::vector<Arrows> arrowsOf(const QSignalSpy& spy) {
    std::vector<Arrows> shown;
    for (const QList<QVariant>& args : spy)
        shown.emplace_back(args.at(0).toBool(), args.at(1).toBool());
    return shown;
}

// One history operation as the editor performs it: a renderer reads the
// current step before it pushes its drawing.
enum class Op { Capture, Draw, Undo, Redo };

void perform(History& history, Op op) {
    switch (op) {
    case Op::Capture:
        history.clear();
        history.push(step(0));
        break;
    case Op::Draw: {
        QImage next = history.currentCopy();
        next.fill(qRgb(50, 50, 50));
        history.push(next);
        break;
    }
    case Op::Undo: history.back(); break;
    case Op::Redo: history.forward(); break;
    }
}

struct HistoryCase {
    const char* what;
    std::vector<Op> before;  // run before the spy starts listening
    Op op;
    Arrows shown;
};

TEST(HistorySignals, EachPushUndoAndRedoShowsTheArrowsOnce) {
    using enum Op;
    const HistoryCase table[] = {
        {"the capture alone", {}, Capture, {false, false}},
        {"the first drawing", {Capture}, Draw, {true, false}},
        {"undo from three drawings", {Capture, Draw, Draw, Draw}, Undo, {true, true}},
        // Position one already hides the undo arrow, though undo still works.
        {"undo to the first drawing", {Capture, Draw, Draw}, Undo, {false, true}},
        {"undo at position one", {Capture, Draw, Draw, Undo}, Undo, {false, true}},
        {"undo at the capture", {Capture}, Undo, {false, false}},
        {"redo back to the newest", {Capture, Draw, Draw, Undo}, Redo, {true, false}},
        {"redo with nothing ahead rereads the flags", {Capture, Draw}, Redo, {false, false}},
        // The read before the push saw a step ahead; the push keeps that.
        {"a drawing after an undo keeps the redo arrow", {Capture, Draw, Draw, Undo}, Draw, {true, true}},
        // clear() keeps the flags; the new capture shows them as they stood.
        {"a new capture after an undo", {Capture, Draw, Draw, Draw, Undo}, Capture, {true, true}},
    };
    for (const HistoryCase& c : table) {
        SCOPED_TRACE(c.what);
        History history;
        for (Op op : c.before)
            perform(history, op);
        QSignalSpy spy(&history, &History::historyChanged);
        perform(history, c.op);
        EXPECT_EQ(arrowsOf(spy), std::vector<Arrows>{c.shown});
    }
}

TEST(HistorySignals, ReadingAndClearingShowNothing) {
    History history;
    perform(history, Op::Capture);
    perform(history, Op::Draw);
    QSignalSpy spy(&history, &History::historyChanged);
    history.current();
    history.currentCopy();
    history.clear();
    EXPECT_EQ(spy.count(), 0);
    // The flags the reads left are what the next update shows.
    history.updateButtons();
    EXPECT_EQ(arrowsOf(spy), (std::vector<Arrows>{{false, false}}));
}

TEST(HistorySignals, TheStateCarriesItsHistorysSignal) {
    EditorSession session;
    QSignalSpy spy(&session.history, &History::historyChanged);
    session.history.push(step(0));
    session.history.push(step(1));
    session.history.back();
    EXPECT_EQ(arrowsOf(spy), (std::vector<Arrows>{{false, false}, {true, false}, {false, true}}));
}

struct SessionFixture : ::testing::Test {
    EditorSession session;
    KnobPositions knobs;
    void SetUp() override { session.history.push(step(10)); }
};

struct ToolChoiceCase {
    Tool tool;
    int saves;
};

TEST_F(SessionFixture, SaveIsRequestedOncePerToolChoice) {
    const ToolChoiceCase table[] = {
        {Tool::None, 0},   {Tool::Text, 1},     {Tool::Pencil, 1}, {Tool::Arrow, 1}, {Tool::Line, 1},
        {Tool::Ellipse, 1}, {Tool::Rectangle, 1},   {Tool::Scissors, 1},
        {toolFromCode(42), 1},  // a code read from the settings that has no button
    };
    for (const ToolChoiceCase& c : table) {
        QSignalSpy spy(&session, &EditorSession::saveSettingsRequested);
        setTool(session, c.tool);
        EXPECT_EQ(spy.count(), c.saves) << "tool " << c.tool;
        // The same choice again asks again.
        setTool(session, c.tool);
        EXPECT_EQ(spy.count(), 2 * c.saves) << "tool " << c.tool << " again";
    }
}

TEST_F(SessionFixture, SaveRequestFindsTheToolAlreadyInForce) {
    std::vector<std::pair<Tool, Tool>> atSave;  // current, previous
    QObject::connect(&session, &EditorSession::saveSettingsRequested,
                     [&] { atSave.emplace_back(session.tools.currentTool, session.tools.prevTool); });
    setTool(session, Tool::Ellipse);
    setTool(session, Tool::None);
    setTool(session, Tool::Pencil);
    EXPECT_EQ(atSave, (std::vector<std::pair<Tool, Tool>>{{Tool::Ellipse, Tool::Ellipse}, {Tool::Pencil, Tool::Pencil}}));
}

TEST_F(SessionFixture, PressedIndicatorFollowsTheToolChoice) {
    QSignalSpy spy(&session, &EditorSession::pressedIndicatorChanged);
    setTool(session, Tool::Arrow);
    setTool(session, Tool::None);
    setTool(session, toolFromCode(42));
    ASSERT_EQ(spy.count(), 3);
    const std::vector<std::pair<bool, int>> expected = {{true, 123}, {false, -1}, {true, -1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(spy.at(i).at(0).toBool(), expected[size_t(i)].first) << i;
        EXPECT_EQ(spy.at(i).at(1).toInt(), expected[size_t(i)].second) << i;
    }
}

// The hover rule puts the remembered tool in force inside the selection and
// selection mode outside it, announcing each choice once, with the tool
// already in force when the signal arrives.
TEST_F(SessionFixture, HoverRuleAnnouncesEachToolChange) {
    session.tools.prevTool = Tool::Ellipse;
    session.selStart = {10, 10};
    session.selEnd = {100, 80};
    std::vector<std::pair<Tool, Tool>> seen;  // signalled, in force
    QObject::connect(&session, &EditorSession::toolChanged,
                     [&](Tool tool) { seen.emplace_back(tool, session.tools.currentTool); });
    const struct {
        int x, y;
    } path[] = {{50, 40}, {200, 40}, {99, 79}, {100, 79}, {10, 10}};
    for (const auto& p : path) {
        session.pointerX = p.x;
        session.pointerY = p.y;
        applyHoverRule(session);
    }
    const std::vector<std::pair<Tool, Tool>> expected = {{Tool::Ellipse, Tool::Ellipse},
                                                         {Tool::None, Tool::None},
                                                         {Tool::Ellipse, Tool::Ellipse},
                                                         {Tool::None, Tool::None},  // the right edge is outside
                                                         {Tool::Ellipse, Tool::Ellipse}};
    EXPECT_EQ(seen, expected);
}

struct ColorCase {
    const char* what;
    int32_t paletteX;  // a click on the colour strip at this x
    std::vector<Color> announced;
};

TEST_F(SessionFixture, ToolColorChangedCarriesTheNewColour) {
    const ColorCase table[] = {
        {"the design's green", 97, {0x00E93A}},
        {"the white end", 1, {0xFFFFFF}},
        {"past the black end nothing is picked", 300, {}},
    };
    for (const ColorCase& c : table) {
        SCOPED_TRACE(c.what);
        session.setColor(0x123456);
        QSignalSpy spy(&session, &EditorSession::toolColorChanged);
        QSignalSpy saves(&session, &EditorSession::saveSettingsRequested);
        pickFromColorStrip(knobs, session, c.paletteX);
        std::vector<Color> announced;
        for (const QList<QVariant>& args : spy)
            announced.push_back(args.at(0).value<Color>());
        EXPECT_EQ(announced, c.announced);
        // The signal is sent with the state already holding the colour.
        if (!announced.empty())
            EXPECT_EQ(session.color(), announced.back());
        EXPECT_EQ(saves.count(), 0) << "a click picks; only a release of a knob saves";
    }
}

TEST_F(SessionFixture, KnobReleasesRequestOneSaveEach) {
    QSignalSpy saves(&session, &EditorSession::saveSettingsRequested);
    QSignalSpy colors(&session, &EditorSession::toolColorChanged);
    dropColorKnob(knobs, session);
    EXPECT_EQ(saves.count(), 1);
    dropWidthKnob(knobs, session);
    EXPECT_EQ(saves.count(), 2);
    EXPECT_EQ(colors.count(), 0);
}

}  // namespace
