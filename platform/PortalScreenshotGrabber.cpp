/*
 * Takes a picture of the whole desktop through the portal's Screenshot method and cuts one monitor
 * out of it. readDesktop names the request from our bus name and a token, makes the
 * PortalResponseWaiter expect that path and connects its Response signal before calling
 * Screenshot, then blocks on the waiter's semaphore until a shared deadline. The answer's uri then
 * goes through localPath, readFile, removeIfOurs and decode. grab maps the monitor into the
 * picture with outputRect and copies that part with cut. Between beginCapture and endCapture the
 * decoded desktop is kept in held, so later monitors of the same capture reuse it.
 */
#include "platform/PortalScreenshotGrabber.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMutex>
#include <QRandomGenerator>
#include <QScreen>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/ScreenshotPermission.h"
#include "platform/X11Capture.h"

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Screenshot");
// Each Screenshot call is answered by a Response signal on a Request object whose path the request
// names.
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal is started on demand by the bus the first time it is asked;
// then a desktop-wide picture is taken, encoded and written. Past these the
// portal counts as stuck for this grab.
constexpr int probeMs = 3000;
// readDesktop makes one QDeadlineTimer from this, so the Screenshot call and the wait for its
// Response together take at most 5 s.
constexpr int grabMs = 5000;

// A picture file of the whole desktop, and its sides, are bounded before
// anything is read or decoded.
constexpr qint64 maxFileBytes = qint64(256) << 20;
// maxFileBytes is 256 << 20 = 268,435,456 bytes; decode rejects a picture whose header gives
// either side above maxSide.
constexpr int maxSide = 32768;

}  // namespace

// Lives on the grabber's thread, where the bus delivers the Response signal
// of the request a grab waits for; the grab blocks on the semaphore.
class PortalResponseWaiter : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Readies the waiter for a new request: no code, no results, and any release left by an
    // earlier answer is drained so that wait cannot return a stale one. It must come before the
    // signal is connected.
    void expect(const QString& path) {
        QMutexLocker lock(&mutex);
        expected = path;
        // 2 is not success, so an answer that never filled this in counts as a failure.
        code = 2;
        results.clear();
        while (answered.tryAcquire()) {
        }
    }
    // The answer, when it came before timeoutMs.
    bool wait(int timeoutMs, uint& responseCode, QVariantMap& responseResults) {
        // An expired deadline gives a negative or zero time; clamped to 0, wait then only takes an
        // answer already there.
        if (!answered.tryAcquire(1, std::max(0, timeoutMs)))
            return false;
        QMutexLocker lock(&mutex);
        responseCode = code;
        responseResults = results;
        return true;
    }

public slots:
    // Runs on the waiter's thread; the mutex orders it against expect and wait on the grabbing
    // thread.
    void response(uint responseCode, const QVariantMap& responseResults) {
        QMutexLocker lock(&mutex);
        // A late answer to a request given up on is not this one's.
        if (!calledFromDBus() || message().path() != expected)
            return;
        code = responseCode;
        results = responseResults;
        // With expected cleared, a second signal on the same path is dropped, so the semaphore
        // holds at most one answer per expect.
        expected.clear();
        answered.release();
    }

private:
    QMutex mutex;
    QSemaphore answered;
    QString expected;
    uint code = 2;
    QVariantMap results;
};

QString PortalScreenshotGrabber::localPath(const QString& uri) {
    if (uri.size() > 4096)
        return {};
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || url.hasQuery() || url.hasFragment())
        return {};
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return {};
    const QString path = url.path(QUrl::FullyDecoded);
    // A NUL inside the path would end it early once it is passed to open as a C string.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    return path;
}

