#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

#include "settings/Settings.h"

class X11Hotkey;

// The system-wide capture key: grabbed from the settings, and turned into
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

public slots:
    // Grabs the combination the settings name (Print Screen alone, or the
    // modifiers and key), giving up the one held before.
    void grabFor(const Settings& settings);
    // One press of the key, as the X server reports it.
    void press();
    // A capture has just been taken, by whatever asked for it.
    void captureTaken();
    // Presses no longer count: the program is ending.
    void stop();

signals:
    void captureRequested();

private:
    QTimer liveTimer;
    QElapsedTimer sinceLastCapture;
    std::unique_ptr<X11Hotkey> key;
    bool live = false;
    bool pending = false;
    bool stopped = false;
    bool unavailableSaid = false;
};
