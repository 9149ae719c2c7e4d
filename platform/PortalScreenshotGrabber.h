#pragma once
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include "platform/ScreenGrabber.h"

class PortalResponseWaiter;
class QThread;

// Reads outputs through the desktop portal's Screenshot interface
// (org.freedesktop.portal.Screenshot), which every Wayland desktop with
// xdg-desktop-portal offers in one form or another: the portal writes a
// picture of the whole desktop to a file and names it in its answer; we cut
// the monitor out of it and delete the file when it lies in the user's own
// folders. Slower than a compositor's own interface, so it is the last
// reader before Qt's. A grab waits a few seconds at most for the answer,
// on a thread of its own, without running the UI thread's events.
class PortalScreenshotGrabber final : public ScreenGrabber {
public:
    // Null unless the session bus has a portal whose Screenshot interface
    // answers in time; whyNot, when given, then says why. version, when
    // given, gets the interface's version.
    static std::unique_ptr<PortalScreenshotGrabber> create(QString* whyNot = nullptr, uint* version = nullptr);
    ~PortalScreenshotGrabber() override;

    // raw gets the monitor's part of the desktop picture, at the picture's
    // scale. A refusal, a timeout or a file we will not read makes it false,
    // with one line in the log.
    bool grab(const QRect& monitor, QImage& raw) override;
    GrabFailure lastFailure() const override { return failure; }
    void beginCapture() override { holding = true; }
    void endCapture() override {
        holding = false;
        held = QImage();
    }
    // On GNOME, whose portal asks the user first: a grab then looks at the
    // stored answer first, and makes no request that would raise GNOME's
    // question at a moment nobody expects it, nor one bound to be refused.
    bool needsPermission() const override { return asksFirst; }

    // The local file a portal's uri names: a file: URL without a host (or
    // with localhost) of an absolute path. Empty for anything else.
    static QString localPath(const QString& uri);

    // The identity of a file we read, so that only that file is deleted.
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
    };
    // The bytes of the file at path, which must be a regular file (a link
    // is not followed) of at most maxBytes; id gets its identity. False with
    // why set otherwise.
    static bool readFile(const QString& path, qint64 maxBytes, QByteArray& bytes, FileId& id, QString& why);
    // The picture in bytes, decoded with its sides bounded; null when it is
    // not one or too large.
    static QImage decode(const QByteArray& bytes);
    // Deletes path when it is still the file id names, a regular file of
    // ours, and lies in one of folders (a folder or below it, links in the
    // folders' paths resolved). False when it was left alone.
    static bool removeIfOurs(const QString& path, const FileId& id, const QStringList& folders);
    // Deletes the picture a portal's answer names (uri) when it is a file
    // of ours in the home or temporary folder, as a grab does once it has
    // read it.
    static bool removeAnswerFile(const QString& uri);

    // The part of a picture of the whole desktop that shows monitor.
    // desktop is the desktop's geometry in the same virtual-desktop pixels
    // as monitor; picture is the picture's size. A picture larger than the
    // desktop (outputs at a higher scale) is mapped by the ratio of the
    // sizes. Empty when the monitor is not inside the desktop.
    static QRect outputRect(const QRect& monitor, const QRect& desktop, QSize picture);
    // raw made the outputRect part of whole, as Format_RGB32, opaque. False
    // when that part is empty.
    static bool cut(const QImage& whole, const QRect& monitor, const QRect& desktop, QImage& raw);

private:
    explicit PortalScreenshotGrabber(bool asksFirst);
    bool fail(GrabFailure::Kind kind, const QString& detail);
    // The thread the portal's answers arrive on, and what waits for them
    // there: the UI thread blocks on it for a bounded time.
    std::unique_ptr<QThread> thread;
    PortalResponseWaiter* waiter = nullptr;
    quint64 requests = 0;
    // The whole desktop as the portal last gave it; false with failure set
    // when it gave nothing.
    bool readDesktop(QImage& whole);

    bool asksFirst = false;
    GrabFailure failure;
    // Within one capture, the desktop's picture, read once for every
    // monitor: each request costs the user most of a second.
    bool holding = false;
    QImage held;
};
