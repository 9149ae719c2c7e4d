#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <pwd.h>
#include <unistd.h>

namespace Paths {

QString ProfileFolder() {
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QString::fromLocal8Bit(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QString();
}

QString ExecutablePath() {
    const QString fromQt = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (!fromQt.isEmpty())
        return fromQt;
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ExecutableFolder() {
    QString dir = QFileInfo(ExecutablePath()).absolutePath();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString AutostartFolder() {
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = ProfileFolder() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

}  // namespace Paths
