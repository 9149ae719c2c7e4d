// A hand check of the Wayland clipboard against a running compositor with
// data-control (sway, KWin): with no window at all, it sets text and then a
// 4K picture through the program's own DataControlClipboard and reads each
// back with wl-paste, another client, byte for byte; pastes by a reader that
// is slow and by one that goes away mid-way; then lets wl-copy take the
// selection and waits to be told. Not part of any test run; build the
// clipboard_probe target and run it on the compositor's WAYLAND_DISPLAY
// with wl-clipboard installed:
//   clipboard_probe
// Prints one line per check and exits 0 when all passed; first, for
// comparison, whether Qt's own clipboard reached wl-paste from here.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include "platform/DataControlClipboard.h"

namespace {

int failures = 0;

void check(bool ok, const char* what, const QString& detail = QString()) {
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAILED", what, detail.isEmpty() ? "" : " - ",
                qPrintable(detail));
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// Runs a shell command as another client of the compositor, the event loop
// turning meanwhile (our clipboard answers from it), and gives its output.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    qint64 ms = 0;
    // Longest gap between two ticks of a 10 ms timer while it ran: the UI
    // thread never waits on a paste.
    qint64 longestStallMs = 0;
};

Run run(const QString& command, int timeoutMs = 20000) {
    Run result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock, sinceTick;
    clock.start();
    sinceTick.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        result.longestStallMs = std::max(result.longestStallMs, sinceTick.restart());
    });
    tick.start();
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    result.finished = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    result.out = process.readAllStandardOutput();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.ms = clock.elapsed();
    return result;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Screen-like content with noise in parts, so that the PNG is megabytes
// and no pixel can be off unnoticed.
QImage bigPicture() {
    QImage image(3840, 2160, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = (x / 64 + y / 64) % 3 == 0 ? qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF)
                                                 : (0xFF000000u | random.generate());
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    const QString scratch = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));

    // For comparison, not a check: what Qt's clipboard does from here, with
    // no window and no input ever given to this program.
    QGuiApplication::clipboard()->setText(QStringLiteral("set through Qt"));
    const Run qtPaste = run(QStringLiteral("wl-paste --no-newline"), 5000);
    std::printf("for comparison: Qt's clipboard from the background %s wl-paste (it read \"%s\")\n",
                qtPaste.out == "set through Qt" ? "reaches" : "does not reach", qtPaste.out.constData());

    std::unique_ptr<DataControlClipboard> clipboard = DataControlClipboard::create();
    check(clipboard != nullptr, "DataControlClipboard::create() on this compositor");
    if (!clipboard)
        return 1;
    int lost = 0;
    QObject::connect(clipboard.get(), &DataControlClipboard::selectionLost, [&] { ++lost; });

    // Text, in every type offered.
    const QString text = QStringLiteral("https://i.example/aZ9.jpg \u00e4\u20ac\U0001F600");
    check(clipboard->setText(text), "setText");
    const Run types = run(QStringLiteral("wl-paste --list-types"));
    check(types.exitCode == 0 && types.out.split('\n').contains("text/plain;charset=utf-8"),
          "wl-paste --list-types names our text types", QString::fromUtf8(types.out).simplified());
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"}) {
        const Run paste = run(QStringLiteral("wl-paste --no-newline --type '%1'").arg(QLatin1String(type)));
        check(paste.exitCode == 0 && paste.out == text.toUtf8(), "text read back exactly",
              QStringLiteral("%1: %2").arg(QLatin1String(type), QString::fromUtf8(paste.out)));
    }

    // A 4K picture, read whole and compared pixel by pixel.
    const QImage picture = bigPicture();
    check(clipboard->setImage(picture), "setImage");
    const QString pngFile = scratch + QStringLiteral("/clipboard_probe.png");
    const Run paste = run(QStringLiteral("wl-paste --type image/png > '%1'").arg(pngFile));
    const QByteArray png = readFile(pngFile);
    const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    check(paste.exitCode == 0 && back == picture && paste.longestStallMs < 500, "4K picture read back exactly",
          QStringLiteral("%1 bytes of PNG in %2 ms, UI thread stalled at most %3 ms")
              .arg(png.size())
              .arg(paste.ms)
              .arg(paste.longestStallMs));

    // A reader that takes its time: the transfer waits for it, the event loop
    // turns meanwhile, and every byte arrives.
    const Run slow = run(QStringLiteral("wl-paste --type image/png | (sleep 2; cat) > '%1'").arg(pngFile));
    check(slow.exitCode == 0 && readFile(pngFile) == png && slow.longestStallMs < 500,
          "a slow reader gets every byte while the event loop turns",
          QStringLiteral("%1 ms, UI thread stalled at most %2 ms").arg(slow.ms).arg(slow.longestStallMs));

    // A reader that goes away after a few bytes: the write fails with EPIPE
    // and the program lives on to serve the next paste.
    const Run gone = run(QStringLiteral("wl-paste --type image/png | head -c 100 > /dev/null"));
    check(gone.finished, "a reader that leaves mid-way ends");
    const Run again = run(QStringLiteral("wl-paste --type image/png > '%1'").arg(pngFile));
    check(again.exitCode == 0 && readFile(pngFile) == png, "the next paste after a reader left is complete");

    // Two pastes of a picture not encoded yet share the one encoding.
    const QString secondFile = scratch + QStringLiteral("/clipboard_probe2.png");
    check(clipboard->setImage(picture), "setImage again");
    const Run both = run(QStringLiteral("wl-paste --type image/png > '%1' & wl-paste --type image/png > '%2'; wait")
                             .arg(pngFile, secondFile));
    check(both.exitCode == 0 && readFile(pngFile) == png && readFile(secondFile) == png,
          "two pastes at once both get the whole picture");

    // A paste asked for just before another program takes the selection
    // still gets the picture, encoded after the selection was lost.
    check(clipboard->setImage(picture), "setImage once more");
    const Run racing = run(QStringLiteral("wl-paste --type image/png > '%1' & sleep 0.2; printf x | wl-copy; wait")
                               .arg(pngFile));
    check(racing.exitCode == 0 && readFile(pngFile) == png, "a paste under way outlives the loss of the selection");
    check(QTest::qWaitFor([&] { return lost > 0; }, 5000), "told of that loss");
    lost = 0;
    QFile::remove(secondFile);

    // Our content stays on offer until another program takes the selection.
    check(clipboard->setText(text), "setText before wl-copy");
    const Run other = run(QStringLiteral("printf other | wl-copy"));
    check(other.exitCode == 0, "wl-copy ran");
    check(QTest::qWaitFor([&] { return lost > 0; }, 5000), "told when wl-copy took the selection");
    const Run theirs = run(QStringLiteral("wl-paste --no-newline"));
    check(theirs.out == "other", "wl-paste now reads wl-copy's text", QString::fromUtf8(theirs.out));
    check(clipboard->isUsable(), "the connection is still usable");

    // And ours comes back when set again.
    check(clipboard->setText(QStringLiteral("again")), "setText after losing the selection");
    const Run mine = run(QStringLiteral("wl-paste --no-newline"));
    check(mine.out == "again", "wl-paste reads our text again", QString::fromUtf8(mine.out));

    QFile::remove(pngFile);
    std::printf("%s\n", failures ? "some checks FAILED" : "all checks passed");
    std::fflush(stdout);
    return failures ? 1 : 0;
}
