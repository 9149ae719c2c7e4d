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

// Finds a menu action by its object name and returns null when none matches, so that a case can
// assert on it before triggering it.
QAction* actionNamed(const TrayController& tray, const QString& Name) {
    for (QAction* action : tray.menu()->actions())
        if (action->objectName() == Name)
            return action;
    return nullptr;
}

// The tray icon is drawn at 16×16 and converted to ARGB32, so that it can be compared pixel for
// pixel with frames that went through normalized.
QImage iconImage(const TrayController& tray) {
    return tray.icon()->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Both sides of each image comparison go through here, so that they share one pixel format.
QImage normalized(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Every signal of the tray, watched at once, so that a case can tell that
// only the one it expects came.
struct Spies {
    // A QSignalSpy only counts emissions made after it exists, so Spies must be built before
    // anything is triggered.
    explicit Spies(TrayController& tray)
        : capture(&tray, &TrayController::captureRequested),
          history(&tray, &TrayController::historyRequested),
          settings(&tray, &TrayController::settingsRequested),
          exit(&tray, &TrayController::exitRequested) {}
    // The counts of capture, history, settings and exit, in that order.
    QList<qsizetype> counts() const { return {capture.count(), history.count(), settings.count(), exit.count()}; }
    // Each spy keeps the arguments of every emission. For capture, the first argument is the
    // monitor index.
    QSignalSpy capture, history, settings, exit;
};

TEST(TrayController, MenuMatchesTheItemListWithItsNames) {
    // With one monitor there is a single capture item, and with three there are two more. Both
    // menus must match trayMenuItems item for item.
    for (int monitors : {1, 3}) {
        TrayController tray(nullptr, monitors);
        EXPECT_EQ(tray.icon()->objectName(), "trayIcon");
        EXPECT_EQ(tray.icon()->toolTip(), "Clipvane");
        EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());
        EXPECT_EQ(tray.menu()->objectName(), "trayMenu");
        const QList<TrayMenuItem> items = trayMenuItems(monitors);
        const QList<QAction*> actions = tray.menu()->actions();
        ASSERT_EQ(actions.size(), items.size()) << monitors;
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(actions[i]->objectName(), items[i].name) << monitors << " " << i;
            // Separators are matched by kind only, and their text is never compared.
            EXPECT_EQ(actions[i]->isSeparator(), items[i].kind == TrayMenuItem::Separator) << items[i].name.toStdString();
            if (!actions[i]->isSeparator())
                EXPECT_EQ(actions[i]->text(), items[i].caption) << items[i].name.toStdString();
        }
    }
}

TEST(TrayController, EachMenuItemAsksForItsOwnThing) {
    struct Case {
        const char* item;
        QList<qsizetype> counts;  // capture, history, settings, exit
        int monitor;              // the capture's monitor, when one is asked for
    };
    // Capture item names count from 1, but the monitors they ask for count from 0, so
    // captureAction2 asks for monitor 1. A monitor of -1 marks cases with no capture, and it is
    // never checked there.
    const Case cases[] = {
        {"captureAction1", {1, 0, 0, 0}, 0},
        {"captureAction2", {1, 0, 0, 0}, 1},
        {"captureAction3", {1, 0, 0, 0}, 2},
        {"historyAction", {0, 1, 0, 0}, -1},
        {"settingsAction", {0, 0, 1, 0}, -1},
        {"exitAction", {0, 0, 0, 1}, -1},
        // About is the tray's own business: it asks nobody.
        {"aboutAction", {0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        // Each case gets a new tray and new spies, so the counts of one item never carry over into
        // the next.
        TrayController tray(nullptr, 3);
        Spies spies(tray);
        QAction* action = actionNamed(tray, QString::fromLatin1(c.item));
        ASSERT_NE(action, nullptr) << c.item;
        action->trigger();
        EXPECT_EQ(spies.counts(), c.counts) << c.item;
        // The monitor argument is read only when exactly one capture came.
        if (spies.capture.count() == 1)
            EXPECT_EQ(spies.capture.first().at(0).toInt(), c.monitor) << c.item;
    }
}

TEST(TrayController, OnlyAPlainClickOnTheIconCapturesUnderThePointer) {
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        bool captures;
    };
    // Of the activation reasons listed, only Trigger captures. Its monitor argument is -1, unlike
    // the menu items, which ask for monitors from 0.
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
        // The icon's activated signal is emitted by hand, as the system would emit it for a click.
        emit tray.icon()->activated(c.reason);
        EXPECT_EQ(spies.counts(), (QList<qsizetype>{c.captures ? 1 : 0, 0, 0, 0})) << c.reason;
        if (c.captures)
            EXPECT_EQ(spies.capture.first().at(0).toInt(), -1);
    }
}

