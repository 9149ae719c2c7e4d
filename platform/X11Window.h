#pragma once
class QWidget;

namespace X11Window {
// Keeps a top-level window out of task bars and window switchers
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER). Call after the
// widget has a native window and before it is shown; does nothing without
// an X11 connection.
void skipTaskbarAndPager(QWidget* window);
}  // namespace X11Window
