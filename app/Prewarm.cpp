#include "app/Prewarm.h"

#include <QBackingStore>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include "platform/MemoryPages.h"
#include "platform/ScreenGrabber.h"
#include "platform/X11Capture.h"

namespace {

// The pieces of a run, in order, one per turn of the event loop.
enum Step { GrabSegment, Fonts, Editor, StepCount };

// The monitor a first capture most likely reads: the one under the pointer.
QSize likelyMonitor() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

}  // namespace

Prewarm::Prewarm(std::unique_ptr<ScreenGrabber> grabber, QObject* parent)
    : QObject(parent), grabber(std::move(grabber)) {
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &Prewarm::step);
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        schedule(layoutSettleMs);
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { schedule(layoutSettleMs); });
}

Prewarm::~Prewarm() = default;

void Prewarm::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { schedule(layoutSettleMs); });
}

void Prewarm::schedule(int delayMs) {
    nextStep = GrabSegment;
    timer.start(delayMs);
}

void Prewarm::step() {
    switch (nextStep) {
    case GrabSegment: {
        QList<QRect> monitors;
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (const QScreen* screen : screens)
            monitors.append(screen->geometry());
        for (const QSize& size : monitorSizes(monitors))
            grabber->prepare(size);
        break;
    }
    case Fonts: prepareFonts(); break;
    case Editor:
        if (const QSize monitor = likelyMonitor(); !monitor.isEmpty())
            emit editorPrepareRequested(monitor);
        break;
    }
    if (++nextStep < StepCount) {
        timer.start(0);
        return;
    }
    nextStep = GrabSegment;
    emit finished();
}

QList<QSize> Prewarm::monitorSizes(const QList<QRect>& monitors) {
    QList<QSize> sizes;
    for (const QRect& monitor : monitors)
        if (!monitor.isEmpty() && !sizes.contains(monitor.size()))
            sizes.append(monitor.size());
    std::stable_sort(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) {
        return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
    });
    return sizes;
}

void Prewarm::preparePicture(QImage& picture, const QSize& size) {
    if (size.isEmpty() || (picture.size() == size && picture.format() == QImage::Format_RGB32))
        return;
    picture = QImage(size, QImage::Format_RGB32);
    if (!picture.isNull())
        touchPages(picture.bits(), static_cast<size_t>(picture.sizeInBytes()));
}

void Prewarm::prepareBackingStore(QWidget* window, const QSize& size) {
    QBackingStore* store = window ? window->backingStore() : nullptr;
    if (!store || size.isEmpty() || store->size() == size)
        return;
    // Qt makes the back buffer at the first paint after a show, at the
    // window's size, and keeps one that has that size already. What is
    // painted here never shows: the window's first frame covers all of it
    // before Qt hands the buffer to the server.
    store->resize(size);
    const QRect all(QPoint(0, 0), size);
    store->beginPaint(all);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.fillRect(all, Qt::black);
    }
    store->endPaint();
    // On a local X server the buffer is memory shared with the server, whose
    // side of it is mapped page by page the first time the server reads it:
    // at 4K that was most of the first frame's time. A scroll by nothing
    // makes Qt copy the buffer into a pixmap it keeps on the server, which
    // reads every page now. That pixmap is Qt's own, made with the buffer; it
    // costs the server its size in memory from here on, where it would
    // otherwise stay untouched. A server that shares no memory with us would
    // get the whole buffer through its socket for nothing.
    if (screenSharesMemory() && store->scroll(all, 0, 0)) {
        // Qt would take the whole window as scrolled, and show that pixmap
        // rather than the buffer, until the window has been painted over.
        store->beginPaint(all);
        store->endPaint();
    }
}

void Prewarm::prepareFonts() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The face and sizes of the editor's size labels: the first frame
    // measures with the small one and draws with the large one. Loading the
    // font database and rendering the digits is most of that frame's time.
    QImage scratch(96, 32, QImage::Format_RGB32);
    QPainter painter(&scratch);
    const QString digits = QStringLiteral("0123456789");
    for (int pixelSize : {11, 16}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize);
        QFontMetrics(font).horizontalAdvance(digits);
        painter.setFont(font);
        painter.drawText(0, 24, digits);
    }
}
