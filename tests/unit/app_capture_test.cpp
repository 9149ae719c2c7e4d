#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTest>
#include <QWindow>
#include <memory>
#include <tuple>
#include <vector>
#include "app/CaptureScreen.h"
#include "app/OutputEditors.h"
#include "editor/EditorWindow.h"

namespace {

TEST(chooseMonitor, PicksByIndexContainmentOrNearness) {
    const QList<QRect> monitors = {QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080), QRect(1920, 200, 1280, 1024)};
    const std::vector<std::tuple<int, QPoint, int>> cases = {
        {-1, QPoint(10, 10), 0},        {-1, QPoint(-1, 500), 1},        {-1, QPoint(1920, 300), 2},
        {-1, QPoint(2500, 50), 2},      {-1, QPoint(-3000, -50), 1},     {1, QPoint(10, 10), 1},
        {2, QPoint(-100, 0), 2},        {3, QPoint(10, 10), -1},         {-1, QPoint(1919, 1079), 0},
    };
    for (const auto& [index, pointer, expected] : cases)
        EXPECT_EQ(chooseMonitor(monitors, index, pointer), expected) << index << " " << pointer.x() << "," << pointer.y();
    EXPECT_EQ(chooseMonitor({}, -1, QPoint()), -1);
}

TEST(monitorsToCapture, EveryMonitorOnlyWhereNothingTellsTheUsersOne) {
    const QList<QRect> three = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080), QRect(3840, 0, 1280, 1024)};
    const QList<QRect> one = {QRect(0, 0, 1920, 1080)};
    const QPoint onSecond(2000, 10);
    struct Case {
        const char* what;
        QList<QRect> monitors;
        int monitorIndex, activeIndex;
        bool pointerKnown;
        QList<int> expected;
    };
    const Case cases[] = {
        {"the pointer's (X11)", three, -1, -1, true, {1}},
        {"nothing tells: all, the pointer's first", three, -1, -1, false, {1, 0, 2}},
        {"the desktop names one", three, -1, 2, false, {2}},
        {"the desktop names one, the pointer known", three, -1, 0, true, {0}},
        {"a monitor asked for", three, 2, -1, false, {2}},
        {"a monitor asked for, the pointer known", three, 0, -1, true, {0}},
        {"a monitor that is gone", three, 3, -1, false, {}},
        {"a name that is no monitor's", three, -1, 5, false, {1, 0, 2}},
        {"one monitor", one, -1, -1, false, {0}},
        {"no monitor", {}, -1, -1, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitorsToCapture(c.monitors, c.monitorIndex, c.activeIndex, c.pointerKnown, onSecond), c.expected)
            << c.what;
}

// --- the editors of a capture of every output -----------------------------

uint16_t testKeyCode(const QKeyEvent& e) {
    switch (e.key()) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_A: return 'A';
    default: return 0;
    }
}

