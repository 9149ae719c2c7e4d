#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <functional>
#include <string>
#include "editor/EditorWindow.h"

namespace {

// The few keys these tests press, as the desktop's layer would code them.
uint16_t testKeyCode(const QKeyEvent& e) {
    switch (e.key()) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Return: return 13;
    case Qt::Key_A: return 'A';
    case Qt::Key_Z: return 'Z';
    case Qt::Key_7: return '7';
    default: return 0;
    }
}

// An editor open on a capture of a 320 x 200 monitor, shown there.
struct OpenEditor {
    EditorWindow window;

    OpenEditor() {
        window.setVirtualKeys(testKeyCode);
        window.finishStartup();
        open();
    }
    ~OpenEditor() {
        window.setExiting();
        window.close();
    }
    void open() {
        const QRect monitor(0, 0, 320, 200);
        window.captureBuffer() = QImage(monitor.size(), QImage::Format_RGB32);
        window.captureBuffer().fill(Qt::darkCyan);
        window.setGeometry(monitor);
        window.show();
        window.openOn(monitor);
    }
    QWindow* handle() { return window.windowHandle(); }
};

struct BeginCase {
    const char* what;
    std::function<void(OpenEditor&)> act;
    bool begins;
};

TEST(EditorWindowSignals, TheFirstPressOrSelectAllOfAnEditBeginsIt) {
    const auto pressAt = [](Qt::MouseButton button, QPoint at) {
        return [button, at](OpenEditor& e) { QTest::mousePress(e.handle(), button, {}, at); };
    };
    const BeginCase cases[] = {
        {"press on the picture", pressAt(Qt::LeftButton, QPoint(20, 30)), true},
        {"right press", pressAt(Qt::RightButton, QPoint(300, 190)), true},
        // The toolbar sits at the centre before any selection.
        {"press on the toolbar", pressAt(Qt::LeftButton, QPoint(160, 100)), true},
        {"Ctrl+A", [](OpenEditor& e) { QTest::keyClick(e.handle(), Qt::Key_A, Qt::ControlModifier); }, true},
        {"a move", [](OpenEditor& e) { QTest::mouseMove(e.handle(), QPoint(40, 50)); }, false},
        {"a tool's key", [](OpenEditor& e) { QTest::keyClick(e.handle(), Qt::Key_7, Qt::ControlModifier); }, false},
        {"Ctrl+Z", [](OpenEditor& e) { QTest::keyClick(e.handle(), Qt::Key_Z, Qt::ControlModifier); }, false},
    };
    for (const BeginCase& c : cases) {
        OpenEditor editor;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor.window)) << c.what;
        QSignalSpy begun(&editor.window, &EditorWindow::editBegun);
        c.act(editor);
        EXPECT_EQ(begun.size(), c.begins ? 1 : 0) << c.what;
        // Once an edit, however much more the user does in it.
        QTest::mouseRelease(editor.handle(), Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mousePress(editor.handle(), Qt::LeftButton, {}, QPoint(60, 70));
        QTest::mouseRelease(editor.handle(), Qt::LeftButton, {}, QPoint(60, 70));
        QTest::keyClick(editor.handle(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(begun.size(), 1) << c.what;
        // The next edit begins afresh.
        editor.open();
        QTest::mousePress(editor.handle(), Qt::LeftButton, {}, QPoint(20, 30));
        EXPECT_EQ(begun.size(), 2) << c.what;
    }
}

TEST(EditorWindowSignals, EscapeEndsTheEditAndSaysSo) {
    OpenEditor editor;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor.window));
    QSignalSpy closed(&editor.window, &EditorWindow::editClosed);
    QTest::keyClick(editor.handle(), Qt::Key_Escape);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(editor.window.isVisible());
}

TEST(EditorWindowToolState, AnotherEditorTakesTheToolsOverWhole) {
    OpenEditor from, to;
    EditorWindow::ToolState left;
    left.knobs = KnobPositions{300, 61, 0, 0};
    left.width = 7;
    left.lastPicked = Tool::Ellipse;
    // A colour the knob's place alone would not give back: the tool values
    // the settings keep are not enough to hand an editor on.
    left.color = 0x123456;
    left.textSize = 20;
    from.window.setToolState(left);
    to.window.setToolState(from.window.toolState());
    EXPECT_EQ(to.window.toolState(), left);
    EXPECT_EQ(to.window.toolValues(), (ToolValues{300, 7, toolCode(Tool::Ellipse)}));
}

}  // namespace
