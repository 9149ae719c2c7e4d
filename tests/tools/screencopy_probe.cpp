// Reads every screen of a running wlroots compositor with the program's own
// screencopy reader and writes what it read, for comparing by hand with
// `grim -o OUTPUT`. Not part of any test run; build the screencopy_probe
// target and run it on the compositor's WAYLAND_DISPLAY:
//   screencopy_probe OUTDIR [GRABS]
// writes OUTDIR/<output name>.png and prints, per screen, the time of the
// first grab and the median of GRABS more (default 20).
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <vector>
#include "platform/WlrScreencopyGrabber.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: screencopy_probe OUTDIR [GRABS]\n");
        return 2;
    }
    const QDir out(args[1]);
    const int grabs = args.size() > 2 ? std::clamp(args[2].toInt(), 0, 1000) : 20;

    // The reader the program would pick, which must be ours here.
    const std::unique_ptr<ScreenGrabber> grabber = ScreenGrabber::create();
    if (!dynamic_cast<WlrScreencopyGrabber*>(grabber.get())) {
        QString whyNot;
        WlrScreencopyGrabber::create(&whyNot);
        std::fprintf(stderr, "the program would not read with wlroots screencopy: %s\n", qPrintable(whyNot));
        return 1;
    }
    int failures = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect monitor = screen->geometry();
        QElapsedTimer timer;
        timer.start();
        grabber->prepare(monitor.size());
        const double prepareMs = timer.nsecsElapsed() / 1e6;

        // The program readies its picture before the first capture too.
        QImage raw(monitor.size(), QImage::Format_RGB32);
        raw.fill(Qt::black);
        timer.restart();
        if (!grabber->grab(monitor, raw)) {
            std::fprintf(stderr, "%s: the grab failed\n", qPrintable(screen->name()));
            ++failures;
            continue;
        }
        const double firstMs = timer.nsecsElapsed() / 1e6;
        std::vector<double> times;
        for (int i = 0; i < grabs; ++i) {
            timer.restart();
            if (!grabber->grab(monitor, raw))
                break;
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        const QString file = out.filePath(screen->name() + QStringLiteral(".png"));
        if (!raw.save(file))
            ++failures;
        std::printf("%s geometry %d,%d %dx%d picture %dx%d format %d: prepare %.1f ms, first grab %.1f ms, "
                    "median of %d more %.1f ms -> %s\n",
                    qPrintable(screen->name()), monitor.x(), monitor.y(), monitor.width(), monitor.height(),
                    raw.width(), raw.height(), int(raw.format()), prepareMs, firstMs, int(times.size()),
                    times.empty() ? 0.0 : times[times.size() / 2], qPrintable(file));
    }
    // A rectangle no output shows is refused, with a line in the log.
    QImage nowhere;
    const bool refused = !grabber->grab(QRect(-100000, -100000, 64, 64), nowhere);
    std::printf("a rectangle no output shows: %s\n", refused ? "refused" : "read, which it must not be");
    if (!refused)
        ++failures;
    return failures ? 1 : 0;
}
