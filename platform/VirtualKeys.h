#pragma once
#include <cstdint>

// Configured keys are stored as Windows virtual-key codes; X11 speaks in
// keysyms. This table is the only place where one becomes the other.
namespace VirtualKeys {
constexpr uint16_t VK_SNAPSHOT = 44;  // Print Screen

// The keysym a virtual-key code stands for; 0 when it has none.
uint32_t ToKeysym(uint16_t VirtualKey);
// The virtual-key code of a keysym (letters of either case give the
// upper-case code; keypad digits keep their own codes); 0 when none.
uint16_t FromKeysym(uint32_t Keysym);
// The virtual-key code of a Qt key event: from its keysym where the
// platform gives one (X11), else from Qt's key code. Keypad keys keep their
// own codes; 0 when the key has none.
uint16_t OfKeyEvent(int QtKey, bool Keypad, uint32_t NativeVirtualKey);
}  // namespace VirtualKeys
