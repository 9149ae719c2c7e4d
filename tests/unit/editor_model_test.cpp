#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "editor/EditorModel.h"
#include "editor/ToolbarKnobs.h"

// The editor model and its history speak to the widgets through signals
// only; these cases watch them the way a connected widget would see them.
namespace {

QImage step(int level, QSize size = QSize(8, 6)) {
    QImage image(size, QImage::Format_RGB32);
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

std::vector<int> toolsOf(const QSignalSpy& spy) {
    std::vector<int> tools;
    for (const QList<QVariant>& args : spy)
        tools.push_back(toolCode(args.at(0).value<Tool>()));
    return tools;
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
    EditorModel model;
    QSignalSpy spy(&model, &EditorModel::historyChanged);
    // The edit's first step is the capture.
    model.captureBuffer() = step(0);
    model.startEdit(QRect(0, 0, 8, 6));
    model.addStep(step(1));
    model.undo();
    EXPECT_EQ(arrowsOf(spy), (std::vector<Arrows>{{false, false}, {true, false}, {false, true}}));
}

struct ModelFixture : ::testing::Test {
    static constexpr int width = 160;
    static constexpr int height = 120;
    EditorModel model;
    KnobPositions knobs;
    void SetUp() override {
        model.captureBuffer() = step(10, QSize(width, height));
        model.startEdit(QRect(0, 0, width, height));
    }
    void Drag(PixelPoint from, PixelPoint to) {
        model.pressAt(Qt::LeftButton, Qt::NoModifier, from);
        model.dragTo(Qt::LeftButton, Qt::NoModifier, to);
        model.releaseAt(Qt::LeftButton, Qt::NoModifier, to);
    }
    void hoverAt(PixelPoint at) { model.dragTo(Qt::NoButton, Qt::NoModifier, at); }
};

// A drag of the selection is under way while these choices are made, so
// the hover rule leaves them alone and each choice is seen by itself.
struct ToolChoiceFixture : ModelFixture {
    void SetUp() override {
        ModelFixture::SetUp();
        model.pressAt(Qt::LeftButton, Qt::NoModifier, {5, 5});
        model.dragTo(Qt::LeftButton, Qt::NoModifier, {6, 6});
    }
};

struct ToolChoiceCase {
    Tool tool;
    int saves;
};

TEST_F(ToolChoiceFixture, SaveIsRequestedOncePerToolChoice) {
    const ToolChoiceCase table[] = {
        {Tool::None, 0},   {Tool::Text, 1},     {Tool::Pencil, 1}, {Tool::Arrow, 1}, {Tool::Line, 1},
        {Tool::Ellipse, 1}, {Tool::Rectangle, 1},   {Tool::Scissors, 1},
        {toolFromCode(42), 1},  // a code read from the settings that has no button
    };
    for (const ToolChoiceCase& c : table) {
        QSignalSpy spy(&model, &EditorModel::saveSettingsRequested);
        model.chooseTool(c.tool);
        EXPECT_EQ(spy.count(), c.saves) << "tool " << toolCode(c.tool);
        // The same choice again asks again.
        model.chooseTool(c.tool);
        EXPECT_EQ(spy.count(), 2 * c.saves) << "tool " << toolCode(c.tool) << " again";
    }
}

TEST_F(ToolChoiceFixture, SaveRequestFindsTheToolAlreadyInForce) {
    std::vector<std::pair<Tool, Tool>> atSave;  // current, last picked
    QObject::connect(&model, &EditorModel::saveSettingsRequested,
                     [&] { atSave.emplace_back(model.currentTool(), model.lastPickedTool()); });
    model.chooseTool(Tool::Ellipse);
    model.chooseTool(Tool::None);
    model.chooseTool(Tool::Pencil);
    EXPECT_EQ(atSave, (std::vector<std::pair<Tool, Tool>>{{Tool::Ellipse, Tool::Ellipse}, {Tool::Pencil, Tool::Pencil}}));
}

TEST_F(ToolChoiceFixture, PressedIndicatorFollowsTheToolChoice) {
    QSignalSpy spy(&model, &EditorModel::pressedIndicatorChanged);
    model.chooseTool(Tool::Arrow);
    model.chooseTool(Tool::None);
    model.chooseTool(toolFromCode(42));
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
TEST_F(ModelFixture, HoverRuleAnnouncesEachToolChange) {
    model.restoreLastPickedTool(Tool::Ellipse);
    Drag({10, 10}, {100, 80});
    std::vector<std::pair<Tool, Tool>> seen;  // signalled, in force
    QObject::connect(&model, &EditorModel::toolChanged,
                     [&](Tool tool) { seen.emplace_back(tool, model.currentTool()); });
    const struct {
        int x, y;
    } path[] = {{50, 40}, {200, 40}, {99, 79}, {100, 79}, {10, 10}};
    for (const auto& p : path)
        hoverAt({p.x, p.y});
    const std::vector<std::pair<Tool, Tool>> expected = {{Tool::Ellipse, Tool::Ellipse},
                                                         {Tool::None, Tool::None},
                                                         {Tool::Ellipse, Tool::Ellipse},
                                                         {Tool::None, Tool::None},  // the right edge is outside
                                                         {Tool::Ellipse, Tool::Ellipse}};
    EXPECT_EQ(seen, expected);
}

// --- the hover rule runs on pointer moves and tool choices, not in frames ---

// What a frame must leave as it found it.
struct ModelState {
    Tool current, lastPicked;
    PixelPoint selStart, selEnd, press, release, last, pointer;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    QPoint toolbar;
    size_t steps;
    int32_t position;
    Color color;
    int32_t width;
    bool operator==(const ModelState&) const = default;

    static ModelState of(const EditorModel& m) {
        return {m.currentTool(),  m.lastPickedTool(), m.selectionStart(),   m.selectionEnd(),
                m.pressPoint(),   m.releasePoint(),   m.lastPoint(),        m.pointer(),
                m.buttons(),      m.modifiers(),      m.toolbarPos(),       m.history().stepCount(),
                m.history().position(), m.color(),    m.width()};
    }
};

constexpr PixelPoint inside{60, 50};
constexpr PixelPoint outside{140, 100};

struct StillCase {
    const char* what;
    std::function<void(EditorModel&)> arrange;
};

TEST_F(ModelFixture, ComposingFramesChangesNoStateAndAsksForNoSave) {
    const StillCase table[] = {
        // A frame used to put selection mode in force again, announcing it.
        {"the arrow chosen with the pointer outside",
         [](EditorModel& m) {
             m.dragTo(Qt::NoButton, Qt::NoModifier, outside);
             m.chooseTool(Tool::Arrow);
         }},
        {"the arrow chosen inside, then the pointer gone outside",
         [](EditorModel& m) {
             m.dragTo(Qt::NoButton, Qt::NoModifier, inside);
             m.chooseTool(Tool::Arrow);
             m.dragTo(Qt::NoButton, Qt::NoModifier, outside);
         }},
        // A frame used to bring the restored tool in and ask for a save.
        {"the arrow restored from the settings with the pointer resting inside",
         [](EditorModel& m) {
             m.dragTo(Qt::NoButton, Qt::NoModifier, inside);
             m.restoreLastPickedTool(Tool::Arrow);
         }},
        {"the arrow chosen inside",
         [](EditorModel& m) {
             m.dragTo(Qt::NoButton, Qt::NoModifier, inside);
             m.chooseTool(Tool::Arrow);
         }},
    };
    for (const StillCase& c : table) {
        SCOPED_TRACE(c.what);
        EditorModel m;
        m.captureBuffer() = step(10, QSize(width, height));
        m.startEdit(QRect(0, 0, width, height));
        m.pressAt(Qt::LeftButton, Qt::NoModifier, {20, 20});
        m.dragTo(Qt::LeftButton, Qt::NoModifier, {120, 90});
        m.releaseAt(Qt::LeftButton, Qt::NoModifier, {120, 90});
        c.arrange(m);
        const ModelState before = ModelState::of(m);
        QSignalSpy saves(&m, &EditorModel::saveSettingsRequested);
        QSignalSpy tools(&m, &EditorModel::toolChanged);
        QSignalSpy indicator(&m, &EditorModel::pressedIndicatorChanged);
        for (int frame = 0; frame < 3; ++frame)
            m.composeFrame();
        EXPECT_EQ(saves.count(), 0);
        EXPECT_EQ(toolsOf(tools), std::vector<int>{});
        EXPECT_EQ(indicator.count(), 0);
        EXPECT_EQ(toolCode(m.currentTool()), toolCode(before.current));
        EXPECT_TRUE(ModelState::of(m) == before);
    }
}

TEST_F(ModelFixture, HoverRuleFollowsPointerMovesWithoutAFrame) {
    Drag({20, 20}, {120, 90});
    hoverAt(outside);
    model.restoreLastPickedTool(Tool::Arrow);
    QSignalSpy saves(&model, &EditorModel::saveSettingsRequested);
    QSignalSpy tools(&model, &EditorModel::toolChanged);
    QSignalSpy frames(&model, &EditorModel::textPanelRepaintRequested);

    hoverAt(inside);
    EXPECT_EQ(model.currentTool(), Tool::Arrow);
    EXPECT_EQ(saves.count(), 1);
    hoverAt({inside.x + 10, inside.y + 5});  // still inside: no new entry
    EXPECT_EQ(saves.count(), 1);
    hoverAt(outside);
    EXPECT_EQ(model.currentTool(), Tool::None);
    EXPECT_EQ(model.lastPickedTool(), Tool::Arrow);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(toolsOf(tools), (std::vector<int>{toolCode(Tool::Arrow), toolCode(Tool::None)}));
    EXPECT_EQ(frames.count(), 0) << "no frame was composed";
}

TEST_F(ModelFixture, ToolChosenOutsideTheSelectionDropsBackAtOnce) {
    Drag({20, 20}, {120, 90});
    for (Tool tool : {Tool::Text, Tool::Pencil, Tool::Arrow, Tool::Line, Tool::Ellipse, Tool::Rectangle,
                      Tool::Scissors, toolFromCode(42)}) {
        SCOPED_TRACE(toolCode(tool));
        hoverAt(outside);
        QSignalSpy saves(&model, &EditorModel::saveSettingsRequested);
        QSignalSpy tools(&model, &EditorModel::toolChanged);
        QSignalSpy indicator(&model, &EditorModel::pressedIndicatorChanged);
        QSignalSpy frames(&model, &EditorModel::textPanelRepaintRequested);
        model.chooseTool(tool);
        EXPECT_EQ(toolCode(model.currentTool()), toolCode(Tool::None));
        EXPECT_EQ(toolCode(model.lastPickedTool()), toolCode(tool));
        EXPECT_EQ(toolsOf(tools), (std::vector<int>{toolCode(tool), toolCode(Tool::None)}));
        EXPECT_EQ(saves.count(), 1) << "the choice is kept as the last picked tool";
        ASSERT_GE(indicator.count(), 1);
        EXPECT_FALSE(indicator.last().at(0).toBool());
        EXPECT_EQ(frames.count(), 0) << "no frame was composed";
        // The chosen tool waits for the pointer.
        hoverAt(inside);
        EXPECT_EQ(toolCode(model.currentTool()), toolCode(tool));
    }
}

// Ctrl+A: the whole monitor is the selection, the frames show all of it
// bright, and the pointer, wherever it stands, is inside it.
TEST_F(ModelFixture, SelectAllTakesTheWholeMonitor) {
    QImage capture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            capture.setPixel(x, y, qRgb(x, y, 200));
    model.captureBuffer() = capture;
    model.startEdit(QRect(0, 0, width, height));
    model.restoreLastPickedTool(Tool::Rectangle);
    hoverAt({-50, 400});  // off the monitor, before the selection exists
    ASSERT_EQ(model.currentTool(), Tool::None);

    QSignalSpy saves(&model, &EditorModel::saveSettingsRequested);
    model.selectAll();
    EXPECT_EQ(model.selection(), (PixelRect{0, 0, width, height}));
    EXPECT_EQ(model.currentTool(), Tool::None) << "a pointer off the monitor is not inside";

    hoverAt({3, 4});
    EXPECT_EQ(model.currentTool(), Tool::Rectangle);
    EXPECT_EQ(saves.count(), 1);

    // The selection view, not the guide view, and every pixel bright.
    model.composeFrame();
    const QImage surface = model.surface().convertToFormat(QImage::Format_RGB32);
    for (const QPoint p : {QPoint(1, 1), QPoint(width - 2, 1), QPoint(width / 2, height / 2),
                           QPoint(width - 2, height - 2)})
        EXPECT_EQ(surface.pixel(p), capture.pixel(p)) << p.x() << "," << p.y();

    // The toolbar stays on the monitor.
    const QRect toolbar(model.toolbarPos(), model.toolbarSize());
    EXPECT_GE(toolbar.left(), 0);
    EXPECT_GE(toolbar.top(), 0);
    EXPECT_LE(toolbar.bottom(), height - 1);
}

struct ColorCase {
    const char* what;
    int32_t paletteX;  // a click on the colour strip at this x
    std::vector<Color> announced;
};

TEST_F(ModelFixture, ToolColorChangedCarriesTheNewColour) {
    const ColorCase table[] = {
        {"the design's green", 97, {0x00E93A}},
        {"the white end", 1, {0xFFFFFF}},
        {"past the black end nothing is picked", 300, {}},
    };
    for (const ColorCase& c : table) {
        SCOPED_TRACE(c.what);
        model.setColor(0x123456);
        QSignalSpy spy(&model, &EditorModel::toolColorChanged);
        QSignalSpy saves(&model, &EditorModel::saveSettingsRequested);
        pickFromColorStrip(knobs, model, c.paletteX);
        std::vector<Color> announced;
        for (const QList<QVariant>& args : spy)
            announced.push_back(args.at(0).value<Color>());
        EXPECT_EQ(announced, c.announced);
        // The signal is sent with the model already holding the colour.
        if (!announced.empty())
            EXPECT_EQ(model.color(), announced.back());
        EXPECT_EQ(saves.count(), 0) << "a click picks; only a release of a knob saves";
    }
}

TEST_F(ModelFixture, KnobReleasesRequestOneSaveEach) {
    QSignalSpy saves(&model, &EditorModel::saveSettingsRequested);
    QSignalSpy colors(&model, &EditorModel::toolColorChanged);
    dropColorKnob(knobs, model);
    EXPECT_EQ(saves.count(), 1);
    dropWidthKnob(knobs, model);
    EXPECT_EQ(saves.count(), 2);
    EXPECT_EQ(colors.count(), 0);
}

}  // namespace
