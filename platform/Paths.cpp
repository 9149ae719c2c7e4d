#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>

namespace Paths {

QString profileFolder() {
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QString::fromLocal8Bit(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QString();
}

QString executablePath() {
    const QString fromQt = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (!fromQt.isEmpty())
        return fromQt;
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString autostartFolder() {
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = profileFolder() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString fallbackImagesFolder() {
    // A fresh account often has no Pictures folder yet; a save into a folder
    // that does not exist would lose the picture, so it is made here. When
    // it cannot be made (a read-only home, say) the home folder itself is
    // the last place left.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir().mkpath(pictures) &&
        ::access(QFile::encodeName(pictures).constData(), W_OK) == 0)
        return pictures;
    return profileFolder();
}

}  // namespace Paths
