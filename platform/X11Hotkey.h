#pragma once
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <vector>

// A system-wide key combination grabbed on the root window. Presses arrive
// through Qt's native event filter on the UI thread.
class TX11Hotkey : public QAbstractNativeEventFilter {
public:
    TX11Hotkey();
    ~TX11Hotkey() override;

    // Modifiers are the hot-key flags 1 ALT, 2 CTRL, 4 SHIFT; the key is a
    // virtual-key code. Another program holding the same combination makes
    // the grab fail; that is not an error, the key simply never arrives.
    // Returns whether at least one grab succeeded.
    bool Register(uint8_t Modifiers, uint16_t VirtualKey);
    void Unregister();

    // Runs for every press of the combination, key repeats included.
    std::function<void()> OnPressed;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        uint8_t Keycode;
        uint16_t Modifiers;
    };
    std::vector<Grab> Grabs;
    uint16_t ModifierMask = 0;
};