bool PortalScreenshotGrabber::readFile(const QString& path, qint64 maxBytes, QByteArray& bytes, FileId& id,
                                       QString& why) {
    const QByteArray native = QFile::encodeName(path);
    // Not a link, and no waiting on a FIFO someone put there.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        why = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("%1 is not a regular file").arg(path);
    else if (st.st_size > maxBytes)
        why = QStringLiteral("%1 holds %2 bytes, more than a picture of the desktop takes").arg(path).arg(st.st_size);
    // ok stays true only when fstat worked and none of the checks set why.
    ok = ok && why.isEmpty();
    if (ok) {
        // One byte more than it said, so that a file still growing shows.
        bytes.resize(qsizetype(st.st_size) + 1);
        qsizetype have = 0;
        // Reads until end of file or until the buffer, one byte larger than stat said, is full;
        // EINTR is retried.
        while (have < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
            if (n > 0) {
                have += n;
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                why = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
                ok = false;
                break;
            }
        }
        // For example stat says 1000 bytes and the buffer holds 1001: reading 1001 means the file
        // grew, reading 900 that it shrank; either fails.
        if (ok && have != st.st_size) {
            why = QStringLiteral("%1 changed while it was read").arg(path);
            ok = false;
        }
        // bytes keeps only what was read.
        bytes.resize(have);
        id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
    }
    ::close(fd);
    return ok;
}

QImage PortalScreenshotGrabber::decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header alone, so an oversized picture is refused before any pixels
    // are decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maxSide || size.height() > maxSide)
        return {};
    // Qt's default bound is below a desktop of several large outputs.
    reader.setAllocationLimit(int((qint64(size.width()) * size.height() * 8) >> 20) + 1);
    QImage image = reader.read();
    // A decoded picture that differs from its header's size, or a failed read, gives null.
    if (image.size() != size)
        return {};
    return image;
}

bool PortalScreenshotGrabber::removeIfOurs(const QString& path, const FileId& id, const QStringList& folders) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat so that a link put at path is not followed; the file must still be the device and
    // inode read and belong to the effective user.
    if (lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        quint64(st.st_dev) != id.device || quint64(st.st_ino) != id.inode)
        return false;
    // The parent folder with links resolved, so a path reaching outside through a link is judged
    // by where it really lies.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    bool inside = false;
    for (const QString& f : folders) {
        const QString root = QFileInfo(f).canonicalFilePath();
        // Without this skip a root of "/" would put every path inside.
        if (root.isEmpty() || root == QLatin1String("/"))
            continue;  // the whole machine is no one's folder
        // The added slash keeps "/home/ab" from counting as inside "/home/a".
        inside = inside || folder == root || folder.startsWith(root + QLatin1Char('/'));
    }
    return inside && ::unlink(native.constData()) == 0;
}

QRect PortalScreenshotGrabber::outputRect(const QRect& monitor, const QRect& desktop, QSize picture) {
    if (monitor.isEmpty() || desktop.isEmpty() || picture.isEmpty() || !desktop.contains(monitor))
        return {};
    // Monitor coordinates relative to the desktop's top-left, where the picture's pixel (0,0)
    // lies.
    const QRect local = monitor.translated(-desktop.topLeft());
    if (picture == desktop.size())
        return local;
    // Each edge is mapped on its own, so that outputs side by side get
    // parts that neither overlap nor leave a gap.
    const double sx = double(picture.width()) / desktop.width();
    const double sy = double(picture.height()) / desktop.height();
    const int left = int(std::lround(local.left() * sx));
    const int top = int(std::lround(local.top() * sy));
    const int right = int(std::lround((local.left() + local.width()) * sx));
    const int bottom = int(std::lround((local.top() + local.height()) * sy));
    // Corners are taken as right - 1 and bottom - 1 because QRect's bottom-right is inclusive; the
    // result is clipped to the picture.
    const QRect mapped = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect(QPoint(0, 0), picture);
    return mapped.isEmpty() ? QRect() : mapped;
}

bool PortalScreenshotGrabber::cut(const QImage& whole, const QRect& monitor, const QRect& desktop, QImage& raw) {
    const QRect part = outputRect(monitor, desktop, whole.size());
    if (part.isEmpty())
        return false;
    // A copy of the part, converted to RGB32, read from by opaqueInto.
    const QImage piece = whole.copy(part).convertToFormat(QImage::Format_RGB32);
    if (piece.isNull())
        return false;
    // raw's memory is reused when it already has the part's size and format.
    if (raw.size() != piece.size() || raw.format() != QImage::Format_RGB32)
        raw = QImage(piece.size(), QImage::Format_RGB32);
    if (raw.isNull())
        return false;
    opaqueInto(piece.constBits(), piece.bytesPerLine(), raw);
    return true;
}

