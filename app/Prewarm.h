#pragma once
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <memory>

class QImage;
class QScreen;
class QWidget;
class ScreenGrabber;

// Readies, in idle time after start-up and again whenever the monitors
// change, what the first capture would otherwise pay for once: the grab's
// shared segment, the face of the size labels, the editor's pictures and
// its window's back buffer. The first capture then opens about as fast as
// the tenth. One piece is readied per turn of the event loop, so a key
// pressed meanwhile waits for one piece at most. Nothing shows on the screen
// and nothing is written anywhere.
class Prewarm : public QObject {
    Q_OBJECT
public:
    // After start-up the tray icon is embedded first.
    static constexpr int startDelayMs = 200;
    // A reconfiguration of the monitors comes as several changes in a row;
    // the readying waits until they have settled.
    static constexpr int layoutSettleMs = 300;

    explicit Prewarm(std::unique_ptr<ScreenGrabber> grabber, QObject* parent = nullptr);
    ~Prewarm() override;

    // Starts readying delayMs from now; a run under way starts over.
    void schedule(int delayMs);
    bool isRunning() const { return timer.isActive(); }

    // Every monitor size once, largest first: the grab's segment is then
    // made once, at the size it keeps.
    static QList<QSize> monitorSizes(const QList<QRect>& monitors);
    // picture as a grab or a frame wants it (Format_RGB32 of that size), with
    // every page of its memory touched. A picture of that shape already is
    // left alone: it has been readied or used, so its pages are in.
    static void preparePicture(QImage& picture, const QSize& size);
    // The back buffer Qt paints window into, made at that size and touched,
    // without the window being shown; left alone when it has that size.
    static void prepareBackingStore(QWidget* window, const QSize& size);
    // Loads the size labels' face and renders its digits once a run of the
    // program.
    static void prepareFonts();

signals:
    // The editor should ready itself for a capture of a monitor of that size.
    void editorPrepareRequested(const QSize& monitor);
    // A run has readied everything.
    void finished();

private:
    void watch(QScreen* screen);
    void step();

    std::unique_ptr<ScreenGrabber> grabber;
    QTimer timer;
    int nextStep = 0;
};