void equip(EditorWindow& editor) {
    editor.setVirtualKeys(testKeyCode);
    editor.finishStartup();
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Tools as a user might leave them, each value off its default.
EditorWindow::ToolState toolsLeft(Color color) {
    EditorWindow::ToolState state;
    state.knobs = KnobPositions{250, 45, 0, 0};
    state.width = 5;
    state.lastPicked = Tool::Rectangle;
    state.color = color;
    state.textSize = 18;
    return state;
}

// The first editor and a maker of more, as the application gives them;
// open() does what a capture does with the editors it is given: each one
// whose grab succeeds shows its monitor's picture.
struct CaptureEditors {
    EditorWindow primary;
    OutputEditors editors{&primary};
    int made = 0;

    CaptureEditors() {
        equip(primary);
        editors.setMaker([this] {
            auto extra = std::make_unique<EditorWindow>();
            equip(*extra);
            ++made;
            return extra;
        });
    }
    ~CaptureEditors() {
        primary.setExiting();
        primary.close();
    }

    // grabbed[k] false: the k'th monitor could not be read.
    QList<EditorWindow*> open(int count, QList<bool> grabbed = {}) {
        const QList<EditorWindow*> given = editors.editorsFor(count);
        QList<EditorWindow*> shown;
        for (qsizetype k = 0; k < given.size(); ++k) {
            if (k < grabbed.size() && !grabbed[k])
                continue;
            const QRect monitor(int(k) * 320, 0, 320, 200);
            given[k]->captureBuffer() = QImage(monitor.size(), QImage::Format_RGB32);
            given[k]->captureBuffer().fill(QColor(40 * int(k), 90, 20));
            given[k]->setGeometry(monitor);
            given[k]->show();
            given[k]->openOn(monitor);
            shown.append(given[k]);
        }
        editors.opened(shown);
        return shown;
    }
};

void pressIn(EditorWindow* editor) {
    QTest::mousePress(editor->windowHandle(), Qt::LeftButton, {}, QPoint(30, 40));
    QTest::mouseRelease(editor->windowHandle(), Qt::LeftButton, {}, QPoint(30, 40));
}

void selectAllIn(EditorWindow* editor) { QTest::keyClick(editor->windowHandle(), Qt::Key_A, Qt::ControlModifier); }

QList<QPointer<EditorWindow>> guarded(const QList<EditorWindow*>& editors) {
    QList<QPointer<EditorWindow>> out;
    for (EditorWindow* e : editors)
        out.append(e);
    return out;
}

TEST(OutputEditors, TheEditorTheUserStartsInIsKeptAndTheOthersCloseAndGo) {
    struct Case {
        const char* what;
        int startIn;
        void (*start)(EditorWindow*);
    };
    const Case cases[] = {
        {"a press in the first", 0, pressIn},
        {"a press in the second", 1, pressIn},
        {"Select All in the third", 2, selectAllIn},
    };
    for (const Case& c : cases) {
        CaptureEditors capture;
        const QList<EditorWindow*> shown = capture.open(3);
        ASSERT_EQ(shown.size(), 3) << c.what;
        EXPECT_EQ(shown[0], &capture.primary) << c.what;
        EXPECT_EQ(capture.made, 2) << c.what;
        const QList<QPointer<EditorWindow>> alive = guarded(shown);
        for (EditorWindow* e : shown)
            ASSERT_TRUE(QTest::qWaitForWindowExposed(e)) << c.what;

        c.start(shown[c.startIn]);
        flushDeletes();
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(alive[k] && alive[k]->isVisible(), k == c.startIn) << c.what << ", editor " << k;
            // An extra editor not kept is gone, with its capture; the first
            // one is kept for the next capture, hidden.
            EXPECT_EQ(alive[k].isNull(), k != 0 && k != c.startIn) << c.what << ", editor " << k;
        }
        EXPECT_EQ(capture.editors.extraCount(), c.startIn == 0 ? 0 : 1) << c.what;

        // Working on in the kept one closes nothing more; its end frees it.
        pressIn(alive[c.startIn]);
        EXPECT_TRUE(alive[c.startIn]->isVisible()) << c.what;
        alive[c.startIn]->closeEditor();
        flushDeletes();
        EXPECT_EQ(capture.editors.extraCount(), 0) << c.what;
        EXPECT_FALSE(capture.primary.isVisible()) << c.what;
    }
}

TEST(OutputEditors, EscapeInAnyBeforeTheUserChoseEndsThemAll) {
    for (int escapeIn = 0; escapeIn < 3; ++escapeIn) {
        CaptureEditors capture;
        const QList<EditorWindow*> shown = capture.open(3);
        const QList<QPointer<EditorWindow>> alive = guarded(shown);
        QTest::keyClick(shown[escapeIn]->windowHandle(), Qt::Key_Escape);
        flushDeletes();
        EXPECT_FALSE(capture.primary.isVisible()) << escapeIn;
        EXPECT_TRUE(alive[1].isNull() && alive[2].isNull()) << escapeIn;
        EXPECT_EQ(capture.editors.extraCount(), 0) << escapeIn;
    }
}

