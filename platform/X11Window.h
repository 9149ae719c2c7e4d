#pragma once
class QWidget;

namespace X11Window {
// Keeps a top-level window out of task bars and window switchers
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER). Call after the
// widget has a native window and before it is shown; does nothing without
// an X11 connection.
void skipTaskbarAndPager(QWidget* window);
// Sends each change of the window's opacity to the X server as it is made.
// Qt's event loop flushes its X connection only when X events come in, so
// changes made from a timer alone (a fade) would wait in the connection's
// buffer and reach the server all at once, long after. Call after the
// widget has a native window; does nothing without an X11 connection.
void sendOpacityChangesAtOnce(QWidget* window);
}  // namespace X11Window
