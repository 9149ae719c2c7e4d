#include "platform/UserRuntime.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include "platform/Paths.h"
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

// Makes each missing folder on the way to path, mode 0700 as the base
// directory rules ask for; folders already there are left as they are.
bool makeMissingFolders(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString sofar;
    for (const QString& part : parts) {
        sofar += QLatin1Char('/') + part;
        if (mkdir(QFile::encodeName(sofar).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

QString privateFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime.startsWith('/') && isPrivateFolder(runtime, &info))
        return QDir::cleanPath(QFile::decodeName(runtime));

    // Not the shared temp folder: any user can make a name there first,
    // and then every start runs as a copy of its own, or finds a socket
    // someone else listens on. Nobody else can make anything in our cache.
    QString cache = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || QDir::isRelativePath(cache)) {
        const QString home = Paths::profileFolder();
        if (home.isEmpty() || QDir::isRelativePath(home))
            return {};
        cache = home + QStringLiteral("/.cache");
    }
    const QString fallback = QDir::cleanPath(cache + QStringLiteral("/clipvane"));
    if (!makeMissingFolders(fallback))
        return {};
    const QByteArray path = QFile::encodeName(fallback);
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return {};
    // Ours, but left open (an old umask, a hand-made folder): close it.
    if ((info.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
        return {};
    return isPrivateFolder(path, &info) ? fallback : QString();
}

namespace {
bool peerOf(qintptr socketDescriptor, struct ucred* peer) {
    if (socketDescriptor < 0)
        return false;
    socklen_t length = sizeof *peer;
    return getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, peer, &length) == 0 &&
           length == sizeof *peer;
}
}  // namespace

bool peerIsThisUser(qintptr socketDescriptor) {
    struct ucred peer {};
    return peerOf(socketDescriptor, &peer) && peer.uid == geteuid();
}

qint64 peerProcessId(qintptr socketDescriptor) {
    struct ucred peer {};
    return peerOf(socketDescriptor, &peer) && peer.pid > 0 ? qint64(peer.pid) : -1;
}

}  // namespace UserRuntime
