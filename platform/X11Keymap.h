#pragma once
#include <cstdint>
#include <vector>

// What the X server's keyboard map says about one physical key.
namespace X11Keymap {
// The keysyms of group 1, levels 1 to 4, of an X key code, in level order
// (0 where a level has none); empty when no X display is in use or the code
// is outside the server's range.
std::vector<uint32_t> keyLevels(uint32_t keycode);
}  // namespace X11Keymap
