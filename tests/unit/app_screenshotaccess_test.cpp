// No capture fails without a word, and where the desktop must allow
// screenshots first the question comes at the right moment.
#include "app/ScreenshotAccess.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include "app/MessageBoxes.h"

namespace {

using Kind = GrabFailure::Kind;
using State = ScreenshotPermissionWindow::State;

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class ScreenshotAccessTest : public ::testing::Test {
protected:
    QWidget editor;
    MessageBoxes boxes{&editor};
    ScreenshotAccess access{boxes};

    void TearDown() override {
        for (QMessageBox* box : boxes.openBoxes())
            box->close();
        access.window()->hide();
        settle();
    }

    QPushButton* windowButton(const char* name) {
        return access.window()->findChild<QPushButton*>(QLatin1String(name));
    }
};

// Every failed capture opens a warning box, on any desktop, and none of
// them is silent about what happened or what to do.
TEST_F(ScreenshotAccessTest, EveryFailedCaptureOpensAWarning) {
    struct Case {
        Kind kind;
        const char* detail;
        const char* says;
    };
    const Case cases[] = {
        {Kind::Refused, "", "refuses"},
        {Kind::NoAnswer, "", "in time"},
        {Kind::Failed, "the 10x10 picture does not show the monitor", "the 10x10 picture does not show the monitor"},
        {Kind::Failed, "", "could not read the screen"},
        {Kind::NotAllowedYet, "", "Allow screenshots"},
    };
    access.setNeeded(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        access.captureFailed(GrabFailure{c.kind, QString::fromUtf8(c.detail)});
        const QList<QMessageBox*> open = boxes.openBoxes();
        ASSERT_EQ(open.size(), 1);
        QMessageBox* box = open.first();
        EXPECT_EQ(box->objectName(), QStringLiteral("CaptureWarning"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Clipvane: no capture"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_TRUE(box->text().contains(QLatin1String(c.says))) << box->text().toStdString();
        EXPECT_TRUE(box->isVisible());
        box->close();
        settle();
    }
    EXPECT_FALSE(access.window()->isVisible()) << "no permission is needed here";
}

// A refusal says where the answer can be changed: the command that has
// GNOME forget it.
TEST_F(ScreenshotAccessTest, ARefusalGivesTheCommandThatHasTheAnswerForgotten) {
    const QString text = ScreenshotAccess::failureText(GrabFailure{Kind::Refused, {}});
    EXPECT_TRUE(text.endsWith(ScreenshotPermission::forgetCommand())) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("GNOME Settings has no switch")));
    const QString window = ScreenshotPermissionWindow::message(State::Refused, ScreenshotPermission::forgetCommand());
    EXPECT_TRUE(window.endsWith(ScreenshotPermission::forgetCommand()));
}

// Where the permission is needed and nobody was asked, a capture brings
// the permission window, with the focus on its button, instead of a box.
TEST_F(ScreenshotAccessTest, NobodyAskedYetBringsThePermissionWindow) {
    access.setNeeded(true);
    access.captureFailed(GrabFailure{Kind::NotAllowedYet, QStringLiteral("not asked")});
    settle();
    EXPECT_TRUE(boxes.openBoxes().isEmpty());
    ScreenshotPermissionWindow* window = access.window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->state(), State::AfterCapture);
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Clipvane: allow screenshots"));
    QPushButton* allow = windowButton("allowScreenshotsButton");
    ASSERT_NE(allow, nullptr);
    EXPECT_TRUE(allow->isVisible());
    EXPECT_TRUE(allow->isDefault()) << "Enter presses it";
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("permissionText"))->text().contains(
        QLatin1String("did not happen")));

    // A refusal is no question to ask again: a box says it.
    access.captureFailed(GrabFailure{Kind::Refused, {}});
    EXPECT_EQ(boxes.openBoxes().size(), 1);
}

// The window's states: while GNOME's question is open nothing in it can be
// pressed; an allowed answer leaves only Close.
TEST_F(ScreenshotAccessTest, TheWindowOffersWhatEachStateAllows) {
    ScreenshotPermissionWindow* window = access.window();
    struct Case {
        State state;
        bool allowShown, allowEnabled, closeEnabled;
        const char* closeText;
    };
    const Case cases[] = {
        {State::Offer, true, true, true, "Not now"},
        {State::AfterCapture, true, true, true, "Not now"},
        {State::Waiting, false, false, false, "Not now"},
        {State::Allowed, false, true, true, "Close"},
        {State::Refused, true, true, true, "Close"},
        {State::NotAllowed, true, true, true, "Not now"},
        {State::NoAnswer, true, true, true, "Not now"},
        {State::Failed, true, true, true, "Not now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        window->showState(c.state, QStringLiteral("detail"));
        QPushButton* allow = windowButton("allowScreenshotsButton");
        QPushButton* close = windowButton("permissionCloseButton");
        EXPECT_EQ(allow->isVisible(), c.allowShown);
        EXPECT_EQ(allow->isEnabled(), c.allowEnabled);
        EXPECT_EQ(close->isEnabled(), c.closeEnabled);
        EXPECT_EQ(close->text(), QString::fromLatin1(c.closeText));
        EXPECT_FALSE(ScreenshotPermissionWindow::message(c.state, QStringLiteral("detail")).isEmpty());
    }
    QSignalSpy asked(window, &ScreenshotPermissionWindow::allowRequested);
    window->showState(State::Offer);
    windowButton("allowScreenshotsButton")->click();
    EXPECT_EQ(asked.size(), 1);
}

// Without a session bus the question cannot be asked: the window that
// asked says so, and asked from elsewhere (the settings dialog) a box does.
TEST_F(ScreenshotAccessTest, AQuestionThatCannotBeAskedIsSaid) {
    access.setNeeded(true);
    QSignalSpy status(&access, &ScreenshotAccess::statusChanged);
    access.window()->showState(State::Offer);
    access.ask();
    EXPECT_EQ(access.window()->state(), State::Waiting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return access.window()->state() == State::Failed; }, 3000));
    EXPECT_TRUE(boxes.openBoxes().isEmpty());
    EXPECT_FALSE(status.isEmpty()) << "the settings dialog's line follows";

    access.window()->hide();
    access.ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.openBoxes().isEmpty(); }, 3000));
    EXPECT_TRUE(boxes.openBoxes().first()->text().contains(QLatin1String("could not be asked")));
    EXPECT_FALSE(access.window()->isVisible());
}

// The start looks without waiting and, with nothing known (no bus), shows
// nothing; where no permission is needed it does not even look.
TEST_F(ScreenshotAccessTest, TheStartShowsNothingWhenNothingIsKnown) {
    QSignalSpy status(&access, &ScreenshotAccess::statusChanged);
    access.checkAtStart();
    settle();
    EXPECT_TRUE(status.isEmpty());
    EXPECT_TRUE(access.status().isEmpty());

    access.setNeeded(true);
    access.checkAtStart();
    EXPECT_FALSE(access.window()->isVisible()) << "told later, not inside the call";
    ASSERT_TRUE(status.wait(3000));
    settle();
    EXPECT_FALSE(access.status().isEmpty());
    EXPECT_FALSE(access.window()->isVisible());
    EXPECT_TRUE(boxes.openBoxes().isEmpty());
}

}  // namespace
