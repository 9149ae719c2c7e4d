#include "delivery/Export.h"

#include <QCoreApplication>
#include "delivery/Timestamp.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(Export)
};
}  // namespace

QRect exportRect(const QRect& sel, const QImage& image) {
    const qint64 left = std::max<qint64>(sel.x(), 0);
    const qint64 top = std::max<qint64>(sel.y(), 0);
    // A selection lying wholly off the image would come out with its far edge
    // before its near one; it is collapsed so that sizes stay non-negative.
    const qint64 right = std::max(std::min<qint64>(qint64(sel.x()) + sel.width(), image.width()), left);
    const qint64 bottom = std::max(std::min<qint64>(qint64(sel.y()) + sel.height(), image.height()), top);
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QByteArray encodeRegion(const QImage& current, const QRect& sel) {
    return encodeJpeg(current, exportRect(sel, current));
}

QImage clipboardPicture(const QImage& current, const QRect& sel) {
    if (sel.width() <= 0 || sel.height() <= 0)
        return {};
    QImage picture(sel.width(), sel.height(), QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    picture.fill(Qt::black);
    if (current.isNull())
        return picture;
    const QImage source =
        current.format() == QImage::Format_RGB32 ? current : current.convertToFormat(QImage::Format_RGB32);
    const QRect inside = exportRect(sel, source);
    const int width = inside.width();
    for (int y = inside.y(); y < inside.y() + inside.height() && width > 0; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y)) + inside.x();
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(y - sel.y())) + (inside.x() - sel.x());
        std::memcpy(to, from, static_cast<size_t>(width) * sizeof(QRgb));
    }
    return picture;
}

QString saveTimeStamp(const QDateTime& now) { return formatTimestamp(now, '-', '_', '-'); }

QString saveFileName(const QString& imagesDir, const QDateTime& now) {
    return imagesDir + QLatin1Char('/') + saveTimeStamp(now) + QStringLiteral(".jpg");
}

namespace {

// Beyond this many pictures in one second something is wrong with the folder.
constexpr int maxSuffix = 10000;

QString numbered(const QString& name, int number) {
    if (number < 2)
        return name;
    return name.left(name.size() - 4) + QStringLiteral("_%1.jpg").arg(number);
}

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A hidden name in the target folder, so the rename stays on one file system.
// O_EXCL makes it ours alone; mode 0666 leaves the permissions to the umask,
// as for any file the user makes.
int createTemporary(const QString& folder, QByteArray& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = QFile::encodeName(folder + QStringLiteral("/.clipvane-%1-%2.tmp")
                                                  .arg(::getpid())
                                                  .arg(counter.fetch_add(1)));
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the temporary file its final name unless that name exists. Returns 0,
// or the errno of the failure (EEXIST: the name is taken).
int linkNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without the no-replace rename (some network ones) still
    // refuse a hard link over an existing name.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// The system's words for errno. A folder name read from a file that was
// not UTF-8 holds replacement characters and so names a folder that is not
// there; "No such file or directory" alone would leave the user puzzled.
QString systemReason(int error, const QString& folder) {
    if (error == ENOENT && folder.contains(QChar::ReplacementCharacter))
        return Texts::tr("its name is not valid UTF-8 text, so it cannot be found");
    return qt_error_string(error);
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

SaveResult saveRegion(const QByteArray& jpeg, const QString& imagesDir, const QDateTime& now) {
    if (jpeg.isEmpty())
        return {};
    const QString name = saveFileName(imagesDir, now);
    const auto failed = [&](const QString& reason) {
        return SaveResult{{}, Texts::tr("Unable to create file \"%1\"").arg(name), {{imagesDir, reason}}};
    };
    // An empty folder setting would put the picture at the root of the file
    // system; it is a folder that is not there.
    if (imagesDir.isEmpty())
        return failed(Texts::tr("no folder is set"));

    QByteArray temp;
    const int fd = createTemporary(imagesDir, temp);
    if (fd < 0)
        return failed(systemReason(errno, imagesDir));
    int error = writeAll(fd, jpeg) && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        return failed(systemReason(error, imagesDir));
    }
    for (int number = 1; number <= maxSuffix; ++number) {
        const QString candidate = numbered(name, number);
        error = linkNoReplace(temp, QFile::encodeName(candidate));
        if (error == 0) {
            syncFolder(imagesDir);
            return {candidate, {}, {}};
        }
        if (error != EEXIST)
            break;
    }
    ::unlink(temp.constData());
    return failed(error == EEXIST ? Texts::tr("too many pictures were saved there in the same second")
                                  : systemReason(error, imagesDir));
}

SaveResult saveRegion(const QByteArray& jpeg, const QString& imagesDir) {
    return saveRegion(jpeg, imagesDir, QDateTime::currentDateTime());
}

SaveResult saveRegionOrFallback(const QByteArray& jpeg, const QString& imagesDir,
                                 const std::function<QString()>& fallbackDir, const QDateTime& now) {
    const SaveResult first = saveRegion(jpeg, imagesDir, now);
    if (!first.Failed() || !fallbackDir)
        return first;
    const QString fallback = fallbackDir();
    if (fallback.isEmpty() || QDir::cleanPath(fallback) == QDir::cleanPath(imagesDir))
        return first;
    const SaveResult second = saveRegion(jpeg, fallback, now);
    if (!second.Failed())
        return {second.path, {}, first.refusals};
    return {{}, first.error + QLatin1Char('\n') + second.error, first.refusals + second.refusals};
}
