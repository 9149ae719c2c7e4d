#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

#include "settings/Settings.h"

class GlobalShortcutsPortal;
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

signals:
    void captureRequested();
    // hotkeyAdvice() is now advice.
    void hotkeyAdviceChanged(const QString& advice);

private:
    void usePortal(const Settings& settings);
    // One press; activationToken, when not empty, goes to the window the
    // capture shows.
    void pressWith(const QByteArray& activationToken);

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