TEST(OutputEditors, EscapeInTheKeptOneEndsThatEditOnly) {
    // The others are gone already; the first editor, not kept, stays hidden.
    CaptureEditors capture;
    const QList<EditorWindow*> shown = capture.open(2);
    const QPointer<EditorWindow> second = shown[1];
    pressIn(second);
    QTest::keyClick(second->windowHandle(), Qt::Key_Escape);
    flushDeletes();
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(capture.primary.isVisible());
}

TEST(OutputEditors, TheToolsGoWithTheUserFromOneEditorToTheNext) {
    CaptureEditors capture;
    capture.primary.setToolState(toolsLeft(0x102030));
    QList<EditorWindow*> shown = capture.open(2);
    // A new editor starts with the tools as the user left them.
    EXPECT_EQ(shown[1]->toolState(), toolsLeft(0x102030));

    // The user keeps the second and changes the colour there; the next
    // capture opens in the first editor, which takes it over.
    pressIn(shown[1]);
    shown[1]->setToolState(toolsLeft(0xA0B0C0));
    shown[1]->closeEditor();
    EXPECT_EQ(capture.primary.toolState(), toolsLeft(0xA0B0C0));

    // So does a kept editor that a new capture replaces.
    shown = capture.open(2);
    pressIn(shown[1]);
    shown[1]->setToolState(toolsLeft(0x0000FF));
    const QPointer<EditorWindow> replaced = shown[1];
    shown = capture.open(2);
    flushDeletes();
    EXPECT_TRUE(replaced.isNull());
    EXPECT_EQ(capture.primary.toolState(), toolsLeft(0x0000FF));
    EXPECT_EQ(shown[1]->toolState(), toolsLeft(0x0000FF));
    EXPECT_EQ(capture.editors.extraCount(), 1);
}

TEST(OutputEditors, ANewCaptureOverUnchosenEditorsReplacesThem) {
    CaptureEditors capture;
    const QList<QPointer<EditorWindow>> before = guarded(capture.open(3));
    const QList<EditorWindow*> shown = capture.open(2);
    flushDeletes();
    EXPECT_TRUE(before[1].isNull() && before[2].isNull());
    EXPECT_EQ(capture.editors.extraCount(), 1);
    EXPECT_EQ(shown[0], &capture.primary);
    EXPECT_TRUE(capture.primary.isVisible());
    // The new pair is undecided as ever: a press keeps one.
    const QPointer<EditorWindow> second = shown[1];
    pressIn(&capture.primary);
    flushDeletes();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(capture.primary.isVisible());
}

TEST(OutputEditors, AnEditorWhoseMonitorCouldNotBeReadGoesAtOnce) {
    CaptureEditors capture;
    const QList<EditorWindow*> given = capture.editors.editorsFor(3);
    const QPointer<EditorWindow> unread = given[1];
    capture.editors.opened({given[0], given[2]});
    flushDeletes();
    EXPECT_TRUE(unread.isNull());
    EXPECT_EQ(capture.editors.extraCount(), 1);
    // Nothing read at all: nothing is left.
    capture.editors.opened({});
    flushDeletes();
    EXPECT_EQ(capture.editors.extraCount(), 0);
}

TEST(OutputEditors, OneEditorShownIsOrdinary) {
    // A capture of one monitor: Escape ends it, and nothing else happens.
    CaptureEditors capture;
    const QList<EditorWindow*> shown = capture.open(1);
    EXPECT_EQ(shown, QList<EditorWindow*>{&capture.primary});
    EXPECT_EQ(capture.made, 0);
    pressIn(&capture.primary);
    EXPECT_TRUE(capture.primary.isVisible());
    QTest::keyClick(capture.primary.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(capture.primary.isVisible());

    // Without a maker, a capture of every monitor has the first editor alone.
    EditorWindow alone;
    equip(alone);
    OutputEditors editors(&alone);
    EXPECT_EQ(editors.editorsFor(3), QList<EditorWindow*>{&alone});
    alone.setExiting();
}

}  // namespace
