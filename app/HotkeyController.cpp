#include "app/HotkeyController.h"

#include <utility>

#include "platform/GlobalShortcutsPortal.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowPlacement.h"
#include "platform/X11Hotkey.h"

HotkeyController::HotkeyController(QObject* parent) : QObject(parent) {
    // Presses before the first tick are dropped, as the start-up promises.
    liveTimer.setSingleShot(true);
    liveTimer.setInterval(liveAfterMs);
    // A coarse timer may fire up to 5 % early; the delay is a lower bound.
    liveTimer.setTimerType(Qt::PreciseTimer);
    connect(&liveTimer, &QTimer::timeout, this, [this] { live = true; });
    liveTimer.start();
}

// The grab is given back before anything else of the controller goes.
HotkeyController::~HotkeyController() {
    key.reset();
    portal.reset();
}

namespace {
// How to bind a capture key in the desktop the program runs in.
QString bindingAdvice() {
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    QString where;
    if (!qEnvironmentVariableIsEmpty("SWAYSOCK") || desktop.contains(QLatin1String("sway"), Qt::CaseInsensitive))
        where = HotkeyController::tr("In sway, add to its config:  bindsym Print exec clipvane --capture");
    else if (desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive))
        where = HotkeyController::tr("In Plasma: System Settings, Shortcuts, Add Command, with the command  clipvane --capture");
    else if (desktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        where = HotkeyController::tr("In GNOME: Settings, Keyboard, Custom Shortcuts, with the command  clipvane --capture");
    else
        where = HotkeyController::tr("Bind the command  clipvane --capture  to a key in the desktop's keyboard settings.");
    return where;
}

// What the desktop's list of shortcuts says ours does.
QString shortcutDescription() { return HotkeyController::tr("Capture the screen"); }

// Where the user changes a shortcut the desktop holds for us.
QString desktopShortcutPlace() {
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive))
        return HotkeyController::tr("Change it in Plasma: System Settings, Shortcuts, under clipvane.");
    return HotkeyController::tr("Change it in the desktop's keyboard shortcut settings.");
}
}  // namespace

QString HotkeyController::noHotkeyAdvice() {
    if (X11Hotkey::available())
        return {};
    return tr("This desktop gives programs no global hot key, so the capture key of the settings does nothing here.") +
           QLatin1Char('\n') + bindingAdvice();
}

QString HotkeyController::desktopHotkeyAdvice(const QString& trigger) {
    const QString held =
        trigger.isEmpty()
            ? tr("The capture key is registered with the desktop, which has put it on no key yet; the key set here "
                 "does not change it.")
            : tr("The capture key is registered with the desktop, which holds it on %1; the key set here no longer "
                 "changes it.")
                  .arg(trigger);
    return held + QLatin1Char('\n') + desktopShortcutPlace();
}

QString HotkeyController::hotkeyAdvice() const {
    if (X11Hotkey::available())
        return {};
    if (portal && portal->isRegistered())
        return desktopHotkeyAdvice(desktopTrigger);
    return noHotkeyAdvice();
}

void HotkeyController::grabFor(const Settings& settings) {
    if (!X11Hotkey::available()) {
        usePortal(settings);
        return;
    }
    if (!key) {
        key = std::make_unique<X11Hotkey>();
        connect(key.get(), &X11Hotkey::pressed, this, &HotkeyController::press);
    }
    if (settings.usePrintScreen)
        key->registerKey(0, VirtualKeys::VK_SNAPSHOT);
    else
        key->registerKey(settings.modifiers, settings.key);
}

void HotkeyController::usePortal(const Settings& settings) {
    const QString trigger = GlobalShortcutsPortal::triggerFor(settings.usePrintScreen, settings.modifiers, settings.key);
    if (portal) {
        // Once registered the desktop holds the key; before that, the
        // newest settings are what is asked for.
        portal->start(shortcutDescription(), trigger);
        return;
    }
    portal = std::make_unique<GlobalShortcutsPortal>();
    connect(portal.get(), &GlobalShortcutsPortal::activated, this, &HotkeyController::pressWith);
    connect(portal.get(), &GlobalShortcutsPortal::registered, this, [this](const QString& onKey) {
        qInfo("clipvane: hot key: registered with the desktop through its GlobalShortcuts portal, %s",
              onKey.isEmpty() ? "on no key yet" : qUtf8Printable(QStringLiteral("on ") + onKey));
        desktopTrigger = onKey;
        emit hotkeyAdviceChanged(hotkeyAdvice());
    });
    connect(portal.get(), &GlobalShortcutsPortal::triggerChanged, this, [this](const QString& onKey) {
        if (onKey == desktopTrigger)
            return;
        qInfo("clipvane: hot key: the desktop now holds it %s",
              onKey.isEmpty() ? "on no key" : qUtf8Printable(QStringLiteral("on ") + onKey));
        desktopTrigger = onKey;
        emit hotkeyAdviceChanged(hotkeyAdvice());
    });
    connect(portal.get(), &GlobalShortcutsPortal::unavailable, this, [this](const QString& why) {
        // Said once: the settings' key does nothing here, and the user
        // needs to know where a key can come from instead.
        if (!std::exchange(unavailableSaid, true))
            qWarning("clipvane: this session gives programs no global hot key (%s). %s", qUtf8Printable(why),
                     qUtf8Printable(bindingAdvice()));
    });
    connect(portal.get(), &GlobalShortcutsPortal::closed, this, [this] {
        qWarning("clipvane: hot key: the desktop ended the capture key's portal session; it captures no more in "
                 "this run. %s",
                 qUtf8Printable(bindingAdvice()));
        emit hotkeyAdviceChanged(hotkeyAdvice());
    });
    // A key with no name in the desktop's terms is registered without one
    // all the same: the user can give it one in the desktop's settings,
    // which is what the advice then says.
    portal->start(shortcutDescription(), trigger);
}

void HotkeyController::press() { pressWith({}); }

void HotkeyController::pressWith(const QByteArray& activationToken) {
    if (!live || stopped)
        return;
    if (pending)
        return;
    const qint64 since = sinceLastCapture.isValid() ? sinceLastCapture.elapsed() : spacingMs;
    if (since >= spacingMs) {
        WindowPlacement::useActivationToken(activationToken);
        emit captureRequested();
        return;
    }
    pending = true;
    QTimer::singleShot(static_cast<int>(spacingMs - since), Qt::PreciseTimer, this, [this, activationToken] {
        pending = false;
        WindowPlacement::useActivationToken(activationToken);
        emit captureRequested();
    });
}

void HotkeyController::captureTaken() { sinceLastCapture.restart(); }

void HotkeyController::stop() { stopped = true; }
