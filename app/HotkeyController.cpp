#include "app/HotkeyController.h"

#include "platform/VirtualKeys.h"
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
HotkeyController::~HotkeyController() { key.reset(); }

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
}  // namespace

QString HotkeyController::noHotkeyAdvice() {
    if (X11Hotkey::available())
        return {};
    return tr("This desktop gives programs no global hot key, so the capture key of the settings does nothing here.") +
           QLatin1Char('\n') + bindingAdvice();
}

void HotkeyController::grabFor(const Settings& settings) {
    if (!X11Hotkey::available()) {
        // Said once: the settings' key does nothing here, and the user
        // needs to know where a key can come from instead.
        if (!unavailableSaid)
            qWarning("clipvane: this session gives programs no global hot key. %s", qUtf8Printable(bindingAdvice()));
        unavailableSaid = true;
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

void HotkeyController::press() {
    if (!live || stopped)
        return;
    if (pending)
        return;
    const qint64 since = sinceLastCapture.isValid() ? sinceLastCapture.elapsed() : spacingMs;
    if (since >= spacingMs) {
        emit captureRequested();
        return;
    }
    pending = true;
    QTimer::singleShot(static_cast<int>(spacingMs - since), Qt::PreciseTimer, this, [this] {
        pending = false;
        emit captureRequested();
    });
}

void HotkeyController::captureTaken() { sinceLastCapture.restart(); }

void HotkeyController::stop() { stopped = true; }
