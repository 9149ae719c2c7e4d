/*
 * Hands the X capture code the xcb connection of Qt's own application instead of a connection of
 * its own.
 */
#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

namespace X11Connection {

xcb_connection_t* current() {
    // Null before a QGuiApplication exists, or when Qt runs on a platform other than X11.
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native ? native->connection() : nullptr;
}

}  // namespace X11Connection
