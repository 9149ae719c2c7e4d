#pragma once
#include <cstdint>
#include <span>

// Configured keys are stored as Windows virtual-key codes; X11 speaks in
// keysyms. This table is the only place where one becomes the other.
namespace VirtualKeys {
constexpr uint16_t VK_SNAPSHOT = 44;  // Print Screen

// The keysym a virtual-key code stands for; 0 when it has none.
uint32_t toKeysym(uint16_t virtualKey);
// The key's name in the XDG shortcuts format, which is its xkbcommon keysym
// name ("Print", "F6", "a", "KP_1", "comma"). Null for a key with no
// keysym, and for modifier and lock keys, which no shortcut ends in.
const char* xdgKeyName(uint16_t virtualKey);
// The virtual-key code of a keysym (letters of either case give the
// upper-case code; keypad digits keep their own codes); 0 when none.
uint16_t fromKeysym(uint32_t keysym);
// The digit-row code ('0' to '9') of a physical key from the keysyms on its
// levels (group 1, levels 1 to 4): a key that carries a digit on any of
// them is that digit's key whatever the layout, so Ctrl+1 stays on the same
// key on a French keyboard, where the digit needs Shift. 0 for other keys.
uint16_t digitOfKeyLevels(std::span<const uint32_t> levels);
// The virtual-key code of a Qt key event. nativeScanCode is the X key code
// (0 when unknown): a key of the digit row gives its digit's code;
// otherwise the keysym decides where the platform gives one (X11), else
// Qt's key code. Keypad keys keep their own codes; 0 when the key has none.
uint16_t ofKeyEvent(int qtKey, bool keypad, uint32_t nativeVirtualKey, uint32_t nativeScanCode = 0);
// ofKeyEvent with the pressed key's levels already looked up; empty levels
// when the physical key is unknown.
uint16_t ofKeyEventWithLevels(int qtKey, bool keypad, uint32_t nativeVirtualKey, std::span<const uint32_t> levels);
}  // namespace VirtualKeys
