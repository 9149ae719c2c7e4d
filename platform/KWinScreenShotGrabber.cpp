#include "platform/KWinScreenShotGrabber.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include "platform/X11Capture.h"

namespace {

const QString service = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString objectPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString interface = QStringLiteral("org.kde.KWin.ScreenShot2");
// KWin's answer to an executable its desktop entries do not grant the
// interface to.
const QString notAuthorized = QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized");
const QString invalidScreen = QStringLiteral("org.kde.KWin.ScreenShot2.Error.InvalidScreen");

// KWin answers a capture on its next frame; on a software renderer that is
// still well under a second. Past these the compositor counts as stuck for
// this grab.
constexpr int probeMs = 1500;
constexpr int grabMs = 4000;

// Anything the reply says about sizes is checked against these before
// memory is sized from it.
constexpr int maxSide = 32768;
constexpr qsizetype maxBytes = qsizetype(1) << 30;

// The formats a frame is read from, each with its twin that stores the
// colours the same way and ignores the alpha: what the screen shows is the
// colour channels as stored, so the alpha is dropped, not blended.
QImage::Format opaqueTwin(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return QImage::Format_RGB32;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied: return QImage::Format_RGBX8888;
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied: return QImage::Format_BGR30;
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied: return QImage::Format_RGB30;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: return QImage::Format_RGBX64;
    case QImage::Format_RGB888: return QImage::Format_RGB888;
    case QImage::Format_BGR888: return QImage::Format_BGR888;
    default: return QImage::Format_Invalid;
    }
}

// A uint (or int) entry of the results; false when missing or of another
// type. KWin sends them as D-Bus uints.
bool unsignedEntry(const QVariantMap& results, const char* key, quint64& value) {
    const QVariant v = results.value(QLatin1String(key));
    switch (v.metaType().id()) {
    case QMetaType::UInt: value = v.toUInt(); return true;
    case QMetaType::Int:
        if (v.toInt() < 0)
            return false;
        value = quint64(v.toInt());
        return true;
    default: return false;
    }
}

QString describeError(const QDBusMessage& reply) {
    return QStringLiteral("%1: %2").arg(reply.errorName(), reply.errorMessage().left(200));
}

// The output Qt shows the monitor on, by the name KWin gave it.
QString outputName(const QRect& monitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* s : screens)
        if (s->geometry() == monitor)
            return s->name();
    if (const QScreen* s = QGuiApplication::screenAt(monitor.center()))
        return s->name();
    return {};
}

// Both ends close on exec, so a program we start never holds the write end
// and keeps the pipe open. Only our end never blocks: KWin's writer may
// take a full pipe for an error rather than wait on it.
struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        const int flags = fcntl(read, F_GETFL);
        return flags >= 0 && fcntl(read, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    void closeWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0)
            ::close(read);
    }
};

// One CaptureScreen call for the output named, its reply waited for at most
// until deadline. The pipe's write end we hold is closed once the call is
// out, so that KWin's copy is the only one left.
QDBusMessage captureScreen(const QString& name, Pipe& pipe, int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("CaptureScreen"));
    QVariantMap options;
    // The user is about to draw their own pointer, and edits the output's
    // own pixels.
    options.insert(QStringLiteral("include-cursor"), false);
    options.insert(QStringLiteral("native-resolution"), true);
    call << name << options << QVariant::fromValue(QDBusUnixFileDescriptor(pipe.write));
    pipe.closeWrite();
    // Block, not BlockWithGui: the UI thread waits without running events.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, std::max(1, timeoutMs));
}

}  // namespace

