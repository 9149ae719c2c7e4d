#pragma once
#include <QByteArray>
#include <QString>

namespace X11Display {
// Opens and at once closes a connection to the X server named by
// displayName (the form of $DISPLAY). Empty when the server accepted it;
// otherwise a few words on why not, to be shown to the user. Asked before
// the GUI library connects, since that one aborts the program when it
// cannot.
QString unreachableReason(const QByteArray& displayName);
}  // namespace X11Display
