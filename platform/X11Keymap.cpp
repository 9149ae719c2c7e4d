#include "platform/X11Keymap.h"

#include <cstdlib>
#include <xcb/xcb.h>
#include "platform/X11Connection.h"

namespace X11Keymap {

std::vector<uint32_t> keyLevels(uint32_t keycode) {
    xcb_connection_t* c = X11Connection::current();
    if (!c)
        return {};
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (keycode < setup->min_keycode || keycode > setup->max_keycode)
        return {};

    // One key's row, asked for at each press: the map is always the one in
    // force now, with no copy to keep in step with layout switches (which
    // Qt hears about as XKB events, not as core MappingNotify).
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, static_cast<xcb_keycode_t>(keycode), 1), nullptr);
    if (!reply)
        return {};
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;

    // The server's core view of an XKB map lays a row out as group 1 levels
    // 1-2, group 2 levels 1-2, then group 1 levels 3 and up.
    static constexpr int columns[] = {0, 1, 4, 5};
    std::vector<uint32_t> levels;
    levels.reserve(4);
    for (const int column : columns)
        levels.push_back(column < perCode ? syms[column] : 0);
    free(reply);
    return levels;
}

}  // namespace X11Keymap
