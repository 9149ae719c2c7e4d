#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <vector>

// A system-wide key combination grabbed on the root window. Presses arrive
// through Qt's native event filter on the UI thread.
class X11Hotkey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11Hotkey(QObject* parent = nullptr);
    ~X11Hotkey() override;

    // modifiers holds the hot-key flags 1 ALT, 2 CTRL, 4 SHIFT; the key is a
    // virtual-key code. Another program holding the same combination makes
    // the grab fail; that is not an error, the key simply never arrives.
    // Returns whether at least one grab succeeded.
    // Whether keys can be grabbed here at all: the program talks to an X
    // server. A Wayland compositor gives no client a global key.
    static bool available();
    bool registerKey(uint8_t modifiers, uint16_t virtualKey);
    void unregisterKey();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // Every press of the combination, key repeats included.
    void pressed();

private:
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers;
    };
    std::vector<Grab> grabs;
    uint16_t modifierMask = 0;
};