bool KWinScreenShotGrabber::parseReply(const QVariantMap& results, Frame& frame, QString& why) {
    const QVariant type = results.value(QStringLiteral("type"));
    if (type.metaType().id() != QMetaType::QString || type.toString() != QLatin1String("raw")) {
        why = QStringLiteral("the reply is not of type raw");
        return false;
    }
    quint64 width = 0, height = 0, stride = 0, format = 0;
    if (!unsignedEntry(results, "width", width) || !unsignedEntry(results, "height", height) ||
        !unsignedEntry(results, "stride", stride) || !unsignedEntry(results, "format", format)) {
        why = QStringLiteral("the reply lacks a width, height, stride or format");
        return false;
    }
    if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
        why = QStringLiteral("the reply gives a picture of %1x%2").arg(width).arg(height);
        return false;
    }
    if (format >= QImage::NImageFormats || opaqueTwin(QImage::Format(format)) == QImage::Format_Invalid) {
        why = QStringLiteral("the reply gives picture format %1, which we do not read").arg(format);
        return false;
    }
    const auto imageFormat = QImage::Format(format);
    const qsizetype minStride = (qsizetype(width) * QImage::toPixelFormat(imageFormat).bitsPerPixel() + 7) / 8;
    if (stride < quint64(minStride) || stride > quint64(maxBytes) || qsizetype(stride) * qsizetype(height) > maxBytes) {
        why = QStringLiteral("the reply gives a stride of %1 bytes for rows of %2").arg(stride).arg(minStride);
        return false;
    }
    double scale = 1.0;
    if (results.contains(QStringLiteral("scale"))) {
        const QVariant s = results.value(QStringLiteral("scale"));
        bool ok = false;
        scale = s.toDouble(&ok);
        if (!ok || !std::isfinite(scale) || scale < 0.1 || scale > 16) {
            why = QStringLiteral("the reply gives a scale of %1").arg(s.toString());
            return false;
        }
    }
    frame.size = QSize(int(width), int(height));
    frame.stride = qsizetype(stride);
    frame.format = imageFormat;
    frame.scale = scale;
    return true;
}

bool KWinScreenShotGrabber::toPicture(const Frame& frame, const QByteArray& pixels, QImage& raw) {
    const QImage::Format twin = opaqueTwin(frame.format);
    if (twin == QImage::Format_Invalid || frame.size.isEmpty() || pixels.size() < frame.bytes())
        return false;
    const auto* data = reinterpret_cast<const uchar*>(pixels.constData());
    if (raw.size() != frame.size || raw.format() != QImage::Format_RGB32)
        raw = QImage(frame.size, QImage::Format_RGB32);
    if (raw.isNull())
        return false;
    if (twin == QImage::Format_RGB32) {
        opaqueInto(data, frame.stride, raw);
        return true;
    }
    // Read in place, as the twin that ignores the alpha, then made RGB32.
    const QImage stored(data, frame.size.width(), frame.size.height(), frame.stride, twin);
    const QImage converted = stored.convertToFormat(QImage::Format_RGB32);
    if (converted.isNull())
        return false;
    opaqueInto(converted.constBits(), converted.bytesPerLine(), raw);
    return true;
}

bool KWinScreenShotGrabber::fitsMonitor(QSize picture, double scale, QSize monitor) {
    if (picture.isEmpty() || monitor.isEmpty() || !(scale > 0))
        return false;
    // A fractional scale rounds the output's pixel size either way.
    const double slack = std::ceil(scale) + 1;
    return std::abs(picture.width() - monitor.width() * scale) <= slack &&
           std::abs(picture.height() - monitor.height() * scale) <= slack;
}

KWinScreenShotGrabber::Read KWinScreenShotGrabber::readPipe(int fd, qsizetype want, const QDeadlineTimer& deadline,
                                                            QByteArray& out) {
    out.resize(want);
    qsizetype have = 0;
    while (have < want) {
        const ssize_t n = ::read(fd, out.data() + have, size_t(want - have));
        if (n > 0) {
            have += n;
            continue;
        }
        if (n == 0) {
            out.resize(have);
            return Read::Ended;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            out.resize(have);
            return Read::Failed;
        }
        if (deadline.hasExpired()) {
            out.resize(have);
            return Read::TimedOut;
        }
        pollfd in{fd, POLLIN, 0};
        const int ready = poll(&in, 1, int(std::min<qint64>(deadline.remainingTime(), 60000)));
        if (ready < 0 && errno != EINTR) {
            out.resize(have);
            return Read::Failed;
        }
        // A timeout or a hang-up is seen by the next read or check.
    }
    return Read::Done;
}

