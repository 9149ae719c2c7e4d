// The capture key: presses right after start-up do not count, and a press
// right after a capture waits for the gap instead of being lost.
#include "app/HotkeyController.h"
#include "settings/Settings.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/scoped_env.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "platform/GnomeKeyBinding.h"
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A controller past its start-up delay.
void waitUntilLive(HotkeyController& hotkeys) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return hotkeys.isLive(); }, 5000));
}

// The unit tests run without an X server, as a Wayland session does as far
// as global keys go: the advice names the desktop's own way to a key.
TEST(HotkeyController, WithoutGlobalKeysTheAdviceNamesTheDesktopsWay) {
    const struct {
        const char* desktop;
        const char* swaySocket;  // nullptr: not set
        const char* names;
    } cases[] = {
        {"sway", nullptr, "bindsym Print exec clipvane --capture"},
        {"", "/run/user/1000/sway-ipc.sock", "bindsym Print exec clipvane --capture"},
        {"KDE", nullptr, "System Settings"},
        {"ubuntu:GNOME", nullptr, "Custom Shortcuts"},
        {"LXQt", nullptr, "clipvane --capture"},
    };
    for (const auto& c : cases) {
        ScopedEnv env({{"XDG_CURRENT_DESKTOP", QByteArray(c.desktop)},
                       {"SWAYSOCK", c.swaySocket ? ScopedEnv::Value(c.swaySocket) : std::nullopt}});
        const QString advice = HotkeyController::noHotkeyAdvice();
        EXPECT_TRUE(advice.contains(QLatin1String("no global hot key"))) << c.desktop;
        EXPECT_TRUE(advice.contains(QLatin1String(c.names))) << c.desktop << ": " << advice.toStdString();
    }
}

// Once the desktop holds the key, the advice names the key it is on and the
// place it is changed, as the desktop's settings own it from then on.
TEST(HotkeyController, WhereTheDesktopHoldsTheKeyTheAdviceSaysWhereToChangeIt) {
    const struct {
        const char* desktop;
        const char* trigger;
        const char* names;
    } cases[] = {
        {"KDE", "Ctrl+Shift+S", "System Settings, Shortcuts"},
        {"KDE", "", "System Settings, Shortcuts"},
        {"Hyprland", "Print", "keyboard shortcut settings"},
        {"", "Print", "keyboard shortcut settings"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("XDG_CURRENT_DESKTOP", QByteArray(c.desktop));
        const QString advice = HotkeyController::desktopHotkeyAdvice(QString::fromUtf8(c.trigger));
        EXPECT_TRUE(advice.contains(QLatin1String(c.names))) << c.desktop << ": " << advice.toStdString();
        if (*c.trigger)
            EXPECT_TRUE(advice.contains(QLatin1String(c.trigger))) << advice.toStdString();
        else
            EXPECT_TRUE(advice.contains(QLatin1String("no key yet"))) << advice.toStdString();
        // Not the words of a desktop that gives no key at all.
        EXPECT_FALSE(advice.contains(QLatin1String("no global hot key"))) << advice.toStdString();
    }
}

// Without X11 and without a session bus (the unit tests run with neither),
// the portal is out at once: the advice stays, said once however often the
// key is set, and nothing waits.
TEST(HotkeyController, WithoutAPortalTheAdviceStaysAndIsSaidOnce) {
    ScopedEnv env("XDG_CURRENT_DESKTOP", QByteArrayLiteral("KDE"));
    LogCapture log;
    HotkeyController hotkeys;
    Settings settings;
    hotkeys.grabFor(settings);
    settings.usePrintScreen = false;
    hotkeys.grabFor(settings);
    EXPECT_EQ(hotkeys.hotkeyAdvice(), HotkeyController::noHotkeyAdvice());
    const QStringList said = LogCapture::lines().filter(QLatin1String("no global hot key"));
    ASSERT_EQ(said.size(), 1) << LogCapture::lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.first().contains(QLatin1String("no session bus"))) << said.first().toStdString();
    EXPECT_TRUE(said.first().contains(QLatin1String("clipvane --capture"))) << said.first().toStdString();
}

TEST(HotkeyController, PressesCountOnlyAfterTheStartupDelay) {
    QElapsedTimer clock;
    clock.start();
    HotkeyController hotkeys;
    QSignalSpy captures(&hotkeys, &HotkeyController::captureRequested);

    EXPECT_FALSE(hotkeys.isLive());
    hotkeys.press();
    hotkeys.press();
    EXPECT_EQ(captures.count(), 0);

    waitUntilLive(hotkeys);
    EXPECT_GE(clock.elapsed(), HotkeyController::liveAfterMs);
    // A press dropped during the delay is not made up for later.
    EXPECT_EQ(captures.count(), 0);

    // With no capture taken yet, a press asks at once.
    hotkeys.press();
    EXPECT_EQ(captures.count(), 1);
    hotkeys.press();
    EXPECT_EQ(captures.count(), 2);
}

