#pragma once
#include <QByteArray>
#include <QString>

namespace WaylandDisplay {
// Connects to the compositor's socket named by displayName (the form of
// $WAYLAND_DISPLAY: a name in runtimeDir, or an absolute path) and closes
// the connection at once. Empty when the compositor accepted it; otherwise a
// few words on why not, to be shown to the user. Asked before the GUI
// library connects, since that one aborts the program when it cannot.
QString unreachableReason(const QByteArray& displayName, const QByteArray& runtimeDir);
}  // namespace WaylandDisplay
