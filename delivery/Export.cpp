#include "delivery/Export.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QRect ExportRect(const QRect& Sel, const QImage& Image) {
    const qint64 left = std::max<qint64>(Sel.x(), 0);
    const qint64 top = std::max<qint64>(Sel.y(), 0);
    // A selection lying wholly off the image would come out with its far edge
    // before its near one; it is collapsed so that sizes stay non-negative.
    const qint64 right = std::max(std::min<qint64>(qint64(Sel.x()) + Sel.width(), Image.width()), left);
    const qint64 bottom = std::max(std::min<qint64>(qint64(Sel.y()) + Sel.height(), Image.height()), top);
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QByteArray EncodeRegion(const QImage& Current, const QRect& Sel) {
    return EncodeJpeg(Current, ExportRect(Sel, Current));
}

QImage ClipboardPicture(const QImage& Current, const QRect& Sel) {
    if (Sel.width() <= 0 || Sel.height() <= 0)
        return {};
    QImage picture(Sel.width(), Sel.height(), QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    picture.fill(Qt::black);
    if (Current.isNull())
        return picture;
    const QImage source =
        Current.format() == QImage::Format_RGB32 ? Current : Current.convertToFormat(QImage::Format_RGB32);
    const QRect inside = ExportRect(Sel, source);
    const int width = inside.width();
    for (int y = inside.y(); y < inside.y() + inside.height() && width > 0; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y)) + inside.x();
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(y - Sel.y())) + (inside.x() - Sel.x());
        std::memcpy(to, from, static_cast<size_t>(width) * sizeof(QRgb));
    }
    return picture;
}

QString SaveTimeStamp(const QDateTime& Now) {
    const QDate d = Now.date();
    const QTime t = Now.time();
    return QString::asprintf("%04d-%02d-%02d_%02d-%02d-%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

QString SaveFileName(const QString& ImagesDir, const QDateTime& Now) {
    return ImagesDir + QLatin1Char('/') + SaveTimeStamp(Now) + QStringLiteral(".jpg");
}

namespace {

// Beyond this many pictures in one second something is wrong with the folder.
constexpr int MaxSuffix = 10000;

QString Numbered(const QString& Name, int Number) {
    if (Number < 2)
        return Name;
    return Name.left(Name.size() - 4) + QStringLiteral("_%1.jpg").arg(Number);
}

bool WriteAll(int Fd, const QByteArray& Data) {
    const char* p = Data.constData();
    qsizetype left = Data.size();
    while (left > 0) {
        const ssize_t n = ::write(Fd, p, static_cast<size_t>(left));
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
int CreateTemporary(const QString& Folder, QByteArray& TempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        TempPath = QFile::encodeName(Folder + QStringLiteral("/.clipvane-%1-%2.tmp")
                                                  .arg(::getpid())
                                                  .arg(counter.fetch_add(1)));
        const int fd = ::open(TempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the temporary file its final name unless that name exists. Returns 0,
// or the errno of the failure (EEXIST: the name is taken).
int LinkNoReplace(const QByteArray& From, const QByteArray& To) {
    if (::renameat2(AT_FDCWD, From.constData(), AT_FDCWD, To.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without the no-replace rename (some network ones) still
    // refuse a hard link over an existing name.
    if (::link(From.constData(), To.constData()) != 0)
        return errno;
    ::unlink(From.constData());
    return 0;
}

void SyncFolder(const QString& Folder) {
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

TSaveResult SaveRegion(const QByteArray& Jpeg, const QString& ImagesDir, const QDateTime& Now) {
    if (Jpeg.isEmpty())
        return {};
    const QString name = SaveFileName(ImagesDir, Now);
    const TSaveResult failed{{}, QStringLiteral("Unable to create file \"%1\"").arg(name)};
    // An empty folder setting would put the picture at the root of the file
    // system; it is a folder that is not there.
    if (ImagesDir.isEmpty())
        return failed;

    QByteArray temp;
    const int fd = CreateTemporary(ImagesDir, temp);
    if (fd < 0)
        return failed;
    const bool written = WriteAll(fd, Jpeg) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.constData());
        return failed;
    }
    for (int number = 1; number <= MaxSuffix; ++number) {
        const QString candidate = Numbered(name, number);
        const int error = LinkNoReplace(temp, QFile::encodeName(candidate));
        if (error == 0) {
            SyncFolder(ImagesDir);
            return {candidate, {}};
        }
        if (error != EEXIST)
            break;
    }
    ::unlink(temp.constData());
    return failed;
}

TSaveResult SaveRegion(const QByteArray& Jpeg, const QString& ImagesDir) {
    return SaveRegion(Jpeg, ImagesDir, QDateTime::currentDateTime());
}

TSaveResult SaveRegionOrFallback(const QByteArray& Jpeg, const QString& ImagesDir,
                                 const std::function<QString()>& FallbackDir, const QDateTime& Now) {
    const TSaveResult first = SaveRegion(Jpeg, ImagesDir, Now);
    if (!first.Failed() || !FallbackDir)
        return first;
    const QString fallback = FallbackDir();
    if (fallback.isEmpty() || QDir::cleanPath(fallback) == QDir::cleanPath(ImagesDir))
        return first;
    const TSaveResult second = SaveRegion(Jpeg, fallback, Now);
    if (!second.Failed())
        return second;
    return {{}, first.Error + QLatin1Char('\n') + second.Error};
}
