#pragma once
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <vector>

// A system-wide key combination grabbed on the root window. Presses arrive
// through Qt's native event filter on the UI thread.
class X11Hotkey : public QAbstractNativeEventFilter {
public:
    X11Hotkey();
    ~X11Hotkey() override;

    // Modifiers are the hot-key flags 1 ALT, 2 CTRL, 4 SHIFT; the key is a
    // virtual-key code. Another program holding the same combination makes
    // the grab fail; that is not an error, the key simply never arrives.
    // Returns whether at least one grab succeeded.
    bool registerKey(uint8_t modifiers, uint16_t virtualKey);
    void unregisterKey();

    // Runs for every press of the combination, key repeats included.
    std::function<void()> onPressed;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers;
    };
    std::vector<Grab> grabs;
    uint16_t modifierMask = 0;
};
