/*
 * Tests whether the Wayland compositor's socket accepts a connection: it builds the socket path,
 * connects once, closes at once, and returns a translated reason on failure or an empty string on
 * success.
 */
#include "platform/WaylandDisplay.h"
#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The texts of this file, in the user's language.
class Texts {
    // Gives Texts a static tr() whose translations are looked up under the WaylandDisplay context.
    Q_DECLARE_TR_FUNCTIONS(WaylandDisplay)
};
}  // namespace

namespace WaylandDisplay {

QString unreachableReason(const QByteArray& displayName, const QByteArray& runtimeDir) {
    if (displayName.isEmpty())
        return Texts::tr("WAYLAND_DISPLAY is not set");
    const QString quoted = QLatin1Char('"') + QString::fromLocal8Bit(displayName) + QLatin1Char('"');
    QByteArray path = displayName;
    if (!path.startsWith('/')) {
        // As the compositor's clients find it: a name is a socket in the
        // runtime folder.
        if (runtimeDir.isEmpty())
            return Texts::tr("XDG_RUNTIME_DIR is not set, so Wayland display %1 cannot be found").arg(quoted);
        // For example, name "wayland-0" with runtime folder "/run/user/1000" gives
        // "/run/user/1000/wayland-0".
        path = runtimeDir + '/' + displayName;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Greater-or-equal keeps one byte spare; with address zeroed above, the copied path stays
    // NUL-terminated.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return Texts::tr("the path of Wayland display %1 is too long").arg(quoted);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Texts::tr("cannot connect to Wayland display %1 (%2)").arg(quoted, QString::fromLocal8Bit(strerror(errno)));
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        return Texts::tr("cannot connect to Wayland display %1 (%2)").arg(quoted, QString::fromLocal8Bit(strerror(error)));
    return {};
}

}  // namespace WaylandDisplay
