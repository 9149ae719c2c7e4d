/*
 * Chooses how a capture key reaches the program and turns its presses into spaced capture
 * requests. Where X11Hotkey is available, grabFor registers the settings' key with it; otherwise
 * it asks the desktop's GlobalShortcuts portal, and on GNOME also offers a custom shortcut that
 * GnomeKeyBinding can add or remove. Signals from the portal and the GNOME binding update shared
 * state (desktopTrigger, portalUnavailable, the gnome fields) and re-emit the advice text and
 * which GNOME action is open. Presses from either source end in pressWith, which drops them until
 * the start-up timer fires or after stop, and keeps captures spacingMs apart, measured from
 * captureTaken.
 */
#include "app/HotkeyController.h"

#include <utility>

#include "platform/GlobalShortcutsPortal.h"
#include "platform/GnomeKeyBinding.h"
#include "platform/Paths.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowPlacement.h"
#include "platform/X11Hotkey.h"

HotkeyController::HotkeyController(QObject* parent) : QObject(parent) {
    // Presses before the first tick are dropped, as the start-up promises.
    liveTimer.setSingleShot(true);
    // live stays false until this single shot fires, liveAfterMs after construction; nothing sets
    // it back.
    liveTimer.setInterval(liveAfterMs);
    // A coarse timer may fire up to 5 % early; the delay is a lower bound.
    liveTimer.setTimerType(Qt::PreciseTimer);
    connect(&liveTimer, &QTimer::timeout, this, [this] { live = true; });
    liveTimer.start();
}

// The grab is given back before anything else of the controller goes.
HotkeyController::~HotkeyController() {
    // Released in this order: the X11 grab, then the portal session, then the GNOME binding.
    key.reset();
    portal.reset();
    gnomeKeys.reset();
}

namespace {
// How to bind a capture key in the desktop the program runs in.
QString bindingAdvice() {
    // Checked sway, then KDE, then GNOME: a SWAYSOCK variable alone picks sway, and a desktop
    // value naming both KDE and GNOME gets the Plasma advice.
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
    // Only Plasma gets a named place; every other desktop gets the general sentence.
    if (desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive))
        return HotkeyController::tr("Change it in Plasma: System Settings, Shortcuts, under clipvane.");
    return HotkeyController::tr("Change it in the desktop's keyboard shortcut settings.");
}
}  // namespace

QString HotkeyController::noHotkeyAdvice() {
    // Where X11 grabs work the settings' key itself captures, so there is nothing to advise.
    if (X11Hotkey::available())
        return {};
    return tr("This desktop gives programs no global hot key, so the capture key of the settings does nothing here.") +
           QLatin1Char('\n') + bindingAdvice();
}

QString HotkeyController::desktopHotkeyAdvice(const QString& trigger) {
    // An empty trigger means the desktop registered the shortcut without a key; a trigger such as
    // Ctrl+Print is named in the second sentence instead.
    const QString held =
        trigger.isEmpty()
            ? tr("The capture key is registered with the desktop, which has put it on no key yet; the key set here "
                 "does not change it.")
            : tr("The capture key is registered with the desktop, which holds it on %1; the key set here no longer "
                 "changes it.")
                  .arg(trigger);
    return held + QLatin1Char('\n') + desktopShortcutPlace();
}

// listed says our custom shortcut exists in GNOME, bound is its accelerator in GNOME's form, and
// note, when set, is appended last.
QString HotkeyController::gnomeHotkeyAdvice(bool listed, const QString& bound, const QString& note) {
    QString advice;
    if (listed) {
        const QString name = GnomeKeyBinding::readableAccelerator(bound);
        // An empty readable name is shown as a shortcut on no key.
        advice = name.isEmpty()
                     ? tr("Clipvane's capture shortcut is in GNOME's keyboard settings, on no key.")
                     : tr("GNOME captures with Clipvane on %1: a custom shortcut Clipvane added to GNOME's keyboard "
                          "settings, running  clipvane --capture.")
                           .arg(name);
        advice += QLatin1Char('\n') +
                  tr("The key set here does not change it: change it in GNOME's Settings, Keyboard, Custom "
                     "Shortcuts, or remove it here and add it again.");
    } else {
        advice = tr("This desktop gives programs no global hot key, so the capture key of the settings does nothing "
                    "here.") +
                 QLatin1Char('\n') +
                 tr("Clipvane can add the key set above to GNOME's own keyboard shortcuts, running  clipvane "
                    "--capture. Print Screen is GNOME's own screenshot key: in its place Ctrl+Print, or "
                    "Super+Shift+S.") +
                 QLatin1Char('\n') + bindingAdvice();
    }
    if (!note.isEmpty())
        advice += QLatin1Char('\n') + note;
    return advice;
}

