#include "platform/X11Window.h"

#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include "platform/X11Connection.h"

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return atom;
}
}  // namespace

namespace X11Window {

void skipTaskbarAndPager(QWidget* window) {
    xcb_connection_t* c = X11Connection::current();
    if (!c || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The window manager reads _NET_WM_STATE when the window is mapped, so
    // the atoms are appended to whatever Qt has put there already.
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t atoms[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, atoms);
    xcb_flush(c);
}

void sendOpacityChangesAtOnce(QWidget* window) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle || !X11Connection::current())
        return;
    // QWindow tells of the change once its platform window has queued the
    // property change.
    QObject::connect(handle, &QWindow::opacityChanged, handle, [] {
        if (xcb_connection_t* c = X11Connection::current())
            xcb_flush(c);
    });
}

}  // namespace X11Window