std::unique_ptr<KWinScreenShotGrabber> KWinScreenShotGrabber::create(QString* whyNot, uint* version) {
    auto fail = [&](const QString& why) {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus"));
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(service);
    if (!owned.isValid() || !owned.value())
        return fail(QStringLiteral("nobody on the session bus offers %1").arg(service));

    QDBusMessage get = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("Version");
    const QDBusMessage got = bus.call(get, QDBus::Block, probeMs);
    if (got.type() != QDBusMessage::ReplyMessage || got.arguments().size() != 1)
        return fail(QStringLiteral("KWin does not say which version of %1 it has (%2)").arg(interface, describeError(got)));
    const QVariant value = got.arguments().constFirst().value<QDBusVariant>().variant();
    bool ok = false;
    const uint v = value.toUInt(&ok);
    if (!ok || v < 1)
        return fail(QStringLiteral("KWin has %1 of version %2").arg(interface, value.toString()));
    if (version)
        *version = v;

    // No output is called "": an executable KWin lets in is told the screen
    // is invalid, one it does not is refused, and neither reads a pixel.
    Pipe pipe;
    if (!pipe.open())
        return fail(QStringLiteral("no pipe: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    const QDBusMessage probe = captureScreen(QString(), pipe, probeMs);
    if (probe.type() == QDBusMessage::ErrorMessage && probe.errorName() == notAuthorized)
        return fail(QStringLiteral("KWin refuses its screenshots to this program (%1); its desktop entry must name "
                                   "this executable by its absolute path in Exec and grant "
                                   "X-KDE-DBUS-Restricted-Interfaces=%2")
                        .arg(describeError(probe), interface));
    if (probe.type() == QDBusMessage::ErrorMessage && probe.errorName() != invalidScreen)
        return fail(QStringLiteral("KWin's %1 does not answer as expected (%2)").arg(interface, describeError(probe)));
    return std::unique_ptr<KWinScreenShotGrabber>(new KWinScreenShotGrabber());
}

bool KWinScreenShotGrabber::grab(const QRect& monitor, QImage& raw) {
    if (refused)
        return false;
    const QDeadlineTimer deadline(grabMs);
    const QString name = outputName(monitor);
    if (name.isEmpty()) {
        qWarning("clipvane: capture: KWin ScreenShot2: no screen shows the monitor at %d,%d", monitor.x(), monitor.y());
        return false;
    }
    Pipe pipe;
    if (!pipe.open()) {
        qWarning("clipvane: capture: KWin ScreenShot2: no pipe: %s", strerror(errno));
        return false;
    }
    const QDBusMessage reply = captureScreen(name, pipe, int(deadline.remainingTime()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (reply.errorName() == notAuthorized) {
            // The grant went away while we ran; saying it at every capture
            // would only repeat it.
            refused = true;
            qWarning("clipvane: capture: KWin refuses its screenshots to this program from now on (%s)",
                     qPrintable(describeError(reply)));
        } else {
            qWarning("clipvane: capture: KWin ScreenShot2, output %s: %s", qPrintable(name),
                     qPrintable(describeError(reply)));
        }
        return false;
    }
    QString why;
    Frame frame;
    const QList<QVariant> arguments = reply.arguments();
    if (arguments.size() != 1 || arguments.constFirst().metaType().id() != qMetaTypeId<QDBusArgument>()) {
        why = QStringLiteral("the reply is not a dictionary");
    } else {
        QVariantMap results;
        arguments.constFirst().value<QDBusArgument>() >> results;
        for (auto it = results.begin(); it != results.end(); ++it)
            if (it->metaType().id() == qMetaTypeId<QDBusVariant>())
                *it = it->value<QDBusVariant>().variant();
        parseReply(results, frame, why);
    }
    if (why.isEmpty() && !fitsMonitor(frame.size, frame.scale, monitor.size()))
        why = QStringLiteral("a %1x%2 picture at scale %3 is not the %4x%5 monitor")
                  .arg(frame.size.width())
                  .arg(frame.size.height())
                  .arg(frame.scale)
                  .arg(monitor.width())
                  .arg(monitor.height());
    if (!why.isEmpty()) {
        qWarning("clipvane: capture: KWin ScreenShot2, output %s: %s", qPrintable(name), qPrintable(why));
        return false;
    }
    QByteArray pixels;
    const Read read = readPipe(pipe.read, frame.bytes(), deadline, pixels);
    if (read != Read::Done) {
        qWarning("clipvane: capture: KWin ScreenShot2, output %s: %s after %lld of %lld bytes", qPrintable(name),
                 read == Read::TimedOut ? "the pixels stopped coming"
                 : read == Read::Ended  ? "KWin closed the pipe"
                                        : "the pipe broke",
                 qlonglong(pixels.size()), qlonglong(frame.bytes()));
        return false;
    }
    if (!toPicture(frame, pixels, raw)) {
        qWarning("clipvane: capture: KWin ScreenShot2, output %s: no memory for a %dx%d picture", qPrintable(name),
                 frame.size.width(), frame.size.height());
        return false;
    }
    return true;
}