QString HotkeyController::hotkeyAdvice() const {
    // Order of precedence: a working X11 grab, then a portal that registered, then GNOME advice
    // once the portal has said it is unavailable, then the general advice.
    if (X11Hotkey::available())
        return {};
    if (portal && portal->isRegistered())
        return desktopHotkeyAdvice(desktopTrigger);
    if (gnomeKeys && portalUnavailable)
        return gnomeHotkeyAdvice(gnomeListed, gnomeBound, gnomeNote);
    return noHotkeyAdvice();
}

bool HotkeyController::canAddGnomeKey() const {
    // Add and remove share every condition but gnomeListed, so at most one of them is ever open;
    // both wait for the first answer from GNOME and for no operation to be under way.
    return gnomeKeys && portalUnavailable && gnomeKnown && !gnomeKeys->isBusy() && !gnomeListed;
}

bool HotkeyController::canRemoveGnomeKey() const {
    return gnomeKeys && portalUnavailable && gnomeKnown && !gnomeKeys->isBusy() && gnomeListed;
}

void HotkeyController::useGnomeKeys() {
    // The binding is made once, from usePortal; the lookUp at the end brings the first found,
    // which sets gnomeKnown.
    gnomeKeys = std::make_unique<GnomeKeyBinding>();
    connect(gnomeKeys.get(), &GnomeKeyBinding::found, this, [this](bool listed, const QString& bound) {
        gnomeKnown = true;
        gnomeListed = listed;
        gnomeBound = bound;
        if (listed)
            qInfo("clipvane: hot key: GNOME runs clipvane --capture on %s, a custom shortcut of ours",
                  bound.isEmpty() ? "no key" : qUtf8Printable(bound));
        else
            qInfo("clipvane: hot key: no custom shortcut of ours in GNOME");
        // gnomeWanted holds the first choice addGnomeKey asked for; a shortcut listed on a
        // different key means that choice was taken, so the note names both keys.
        if (listed && !gnomeWanted.isEmpty() && !GnomeKeyBinding::sameAccelerator(bound, gnomeWanted))
            gnomeNote = tr("%1 is GNOME's own key, so the capture key is on %2 instead.")
                            .arg(GnomeKeyBinding::readableAccelerator(gnomeWanted),
                                 GnomeKeyBinding::readableAccelerator(bound));
        // Cleared after every answer, so a later lookup with no add under way writes no such note.
        gnomeWanted.clear();
        gnomeKeyChanged();
    });
    connect(gnomeKeys.get(), &GnomeKeyBinding::taken, this, [this](const QString& accelerator, const QStringList& where) {
        QStringList keys;
        for (const QString& w : where)
            keys << w.section(QLatin1Char(' '), 1, 1);
        const QString name = GnomeKeyBinding::readableAccelerator(accelerator);
        qInfo("clipvane: hot key: %s is GNOME's already (%s); nothing added", qUtf8Printable(accelerator),
              qUtf8Printable(where.join(QLatin1String(", "))));
        gnomeNote = tr("%1 is GNOME's own key already (%2), so nothing was added: choose another key above and "
                       "add it again.")
                        .arg(name, keys.join(QLatin1String(", ")));
        gnomeWanted.clear();
        gnomeKeyChanged();
    });
    connect(gnomeKeys.get(), &GnomeKeyBinding::failed, this, [this](const QString& why) {
        qWarning("clipvane: hot key: GNOME's custom shortcuts: %s", qUtf8Printable(why));
        // Not knowing what GNOME holds, adding is still worth a try.
        gnomeKnown = true;
        // The note carries GNOME's reason to the advice shown in the settings.
        gnomeNote = tr("GNOME's keyboard shortcuts could not be changed: %1").arg(why);
        gnomeWanted.clear();
        gnomeKeyChanged();
    });
    gnomeKeys->lookUp();
}

void HotkeyController::gnomeKeyChanged() {
    // The advice depends on the GNOME fields too, so both signals go out together whenever those
    // change.
    emit hotkeyAdviceChanged(hotkeyAdvice());
    emit gnomeKeyActionsChanged(canAddGnomeKey(), canRemoveGnomeKey());
}

void HotkeyController::addGnomeKey(const Settings& settings) {
    if (!canAddGnomeKey())
        return;
    // An empty list means the key has no GNOME name; nothing is asked of GNOME then, and only the
    // note changes.
    const QStringList choices = GnomeKeyBinding::choicesFor(settings.usePrintScreen, settings.modifiers, settings.key);
    if (choices.isEmpty()) {
        gnomeNote = tr("The key set above has no name in GNOME: choose another and add it again.");
        gnomeKeyChanged();
        return;
    }
    gnomeNote.clear();
    // Kept so that found can tell whether GNOME put the shortcut on a later choice.
    gnomeWanted = choices.constFirst();
    qInfo("clipvane: hot key: adding it to GNOME's custom shortcuts, on the first free of %s",
          qUtf8Printable(choices.join(QLatin1String(", "))));
    gnomeKeys->add(choices, GnomeKeyBinding::captureCommand(Paths::executablePath()),
                   tr("Clipvane: capture the screen"));
    // Emitted at once so the buttons are re-read while the add is under way; its result comes
    // later through the binding's signals.
    gnomeKeyChanged();
}

