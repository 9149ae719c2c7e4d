#include "platform/ScreenGrabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <utility>
#include "platform/KWinScreenShotGrabber.h"
#include "platform/PortalScreenshotGrabber.h"
#include "platform/WlrScreencopyGrabber.h"
#include "platform/X11Capture.h"
#include "platform/X11Connection.h"

namespace {

// The screen a monitor rectangle came from. Captures pass a screen's own
// geometry, so an exact match is the usual answer; a rectangle that is no
// screen's is read from the screen under its centre.
QScreen* screenOf(const QRect& monitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* s : screens)
        if (s->geometry() == monitor)
            return s;
    if (QScreen* s = QGuiApplication::screenAt(monitor.center()))
        return s;
    return QGuiApplication::primaryScreen();
}

}  // namespace

std::unique_ptr<ScreenGrabber> ScreenGrabber::create() {
    if (X11Connection::current())
        return std::make_unique<XcbScreenGrabber>();
    // Qt's wayland plugin cannot read the screen at all. A compositor's own
    // interface reads one output at its own resolution, fastest; the portal
    // reads the whole desktop through a file, but every desktop has one.
    // Readers are made more than once a run; the log says once which one it
    // is, and why the ones before it were passed over.
    static bool told = false;
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::make_unique<QtScreenGrabber>();
    const bool tell = !std::exchange(told, true);
    QStringList passedOver;
    QString whyNot;
    if (std::unique_ptr<ScreenGrabber> wlr = WlrScreencopyGrabber::create(&whyNot)) {
        if (tell)
            qInfo("clipvane: capture: wlroots screencopy");
        return wlr;
    }
    passedOver << QStringLiteral("wlroots screencopy: %1").arg(whyNot);
    uint version = 0;
    if (std::unique_ptr<ScreenGrabber> kwin = KWinScreenShotGrabber::create(&whyNot, &version)) {
        if (tell)
            qInfo("clipvane: capture: KWin ScreenShot2 (version %u)", version);
        return kwin;
    }
    // A KWin that will not let us in is worth its own line: the fix is in
    // the desktop entry, not in the compositor.
    if (whyNot.startsWith(QLatin1String("KWin refuses"))) {
        if (tell)
            qWarning("clipvane: capture: %s", qPrintable(whyNot));
        passedOver << QStringLiteral("KWin refuses ScreenShot2");
    } else {
        passedOver << QStringLiteral("KWin ScreenShot2: %1").arg(whyNot);
    }
    if (std::unique_ptr<ScreenGrabber> portal = PortalScreenshotGrabber::create(&whyNot, &version)) {
        if (tell)
            qInfo("clipvane: capture: desktop portal Screenshot (version %u), as %s", version,
                  qPrintable(passedOver.join(QLatin1String("; "))));
        return portal;
    }
    passedOver << QStringLiteral("desktop portal: %1").arg(whyNot);
    if (tell)
        qWarning("clipvane: capture: Qt's screen copy, as nothing else reads the screen (%s)",
                 qPrintable(passedOver.join(QLatin1String("; "))));
    return std::make_unique<QtScreenGrabber>();
}

bool XcbScreenGrabber::grab(const QRect& monitor, QImage& raw) {
    return captureScreenRect(monitor, raw) || QtScreenGrabber().grab(monitor, raw);
}

// A reader that keeps nothing from one grab to the next has nothing to
// ready; Qt's makes new pictures every time.
void ScreenGrabber::prepare(const QSize&) {}

GrabFailure ScreenGrabber::lastFailure() const {
    // Readers other than the portal's say why in the log.
    return {GrabFailure::Kind::Failed, {}};
}

bool ScreenGrabber::needsPermission() const { return false; }

void XcbScreenGrabber::prepare(const QSize& monitor) { prepareScreenCapture(monitor); }

bool QtScreenGrabber::grab(const QRect& monitor, QImage& raw) {
    QScreen* screen = monitor.isEmpty() ? nullptr : screenOf(monitor);
    if (!screen)
        return false;
    // grabWindow's offset is from the screen's corner, not the desktop's.
    const QPoint offset = monitor.topLeft() - screen->geometry().topLeft();
    fromCopy(screen->grabWindow(0, offset.x(), offset.y(), monitor.width(), monitor.height()).toImage(),
             monitor.size(), raw);
    return true;
}

void QtScreenGrabber::fromCopy(const QImage& copy, QSize monitor, QImage& raw) {
    QImage shot = copy.convertToFormat(QImage::Format_RGB32);
    if (shot.isNull()) {
        shot = QImage(monitor, QImage::Format_RGB32);
        shot.fill(Qt::black);
    } else if (shot.size() != monitor) {
        // A plugin that scales hands back device pixels; the editor works in
        // the monitor's own.
        shot = shot.scaled(monitor);
    }
    raw = QImage(monitor, QImage::Format_RGB32);
    opaqueInto(shot.constBits(), shot.bytesPerLine(), raw);
}