TEST(TrayController, AboutOpensOneBoxAndAnotherOnlyOnceItIsGone) {
    QWidget editor;
    MessageBoxes boxes(&editor);
    // The tray is given boxes, so the test can see the open message boxes through openBoxes.
    TrayController tray(&boxes, 1);
    QAction* about = actionNamed(tray, "aboutAction");
    ASSERT_NE(about, nullptr);

    about->trigger();
    ASSERT_EQ(boxes.openBoxes().size(), 1);
    QMessageBox* box = boxes.openBoxes().first();
    EXPECT_EQ(box->objectName(), "AboutBox");
    EXPECT_EQ(box->windowTitle(), aboutCaption());
    EXPECT_EQ(box->text(), "Clipvane, a screenshot tool by the Clipvane developers.");
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    // Asked again while it is open, the same box comes to the front.
    box->hide();
    // Hiding the box first lets the test tell that a second trigger shows the same box again
    // instead of making a new one.
    about->trigger();
    EXPECT_EQ(boxes.openBoxes().size(), 1);
    EXPECT_EQ(boxes.openBoxes().first(), box);
    EXPECT_TRUE(box->isVisible());

    box->close();
    // Deferred deletes are delivered and pending events processed, so that the closed box has left
    // openBoxes before About is asked for again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(boxes.openBoxes().isEmpty());
    about->trigger();
    ASSERT_EQ(boxes.openBoxes().size(), 1);
    EXPECT_EQ(boxes.openBoxes().first()->objectName(), "AboutBox");
}

TEST(TrayController, BusyAnimationStepsThroughEveryFrameAndStopsOnTheTrayIcon) {
    const std::vector<QImage>& frames = Pictures::busyFrames();
    // There are 28 frames, and each differs from the next, the last from the first too. Otherwise
    // a step would bring no change of the icon, and watchFrames could not count it.
    ASSERT_EQ(frames.size(), 28u);
    const QImage idle = normalized(Pictures::trayIcon());
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_FALSE(normalized(frames[i]) == normalized(frames[(i + 1) % frames.size()])) << i;

    TrayController tray(nullptr, 1);
    EXPECT_FALSE(tray.isAnimating());
    EXPECT_TRUE(iconImage(tray) == idle);

    // Each change of the icon is the next frame; after the last comes the
    // first again.
    const auto watchFrames = [&](size_t count) {
        QList<QImage> seen;
        QImage last = iconImage(tray);
        while (static_cast<size_t>(seen.size()) < count) {
            if (!QTest::qWaitFor([&] { return iconImage(tray) != last; }, 2000))
                break;
            last = iconImage(tray);
            seen.append(last);
        }
        return seen;
    };

    tray.setBusy(true);
    EXPECT_TRUE(tray.isAnimating());
    // Nothing changes before the first frame is due.
    EXPECT_TRUE(iconImage(tray) == idle);
    // One change more than there are frames: 29 changes. The 29th must be frames[28 % 28], which
    // is frames[0] again.
    const QList<QImage> seen = watchFrames(frames.size() + 1);
    ASSERT_EQ(static_cast<size_t>(seen.size()), frames.size() + 1);
    for (size_t i = 0; i <= frames.size(); ++i)
        EXPECT_TRUE(seen[i] == normalized(frames[i % frames.size()])) << i;

    // Stopping puts the idle icon back at once; nothing is waited for before it is checked.
    tray.setBusy(false);
    EXPECT_FALSE(tray.isAnimating());
    EXPECT_TRUE(iconImage(tray) == idle);

    // A new run starts again from the first frame, wherever the last stopped.
    tray.setBusy(true);
    // Only the first change is watched. It must be frames[0], although the run before stopped
    // after wrapping round.
    const QList<QImage> again = watchFrames(1);
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again.first() == normalized(frames[0]));
    tray.setBusy(false);
}

TEST(TrayMenu, OneCaptureItemPerMonitor) {
    // The captions are joined with '|' so that a whole menu is compared as one string; a
    // separator's caption shows as "-".
    auto captions = [](int monitors) {
        QStringList list;
        for (const TrayMenuItem& item : trayMenuItems(monitors))
            list << item.caption;
        return list.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(captions(1), "&Print screen|&History|Se&ttings|&About|-|E&xit");
    EXPECT_EQ(captions(3),
              "&Print screen|Print screen (monitor 2)|Print screen (monitor 3)|&History|Se&ttings|&About|-|E&xit");
    // The capture items carry monitor indexes 0, 1 and 2, in menu order.
    const QList<TrayMenuItem> items = trayMenuItems(3);
    EXPECT_EQ(items[0].monitorIndex, 0);
    EXPECT_EQ(items[1].monitorIndex, 1);
    EXPECT_EQ(items[2].monitorIndex, 2);
}

TEST(TrayMenu, AboutCaptionCarriesTheBuildVersion) { EXPECT_EQ(aboutCaption().toStdString(), "Clipvane v 2.1.0.0"); }

}  // namespace
