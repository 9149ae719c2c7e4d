// The tray: what its menu items and clicks ask for, the About box, and the
// busy animation.
#include "app/TrayController.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include "app/MessageBoxes.h"
#include "app/TrayMenu.h"
#include "resources/Pictures.h"

#include <gtest/gtest.h>

namespace {

QAction* ActionNamed(const TrayController& Tray, const QString& Name) {
    for (QAction* action : Tray.menu()->actions())
        if (action->objectName() == Name)
            return action;
    return nullptr;
}

QImage IconImage(const TrayController& Tray) {
    return Tray.icon()->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage Normalized(const QImage& Image) { return Image.convertToFormat(QImage::Format_ARGB32); }

// Every signal of the tray, watched at once, so that a case can tell that
// only the one it expects came.
struct Spies {
    explicit Spies(TrayController& Tray)
        : Capture(&Tray, &TrayController::captureRequested),
          History(&Tray, &TrayController::historyRequested),
          Settings(&Tray, &TrayController::settingsRequested),
          Exit(&Tray, &TrayController::exitRequested) {}
    // The counts of capture, history, settings and exit, in that order.
    QList<qsizetype> Counts() const { return {Capture.count(), History.count(), Settings.count(), Exit.count()}; }
    QSignalSpy Capture, History, Settings, Exit;
};

TEST(TrayController, MenuMatchesTheItemListWithItsNames) {
    for (int monitors : {1, 3}) {
        TrayController tray(nullptr, monitors);
        EXPECT_EQ(tray.icon()->objectName(), "TrayIcon1");
        EXPECT_EQ(tray.icon()->toolTip(), "Clipvane");
        EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());
        EXPECT_EQ(tray.menu()->objectName(), "PopupMenu1");
        const QList<TTrayMenuItem> items = TrayMenuItems(monitors);
        const QList<QAction*> actions = tray.menu()->actions();
        ASSERT_EQ(actions.size(), items.size()) << monitors;
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(actions[i]->objectName(), items[i].Name) << monitors << " " << i;
            EXPECT_EQ(actions[i]->isSeparator(), items[i].Kind == TTrayMenuItem::Separator) << items[i].Name.toStdString();
            if (!actions[i]->isSeparator())
                EXPECT_EQ(actions[i]->text(), items[i].Caption) << items[i].Name.toStdString();
        }
    }
}

TEST(TrayController, EachMenuItemAsksForItsOwnThing) {
    struct Case {
        const char* Item;
        QList<qsizetype> Counts;  // capture, history, settings, exit
        int Monitor;              // the capture's monitor, when one is asked for
    };
    const Case cases[] = {
        {"Printscreen1", {1, 0, 0, 0}, 0},
        {"Printscreen2", {1, 0, 0, 0}, 1},
        {"Printscreen3", {1, 0, 0, 0}, 2},
        {"History1", {0, 1, 0, 0}, -1},
        {"Settings1", {0, 0, 1, 0}, -1},
        {"Exit2", {0, 0, 0, 1}, -1},
        // About is the tray's own business: it asks nobody.
        {"About2", {0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        TrayController tray(nullptr, 3);
        Spies spies(tray);
        QAction* action = ActionNamed(tray, QString::fromLatin1(c.Item));
        ASSERT_NE(action, nullptr) << c.Item;
        action->trigger();
        EXPECT_EQ(spies.Counts(), c.Counts) << c.Item;
        if (spies.Capture.count() == 1)
            EXPECT_EQ(spies.Capture.first().at(0).toInt(), c.Monitor) << c.Item;
    }
}

TEST(TrayController, OnlyAPlainClickOnTheIconCapturesUnderThePointer) {
    struct Case {
        QSystemTrayIcon::ActivationReason Reason;
        bool Captures;
    };
    const Case cases[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::Context, false},
        {QSystemTrayIcon::DoubleClick, false},
        {QSystemTrayIcon::MiddleClick, false},
        {QSystemTrayIcon::Unknown, false},
    };
    for (const Case& c : cases) {
        TrayController tray(nullptr, 2);
        Spies spies(tray);
        emit tray.icon()->activated(c.Reason);
        EXPECT_EQ(spies.Counts(), (QList<qsizetype>{c.Captures ? 1 : 0, 0, 0, 0})) << c.Reason;
        if (c.Captures)
            EXPECT_EQ(spies.Capture.first().at(0).toInt(), -1);
    }
}

TEST(TrayController, AboutOpensOneBoxAndAnotherOnlyOnceItIsGone) {
    QWidget editor;
    MessageBoxes boxes(&editor);
    TrayController tray(&boxes, 1);
    QAction* about = ActionNamed(tray, "About2");
    ASSERT_NE(about, nullptr);

    about->trigger();
    ASSERT_EQ(boxes.openBoxes().size(), 1);
    QMessageBox* box = boxes.openBoxes().first();
    EXPECT_EQ(box->objectName(), "AboutBox");
    EXPECT_EQ(box->windowTitle(), AboutCaption());
    EXPECT_EQ(box->text(), "Clipvane, a screenshot tool by the Clipvane developers.");
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    // Asked again while it is open, the same box comes to the front.
    box->hide();
    about->trigger();
    EXPECT_EQ(boxes.openBoxes().size(), 1);
    EXPECT_EQ(boxes.openBoxes().first(), box);
    EXPECT_TRUE(box->isVisible());

    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(boxes.openBoxes().isEmpty());
    about->trigger();
    ASSERT_EQ(boxes.openBoxes().size(), 1);
    EXPECT_EQ(boxes.openBoxes().first()->objectName(), "AboutBox");
}

TEST(TrayController, BusyAnimationStepsThroughEveryFrameAndStopsOnTheTrayIcon) {
    const std::vector<QImage>& frames = Pictures::BusyFrames();
    ASSERT_EQ(frames.size(), 28u);
    const QImage idle = Normalized(Pictures::TrayIcon());
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_FALSE(Normalized(frames[i]) == Normalized(frames[(i + 1) % frames.size()])) << i;

    TrayController tray(nullptr, 1);
    EXPECT_FALSE(tray.isAnimating());
    EXPECT_TRUE(IconImage(tray) == idle);

    // Each change of the icon is the next frame; after the last comes the
    // first again.
    const auto watchFrames = [&](size_t count) {
        QList<QImage> seen;
        QImage last = IconImage(tray);
        while (static_cast<size_t>(seen.size()) < count) {
            if (!QTest::qWaitFor([&] { return IconImage(tray) != last; }, 2000))
                break;
            last = IconImage(tray);
            seen.append(last);
        }
        return seen;
    };

    tray.setBusy(true);
    EXPECT_TRUE(tray.isAnimating());
    // Nothing changes before the first frame is due.
    EXPECT_TRUE(IconImage(tray) == idle);
    const QList<QImage> seen = watchFrames(frames.size() + 1);
    ASSERT_EQ(static_cast<size_t>(seen.size()), frames.size() + 1);
    for (size_t i = 0; i <= frames.size(); ++i)
        EXPECT_TRUE(seen[i] == Normalized(frames[i % frames.size()])) << i;

    tray.setBusy(false);
    EXPECT_FALSE(tray.isAnimating());
    EXPECT_TRUE(IconImage(tray) == idle);

    // A new run starts again from the first frame, wherever the last stopped.
    tray.setBusy(true);
    const QList<QImage> again = watchFrames(1);
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again.first() == Normalized(frames[0]));
    tray.setBusy(false);
}

}  // namespace
