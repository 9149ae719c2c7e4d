/*
 * Grabs one key combination on the X root window over Qt's connection and turns its presses into
 * the pressed signal. registerKey maps the virtual key to a keysym and then to every keycode that
 * carries it, grabs each one, and records only the grabs the server accepted. unregisterKey
 * releases exactly those recorded grabs. The native event filter is installed at construction only
 * when an application object exists, and it consumes presses only while grabs are held.
 */
#include "platform/X11Hotkey.h"

#include <QCoreApplication>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include "platform/VirtualKeys.h"
#include "platform/X11Connection.h"

namespace {

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// NumLock is Mod2 on every common layout; CapsLock is the Lock modifier.
constexpr uint16_t numLockMask = XCB_MOD_MASK_2;
// X matches a grab's modifiers exactly, so each of these four lock states is grabbed separately; a
// Ctrl hot key becomes grabs on Control, Control|Lock, Control|Mod2 and Control|Lock|Mod2.
constexpr uint16_t ignoredMasks[] = {0, XCB_MOD_MASK_LOCK, numLockMask, XCB_MOD_MASK_LOCK | numLockMask};

}  // namespace

X11Hotkey::X11Hotkey(QObject* parent) : QObject(parent) {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Hotkey::~X11Hotkey() {
    unregisterKey();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11Hotkey::available() { return X11Connection::current() != nullptr; }

bool X11Hotkey::registerKey(uint8_t modifiers, uint16_t virtualKey) {
    // Releasing earlier grabs first means a call that fails leaves no key grabbed.
    unregisterKey();
    xcb_connection_t* c = X11Connection::current();
    const uint32_t keysym = VirtualKeys::toKeysym(virtualKey);
    if (!c || keysym == 0)
        return false;

    modifierMask = 0;
    if (modifiers & 1)
        modifierMask |= XCB_MOD_MASK_1;
    if (modifiers & 2)
        modifierMask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 4)
        modifierMask |= XCB_MOD_MASK_SHIFT;

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    // One keysym can sit on several keycodes; the returned list ends at XCB_NO_SYMBOL.
    xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr;
    const xcb_window_t root = rootWindow(c);
    for (xcb_keycode_t* code = codes; code && *code != XCB_NO_SYMBOL; ++code) {
        for (uint16_t ignored : ignoredMasks) {
            const uint16_t mods = modifierMask | ignored;
            // The checked form reports BadAccess when another client holds
            // the combination; an unchecked grab would fail silently and
            // leave us believing we own the key.
            xcb_void_cookie_t cookie =
                xcb_grab_key_checked(c, 1, root, mods, *code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                free(error);
                // A refused combination is only skipped, so the call succeeds if any single grab
                // holds.
                continue;
            }
            grabs.push_back({*code, mods});
        }
    }
    free(codes);
    if (symbols)
        xcb_key_symbols_free(symbols);
    xcb_flush(c);
    return !grabs.empty();
}

void X11Hotkey::unregisterKey() {
    xcb_connection_t* c = X11Connection::current();
    if (c && !grabs.empty()) {
        const xcb_window_t root = rootWindow(c);
        for (const Grab& g : grabs)
            xcb_ungrab_key(c, g.keycode, root, g.modifiers);
        xcb_flush(c);
    }
    grabs.clear();
}

bool X11Hotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (grabs.empty() || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client with SendEvent; masking it off treats them
    // like real presses.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // CapsLock and NumLock are dropped from the state, so a press matches whichever of them is on.
    const uint16_t relevant = key->state & (XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    for (const Grab& g : grabs) {
        if (g.keycode == key->detail && relevant == modifierMask) {
            emit pressed();
            return true;
        }
    }
    return false;
}