void HotkeyController::removeGnomeKey() {
    if (!canRemoveGnomeKey())
        return;
    gnomeNote.clear();
    qInfo("clipvane: hot key: taking ours out of GNOME's custom shortcuts");
    gnomeKeys->remove();
    gnomeKeyChanged();
}

void HotkeyController::grabFor(const Settings& settings) {
    if (!X11Hotkey::available()) {
        // Without X11 grabs every call, the first and the later ones, goes through the portal.
        usePortal(settings);
        return;
    }
    // The X11 hotkey is made once; later calls register the new key on the same object.
    if (!key) {
        key = std::make_unique<X11Hotkey>();
        connect(key.get(), &X11Hotkey::pressed, this, &HotkeyController::press);
    }
    // With Print Screen chosen, the settings' modifiers and key are not used.
    if (settings.usePrintScreen)
        key->registerKey(0, VirtualKeys::VK_SNAPSHOT);
    else
        key->registerKey(settings.modifiers, settings.key);
}

void HotkeyController::usePortal(const Settings& settings) {
    const QString trigger = GlobalShortcutsPortal::triggerFor(settings.usePrintScreen, settings.modifiers, settings.key);
    // Connections are made only when the portal is created, so calling again for new settings does
    // not double them.
    if (portal) {
        // Once registered the desktop holds the key; before that, the
        // newest settings are what is asked for.
        portal->start(shortcutDescription(), trigger);
        return;
    }
    portal = std::make_unique<GlobalShortcutsPortal>();
    // GNOME 43 has no global shortcuts in its portal, but a list of
    // custom shortcuts of its own the user may let us join.
    if (GnomeKeyBinding::desktopIsGnome())
        useGnomeKeys();
    connect(portal.get(), &GlobalShortcutsPortal::activated, this, &HotkeyController::pressWith);
    connect(portal.get(), &GlobalShortcutsPortal::registered, this, [this](const QString& onKey) {
        qInfo("clipvane: hot key: registered with the desktop through its GlobalShortcuts portal, %s",
              onKey.isEmpty() ? "on no key yet" : qUtf8Printable(QStringLiteral("on ") + onKey));
        desktopTrigger = onKey;
        emit hotkeyAdviceChanged(hotkeyAdvice());
    });
    connect(portal.get(), &GlobalShortcutsPortal::triggerChanged, this, [this](const QString& onKey) {
        // A repeat of the key already known changes nothing: no log, no advice.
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
        // Set on every report, though only the first is logged; with GNOME present it also opens
        // the add or remove button.
        portalUnavailable = true;
        if (gnomeKeys)
            gnomeKeyChanged();
    });
    connect(portal.get(), &GlobalShortcutsPortal::closed, this, [this] {
        qWarning("clipvane: hot key: the desktop ended the capture key's portal session; it captures no more in "
                 "this run. %s",
                 qUtf8Printable(bindingAdvice()));
        // Only the advice is re-read here; portal and flags stay as they are.
        emit hotkeyAdviceChanged(hotkeyAdvice());
    });
    // A key with no name in the desktop's terms is registered without one
    // all the same: the user can give it one in the desktop's settings,
    // which is what the advice then says.
    portal->start(shortcutDescription(), trigger);
}

// X11 presses carry no activation token, so an empty one is passed on.
void HotkeyController::press() { pressWith({}); }

void HotkeyController::pressWith(const QByteArray& activationToken) {
    if (!live || stopped)
        return;
    // At most one deferred capture waits; presses while it does are dropped.
    if (pending)
        return;
    // Before any capture the gap counts as already long enough, so the first press captures at
    // once; a press 200 ms after a capture waits spacingMs minus 200 ms.
    const qint64 since = sinceLastCapture.isValid() ? sinceLastCapture.elapsed() : spacingMs;
    if (since >= spacingMs) {
        WindowPlacement::useActivationToken(activationToken);
        emit captureRequested();
        return;
    }
    pending = true;
    // The token is kept in the timer's lambda and handed to WindowPlacement only when the capture
    // is finally requested.
    QTimer::singleShot(static_cast<int>(spacingMs - since), Qt::PreciseTimer, this, [this, activationToken] {
        pending = false;
        WindowPlacement::useActivationToken(activationToken);
        emit captureRequested();
    });
}

// Spacing runs from here, when the capture was taken, not from the press that asked for it.
void HotkeyController::captureTaken() { sinceLastCapture.restart(); }

// Nothing clears stopped, so presses are ignored for the rest of the run.
void HotkeyController::stop() { stopped = true; }
