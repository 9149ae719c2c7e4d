// The program's message boxes never block the rest of the program.
#include "app/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

TEST(MessageBoxes, OpenBoxesAreModelessOnTopAndGoAwayWhenDismissed) {
    QWidget editor;
    MessageBoxes boxes(&editor);
    struct Case {
        QMessageBox::Icon icon;
        QString caption, text, Name;
    };
    const Case cases[] = {
        {QMessageBox::Information, "Clipvane v 2.1.0.0", "About text", "AboutBox"},
        {QMessageBox::Warning, "Sorry. Something went wrong", "line one\nline two", "UploadWarning"},
        {QMessageBox::Critical, "Clipvane", "Unable to create file \"/x/clipvane.ini\"", ""},
    };
    QList<QPointer<QMessageBox>> opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        QMessageBox* box = boxes.open(c.icon, c.caption, c.text, c.Name);
        ASSERT_NE(box, nullptr);
        opened.append(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), c.caption);
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->objectName(), c.Name);
        EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(box->parentWidget(), nullptr);
    }
    settle();
    // Nothing blocks input to the other windows.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(boxes.openBoxes().size(), 3);

    QList<QMessageBox*> dismissed;
    QObject::connect(&boxes, &MessageBoxes::dismissed, [&](QMessageBox* b) { dismissed.append(b); });
    // OK, Escape and the window's close each dismiss a box once.
    QMessageBox* first = opened[0];
    first->button(QMessageBox::Ok)->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QMessageBox* second = opened[1];
    QApplication::sendEvent(second, &escape);
    QMessageBox* third = opened[2];
    third->close();
    settle();
    EXPECT_EQ(dismissed, (QList<QMessageBox*>{first, second, third}));
    for (const auto& box : opened)
        EXPECT_TRUE(box.isNull());
    EXPECT_TRUE(boxes.openBoxes().isEmpty());
}

// A box that comes while the editor is open waits, unshown, until the editor
// hides, and then shows like any other; one opened before stays open under
// the editor. (The stacking itself is checked on a real X server by the
// end-to-end tests.)
TEST(MessageBoxes, BoxesComingWhileTheEditorIsOpenWaitForItToClose) {
    QWidget editor;
    MessageBoxes boxes(&editor);
    QMessageBox* before = boxes.open(QMessageBox::Warning, "a", "b");
    editor.show();
    settle();
    QPointer<QMessageBox> first = boxes.open(QMessageBox::Warning, "c", "d");
    QPointer<QMessageBox> second = boxes.open(QMessageBox::Critical, "e", "f");
    settle();
    EXPECT_TRUE(before->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    // Not lost meanwhile: they are open boxes, shown once the editor goes.
    EXPECT_EQ(boxes.openBoxes(), (QList<QMessageBox*>{before, first, second}));
    editor.hide();
    settle();
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(before->isVisible() && first->isVisible() && second->isVisible());
    EXPECT_FALSE(first->testAttribute(Qt::WA_ShowWithoutActivating));

    // Shown once only: the editor's next round leaves them alone.
    editor.show();
    settle();
    editor.hide();
    settle();
    EXPECT_EQ(boxes.openBoxes().size(), 3);
}

TEST(MessageBoxes, CtrlCCopiesCaptionAndText) {
    EXPECT_EQ(MessageBoxes::clipboardText("Sorry. Something went wrong", "Your image has been saved to directory.\n/p/a.jpg"),
              "---------------------------\n"
              "Sorry. Something went wrong\n"
              "---------------------------\n"
              "Your image has been saved to directory.\n/p/a.jpg\n"
              "---------------------------\n"
              "OK\n"
              "---------------------------\n");
    MessageBoxes boxes(nullptr);
    QMessageBox* box = boxes.open(QMessageBox::Warning, "caption", "text");
    const QList<QShortcut*> shortcuts = box->findChildren<QShortcut*>();
    ASSERT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(shortcuts[0]->key(), QKeySequence(QKeySequence::Copy));
    QGuiApplication::clipboard()->clear();
    emit shortcuts[0]->activated();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), MessageBoxes::clipboardText("caption", "text"));
}

TEST(MessageBoxes, ClosesTheBoxesStillOpenWhenItGoes) {
    QPointer<QMessageBox> left;
    {
        MessageBoxes boxes(nullptr);
        left = boxes.open(QMessageBox::Information, "x", "y");
        ASSERT_FALSE(left.isNull());
    }
    settle();
    EXPECT_TRUE(left.isNull());
}

}  // namespace
