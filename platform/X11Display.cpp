#include "platform/X11Display.h"
#include <QCoreApplication>

#include <xcb/xcb.h>

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(X11Display)
};
}  // namespace

namespace X11Display {

QString unreachableReason(const QByteArray& displayName) {
    if (displayName.isEmpty())
        return Texts::tr("DISPLAY is not set");
    const QString quoted = QLatin1Char('"') + QString::fromLocal8Bit(displayName) + QLatin1Char('"');
    xcb_connection_t* connection = xcb_connect(displayName.constData(), nullptr);
    const int error = xcb_connection_has_error(connection);
    // A failed connection is still an object that must be released.
    xcb_disconnect(connection);
    switch (error) {
    case 0:
        return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
        return Texts::tr("DISPLAY %1 is not a display name").arg(quoted);
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return Texts::tr("display %1 has no such screen").arg(quoted);
    default:
        return Texts::tr("cannot connect to display %1").arg(quoted);
    }
}

}  // namespace X11Display
