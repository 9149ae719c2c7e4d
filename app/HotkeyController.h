#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

#include "settings/Settings.h"

class GlobalShortcutsPortal;
class GnomeKeyBinding;
class X11Hotkey;

// The system-wide capture key: grabbed from the settings on X11; where no
// program may grab a key (Wayland), registered with the desktop through its
// portal's global shortcuts when it offers them. Either way turned into
// capture requests. Presses in the first moments after start-up are dropped,
// and a press that comes right after a capture waits for a short gap instead
// of being lost, so that the UI thread never sleeps.
class HotkeyController : public QObject {
    Q_OBJECT
public:
    // Presses count only this long after the controller is made.
    static constexpr int liveAfterMs = 100;
    // The least time between the end of a capture and the next one a press
    // asks for.
    static constexpr int spacingMs = 10;

    explicit HotkeyController(QObject* parent = nullptr);
    ~HotkeyController() override;

    bool isLive() const { return live && !stopped; }
    // Empty where the settings' key captures. Where this session gives
    // programs no global key, how to bind one to "clipvane --capture" in
    // the desktop's own settings, in the user's words.
    static QString noHotkeyAdvice();
    // Where the desktop holds the capture key (registered through its
    // portal), which key it is on (trigger, as the desktop names it; empty
    // when none yet) and where the user changes it, in the user's words.
    static QString desktopHotkeyAdvice(const QString& trigger);
    // What the user needs to know about the capture key now: empty where
    // the settings' key captures, desktopHotkeyAdvice once the desktop
    // holds it, noHotkeyAdvice otherwise (also while the portal is still
    // being asked: no key is promised before it works).
    QString hotkeyAdvice() const;
    // The advice on GNOME without the portal's global shortcuts, where the
    // program can add the capture key to GNOME's own custom shortcuts:
    // bound names the key GNOME holds for us (GNOME's accelerator syntax;
    // empty when none), note what became of the last try.
    // listed tells whether GNOME's list holds our shortcut.
    static QString gnomeHotkeyAdvice(bool listed, const QString& bound, const QString& note = {});

    // Whether the capture key can be added to GNOME's shortcuts now, and
    // whether ours is there to be removed (never both, neither while GNOME's
    // settings are being written).
    bool canAddGnomeKey() const;
    bool canRemoveGnomeKey() const;

public slots:
    // Grabs the combination the settings name (Print Screen alone, or the
    // modifiers and key), giving up the one held before. Without X11 the
    // first call asks the desktop portal to hold that key; the desktop owns
    // the binding from then on, so later calls change nothing there.
    void grabFor(const Settings& settings);
    // One press of the key, as the X server or the desktop reports it.
    void press();
    // A capture has just been taken, by whatever asked for it.
    void captureTaken();
    // Presses no longer count: the program is ending.
    void stop();
    // With the user's consent: GNOME runs "clipvane --capture" on the key
    // settings name (another one for Print Screen, which is GNOME's own).
    void addGnomeKey(const Settings& settings);
    // Takes our shortcut out of GNOME's again.
    void removeGnomeKey();

signals:
    void captureRequested();
    // hotkeyAdvice() is now advice.
    void hotkeyAdviceChanged(const QString& advice);
    // canAddGnomeKey() or canRemoveGnomeKey() may have changed.
    void gnomeKeyActionsChanged(bool canAdd, bool canRemove);

private:
    void usePortal(const Settings& settings);
    // One press; activationToken, when not empty, goes to the window the
    // capture shows.
    void pressWith(const QByteArray& activationToken);
    void useGnomeKeys();
    void gnomeKeyChanged();

    std::unique_ptr<GnomeKeyBinding> gnomeKeys;
    // What GNOME holds for us, once looked up.
    bool gnomeKnown = false;
    bool gnomeListed = false;
    QString gnomeBound;
    // The key the last add asked for first.
    QString gnomeWanted;
    QString gnomeNote;
    bool portalUnavailable = false;
    QTimer liveTimer;
    QElapsedTimer sinceLastCapture;
    std::unique_ptr<X11Hotkey> key;
    std::unique_ptr<GlobalShortcutsPortal> portal;
    QString desktopTrigger;
    bool live = false;
    bool pending = false;
    bool stopped = false;
    bool unavailableSaid = false;
};