// The identity comes from lstat on the path itself, as no read came first; the same home and
// temporary folders as a grab are allowed.
bool PortalScreenshotGrabber::removeAnswerFile(const QString& uri) {
    const QString path = localPath(uri);
    struct stat st {};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return removeIfOurs(path, FileId{quint64(st.st_dev), quint64(st.st_ino)}, {QDir::homePath(), QDir::tempPath()});
}

// The waiter moves to the thread before it starts, so its response slot runs there and not on the
// caller's thread.
PortalScreenshotGrabber::PortalScreenshotGrabber(bool asksFirst)
    : thread(std::make_unique<QThread>()), waiter(new PortalResponseWaiter), asksFirst(asksFirst) {
    thread->setObjectName(QStringLiteral("clipvane-portal"));
    waiter->moveToThread(thread.get());
    thread->start();
}

// Each grab stops listening before it returns, so nothing on the bus still
// points at the waiter.
PortalScreenshotGrabber::~PortalScreenshotGrabber() {
    // The thread is stopped and joined before the waiter is deleted, so no slot can run on a
    // deleted object.
    thread->quit();
    thread->wait();
    delete waiter;
}

// Probes only the interface's version property; no picture is taken.
std::unique_ptr<PortalScreenshotGrabber> PortalScreenshotGrabber::create(QString* whyNot, uint* version) {
    auto fail = [&](const QString& why) {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus"));
    QDBusMessage get = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // The first call may start the portal, hence the longer probe timeout.
    const QDBusMessage got = bus.call(get, QDBus::Block, probeMs);
    if (got.type() != QDBusMessage::ReplyMessage || got.arguments().size() != 1)
        return fail(QStringLiteral("no desktop portal with a Screenshot interface answers (%1: %2)")
                        .arg(got.errorName(), got.errorMessage().left(200)));
    bool ok = false;
    // Properties.Get wraps the value in a QDBusVariant; a missing, non-numeric or zero version is
    // refused.
    const uint v = got.arguments().constFirst().value<QDBusVariant>().variant().toUInt(&ok);
    if (!ok || v < 1)
        return fail(QStringLiteral("the desktop portal's Screenshot interface has no version"));
    if (version)
        *version = v;
    return std::unique_ptr<PortalScreenshotGrabber>(new PortalScreenshotGrabber(ScreenshotPermission::desktopAsks()));
}

// Logs one line and records kind and detail for lastFailure.
bool PortalScreenshotGrabber::fail(GrabFailure::Kind kind, const QString& detail) {
    qWarning("clipvane: capture: desktop portal: %s", qPrintable(detail));
    failure = {kind, detail};
    return false;
}

bool PortalScreenshotGrabber::grab(const QRect& monitor, QImage& raw) {
    using Kind = GrabFailure::Kind;
    // Cleared so that lastFailure describes this grab only.
    failure = {};
    // Within a capture the held desktop is reused; only without one is the portal asked.
    QImage whole = held;
    if (whole.isNull() && !readDesktop(whole))
        return false;
    if (holding)
        held = whole;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen the monitor itself stands for the desktop, so the whole picture is
    // mapped onto it.
    const QRect desktop = primary ? primary->virtualGeometry() : monitor;
    if (!cut(whole, monitor, desktop, raw))
        return fail(Kind::Failed, QStringLiteral("the %1x%2 picture does not show the monitor at %3,%4")
                                      .arg(whole.width())
                                      .arg(whole.height())
                                      .arg(monitor.x())
                                      .arg(monitor.y()));
    return true;
}

bool PortalScreenshotGrabber::readDesktop(QImage& whole) {
    using Kind = GrabFailure::Kind;
    if (asksFirst) {
        // Before GNOME has its answer a request would raise its question
        // now, over whatever the user meant to capture, and go unanswered
        // for longer than a capture waits; after a no it is refused.
        switch (ScreenshotPermission::lookup()) {
        case ScreenshotPermission::Answer::WillAsk:
            return fail(Kind::NotAllowedYet, QStringLiteral("GNOME has not been asked yet whether programs may take screenshots"));
        case ScreenshotPermission::Answer::No:
            return fail(Kind::Refused,
                        QStringLiteral("GNOME's stored answer is that programs may not take screenshots; to be "
                                       "asked again: %1")
                            .arg(ScreenshotPermission::forgetCommand()));
        case ScreenshotPermission::Answer::Yes:
        case ScreenshotPermission::Answer::Unknown:
            break;  // a store that does not answer is not a refusal
        }
    }
    const QDeadlineTimer deadline(grabMs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(Kind::Failed, QStringLiteral("the session bus is gone"));
    // The portal names the request after our name on the bus and a token of
    // ours, so we listen on it before asking: the answer cannot come first.
    const QString token =
        QStringLiteral("clipvane%1_%2").arg(++requests).arg(QRandomGenerator::global()->generate());
    // The unique name loses its leading colon and its dots become underscores, for example ":1.42"
    // becomes "1_42".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // Expecting before connecting means a Response arriving right after connect is already
    // recognised.
    waiter->expect(request);
    const bool listening = bus.connect(service, request, requestInterface, QStringLiteral("Response"), waiter,
                                       SLOT(response(uint, QVariantMap)));
    auto stopListening = [&] {
        bus.disconnect(service, request, requestInterface, QStringLiteral("Response"), waiter,
                       SLOT(response(uint, QVariantMap)));
    };
    if (!listening)
        return fail(Kind::Failed, QStringLiteral("cannot listen for its answer"));

    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), false);
    // An empty parent window, and interactive false in the options.
    call << QString() << options;
    // The call gets what remains of the deadline, at least 1 ms.
    const QDBusMessage reply = bus.call(call, QDBus::Block, std::max<int>(1, int(deadline.remainingTime())));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        stopListening();
        return fail(Kind::Failed, QStringLiteral("%1: %2").arg(reply.errorName(), reply.errorMessage().left(200)));
    }
    // A portal older than handle_token names a request of its own.
    const QString named = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // The portal's own path replaces ours, and the waiter is made to expect it instead.
    if (!named.isEmpty() && named != request) {
        stopListening();
        waiter->expect(named);
        bus.connect(service, named, requestInterface, QStringLiteral("Response"), waiter,
                    SLOT(response(uint, QVariantMap)));
        request = named;
    }
    uint code = 2;
    QVariantMap results;
    // Waits for whatever the deadline leaves after the call.
    const bool answered = waiter->wait(int(deadline.remainingTime()), code, results);
    stopListening();
    if (!answered)
        return fail(Kind::NoAnswer, QStringLiteral("no picture within %1 s").arg(grabMs / 1000));
    // Code 1 is reported as cancelled; any other nonzero code as refused or failed.
    if (code != 0)
        return fail(Kind::Refused,
                    code == 1 ? QStringLiteral("the screenshot was cancelled") : QStringLiteral("the screenshot was refused or failed"));
    const QVariant uriValue = results.value(QStringLiteral("uri"));
    // A uri that is not a string becomes empty, which localPath refuses.
    const QString uri = uriValue.metaType().id() == QMetaType::QString ? uriValue.toString() : QString();
    const QString path = localPath(uri);
    if (path.isEmpty())
        return fail(Kind::Failed, QStringLiteral("its answer names no local file (%1)").arg(uri.left(300)));
    QByteArray bytes;
    FileId id;
    QString why;
    if (!readFile(path, maxFileBytes, bytes, id, why))
        return fail(Kind::Failed, why);
    // The file is ours to clean up once read: the user asked for a capture,
    // not for a picture in their folders.
    removeIfOurs(path, id, {QDir::homePath(), QDir::tempPath()});
    // The file is already removed when decoding fails, so a bad picture does not stay behind in
    // the user's folders.
    whole = decode(bytes);
    if (whole.isNull())
        return fail(Kind::Failed, QStringLiteral("%1 is no picture we read").arg(path));
    return true;
}

#include "PortalScreenshotGrabber.moc"
