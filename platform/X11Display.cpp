#include "platform/X11Display.h"
#include <QCoreApplication>

#include <xcb/xcb.h>

namespace X11Display {

QString unreachableReason(const QByteArray& displayName) {
    if (displayName.isEmpty())
        return QCoreApplication::translate("X11Display", "DISPLAY is not set");
    const QString quoted = QLatin1Char('"') + QString::fromLocal8Bit(displayName) + QLatin1Char('"');
    xcb_connection_t* connection = xcb_connect(displayName.constData(), nullptr);
    const int error = xcb_connection_has_error(connection);
    // A failed connection is still an object that must be released.
    xcb_disconnect(connection);
    switch (error) {
    case 0:
        return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QCoreApplication::translate("X11Display", "DISPLAY %1 is not a display name").arg(quoted);
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QCoreApplication::translate("X11Display", "display %1 has no such screen").arg(quoted);
    default:
        return QCoreApplication::translate("X11Display", "cannot connect to display %1").arg(quoted);
    }
}

}  // namespace X11Display