TEST(HotkeyController, APressRightAfterACaptureWaitsForTheGapAndCountsOnce) {
    HotkeyController hotkeys;
    waitUntilLive(hotkeys);
    QSignalSpy captures(&hotkeys, &HotkeyController::captureRequested);

    QElapsedTimer sinceCapture;
    sinceCapture.start();
    hotkeys.captureTaken();
    hotkeys.press();
    // A second press while one waits adds nothing.
    hotkeys.press();
    EXPECT_EQ(captures.count(), 0);

    ASSERT_TRUE(captures.wait(2000));
    EXPECT_GE(sinceCapture.elapsed(), HotkeyController::spacingMs);
    QTest::qWait(3 * HotkeyController::spacingMs);
    EXPECT_EQ(captures.count(), 1);

    // Once the gap has passed, a press asks at once again.
    hotkeys.press();
    EXPECT_EQ(captures.count(), 2);
}

TEST(HotkeyController, APressWellAfterACaptureAsksAtOnce) {
    HotkeyController hotkeys;
    waitUntilLive(hotkeys);
    QSignalSpy captures(&hotkeys, &HotkeyController::captureRequested);
    hotkeys.captureTaken();
    QTest::qWait(2 * HotkeyController::spacingMs);
    hotkeys.press();
    EXPECT_EQ(captures.count(), 1);
}

TEST(HotkeyController, StoppedPressesCountNoMore) {
    struct Case {
        const char* Name;
        bool waitForLive;
    };
    for (const Case c : {Case{"during the start-up delay", false}, Case{"once live", true}}) {
        HotkeyController hotkeys;
        QSignalSpy captures(&hotkeys, &HotkeyController::captureRequested);
        hotkeys.stop();
        if (c.waitForLive)
            QTest::qWait(HotkeyController::liveAfterMs + 50);
        EXPECT_FALSE(hotkeys.isLive()) << c.Name;
        hotkeys.press();
        QTest::qWait(2 * HotkeyController::spacingMs);
        EXPECT_EQ(captures.count(), 0) << c.Name;
    }
}

// On GNOME without the portal's global shortcuts (the unit tests have no
// bus, so the portal is out at once), the user may have the capture key
// added to GNOME's own shortcuts: offered once GNOME's list is read, Print
// Screen put on the next free key, and taken out again. GNOME's settings
// are a file of the test's own, through the real gsettings.
TEST(HotkeyController, OnGnomeTheKeyIsAddedToGnomesShortcutsAndRemoved) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ScopedEnv env({{"XDG_CURRENT_DESKTOP", QByteArray("GNOME")},
                   {"GSETTINGS_BACKEND", QByteArray("keyfile")},
                   {"XDG_CONFIG_HOME", QFile::encodeName(config.path())}});
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty() || QProcess::execute(tool, {"list-keys", GnomeKeyBinding::entrySchema}) != 0)
        GTEST_SKIP() << "gsettings or GNOME's key binding schemas are missing";

    HotkeyController hotkeys;
    QSignalSpy actions(&hotkeys, &HotkeyController::gnomeKeyActionsChanged);
    const auto settle = [&] {
        // Each step ends in a change of the buttons.
        const qsizetype seen = actions.size();
        return QTest::qWaitFor([&] { return actions.size() > seen && (hotkeys.canAddGnomeKey() || hotkeys.canRemoveGnomeKey()); }, 30000);
    };
    Settings settings;
    settings.usePrintScreen = true;
    EXPECT_FALSE(hotkeys.canAddGnomeKey()) << "not before GNOME's list is read";
    hotkeys.grabFor(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hotkeys.canAddGnomeKey(); }, 30000));
    EXPECT_FALSE(hotkeys.canRemoveGnomeKey());
    EXPECT_TRUE(hotkeys.hotkeyAdvice().contains(QLatin1String("GNOME's own keyboard shortcuts")))
        << hotkeys.hotkeyAdvice().toStdString();

    hotkeys.addGnomeKey(settings);
    EXPECT_FALSE(hotkeys.canAddGnomeKey()) << "one click adds once";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(hotkeys.canRemoveGnomeKey());
    EXPECT_FALSE(hotkeys.canAddGnomeKey());
    const QString advice = hotkeys.hotkeyAdvice();
    EXPECT_TRUE(advice.contains(QLatin1String("GNOME captures with Clipvane on Ctrl+Print"))) << advice.toStdString();
    EXPECT_TRUE(advice.contains(QLatin1String("Print is GNOME's own key"))) << advice.toStdString();
    EXPECT_FALSE(advice.contains(QLatin1String("no global hot key"))) << advice.toStdString();

    hotkeys.removeGnomeKey();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(hotkeys.canAddGnomeKey());
    EXPECT_TRUE(hotkeys.hotkeyAdvice().contains(QLatin1String("no global hot key")));

    // A key GNOME holds: nothing added, and the advice says why.
    settings.usePrintScreen = false;
    settings.modifiers = 1;
    settings.key = 115;  // Alt+F4 closes windows
    hotkeys.addGnomeKey(settings);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(hotkeys.canAddGnomeKey());
    EXPECT_TRUE(hotkeys.hotkeyAdvice().contains(QLatin1String("Alt+F4 is GNOME's own key already (close)")))
        << hotkeys.hotkeyAdvice().toStdString();
}

}  // namespace
