#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <memory>
#include "platform/ScreenGrabber.h"

// Reads outputs of KWin (KDE Plasma's compositor) through its
// org.kde.KWin.ScreenShot2 D-Bus interface: KWin writes the output's pixels,
// at the output's own resolution and without the pointer, into a pipe we
// hand it. KWin only answers executables whose desktop entry grants them
// the interface (X-KDE-DBUS-Restricted-Interfaces); the installed entry of
// this program does. Each grab waits a few seconds at most, for the reply
// and then for the pixels.
class KWinScreenShotGrabber final : public ScreenGrabber {
public:
    // Null unless KWin on the session bus offers ScreenShot2 and lets this
    // executable use it, found out with calls that read no pixels; whyNot,
    // when given, then says why (refused, absent, not answering). version,
    // when given, gets the interface's version.
    static std::unique_ptr<KWinScreenShotGrabber> create(QString* whyNot = nullptr, uint* version = nullptr);

    // raw gets the output's pixel size. A refusal, a timeout or a reply that
    // does not hold together makes it false, with one line in the log.
    bool grab(const QRect& monitor, QImage& raw) override;

    // What a CaptureScreen reply says about the pixels that follow it.
    struct Frame {
        QSize size;
        qsizetype stride = 0;
        QImage::Format format = QImage::Format_Invalid;
        double scale = 1.0;
        // stride * height: what KWin writes into the pipe.
        qsizetype bytes() const { return stride * size.height(); }
    };
    // The reply's results checked as coming from anyone: type "raw", a
    // format we read, sizes and a stride that fit together and within
    // bounds, a sane scale. False with why set otherwise.
    static bool parseReply(const QVariantMap& results, Frame& frame, QString& why);
    // The picture the output shows, from frame.bytes() bytes laid out as
    // frame says: Format_RGB32, every pixel opaque, the colours as stored
    // whatever alpha came with them (the screen shows them so). raw's memory
    // is reused when it already has the size and format.
    static bool toPicture(const Frame& frame, const QByteArray& pixels, QImage& raw);
    // Whether a picture of size at scale can be the monitor: its size over
    // the scale is the monitor's, give or take the rounding of a fractional
    // scale.
    static bool fitsMonitor(QSize picture, double scale, QSize monitor);

    enum class Read { Done, Ended, TimedOut, Failed };
    // Reads exactly want bytes from fd (a pipe, or anything poll can wait
    // on) into out, waiting for more only until deadline. Ended when the
    // writer closed it before, with out holding what came.
    static Read readPipe(int fd, qsizetype want, const QDeadlineTimer& deadline, QByteArray& out);

private:
    KWinScreenShotGrabber() = default;
    // Set once KWin said this executable may not take screenshots, so that
    // later grabs give up at once instead of saying it again.
    bool refused = false;
};
