#include "platform/UserRuntime.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserRuntime {

namespace {

// A real folder (a link is not followed) owned by this user that nobody
// else may read, write or enter.
bool isPrivateFolder(const QByteArray& path, struct stat* info) {
    if (lstat(path.constData(), info) != 0)
        return false;
    return S_ISDIR(info->st_mode) && info->st_uid == geteuid() && (info->st_mode & 077) == 0;
}

}  // namespace

QString privateFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime.startsWith('/') && isPrivateFolder(runtime, &info))
        return QDir::cleanPath(QFile::decodeName(runtime));

    const QString fallback = QDir::tempPath() + QStringLiteral("/clipvane-%1").arg(geteuid());
    const QByteArray path = QFile::encodeName(fallback);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return {};
    // Ours, but left open (an old umask, a hand-made folder): close it.
    if ((info.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
        return {};
    return isPrivateFolder(path, &info) ? fallback : QString();
}

bool peerIsThisUser(qintptr socketDescriptor) {
    if (socketDescriptor < 0)
        return false;
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof peer)
        return false;
    return peer.uid == geteuid();
}

}  // namespace UserRuntime
