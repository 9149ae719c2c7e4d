#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <memory>
#include "platform/ScreenGrabber.h"
#include "platform/X11Connection.h"

// The unit tests run on the offscreen platform: there is no X connection of
// our own, so every capture goes through Qt's reader. The xcb reader is
// exercised by the end-to-end capture tests on Xvfb.

namespace {

// One grab through the reader the program would pick for this session.
bool grabScreen(const QRect& monitor, QImage& raw) { return ScreenGrabber::create()->grab(monitor, raw); }


// Every channel value turns up, in both halves of a 64-bit word, and no two
// neighbours are alike, so a shifted or mirrored read cannot pass.
QRgb patternAt(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, (x * 7 + y * 3) & 0xFF); }

// A frameless window over the whole screen showing the pattern, so that Qt's
// copy of the screen has something known to read.
class PatternWindow : public QWidget {
public:
    PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        picture_ = QImage(screen.size(), QImage::Format_RGB32);
        for (int y = 0; y < picture_.height(); ++y)
            for (int x = 0; x < picture_.width(); ++x)
                picture_.setPixel(x, y, patternAt(screen.x() + x, screen.y() + y));
        setGeometry(screen);
    }
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).drawImage(0, 0, picture_);
        painted = true;
    }

private:
    QImage picture_;
};

// Lets the window paint; false when it never did.
bool showAndPaint(PatternWindow& window) {
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.painted && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return window.painted;
}

// The words of a picture as stored, alpha byte included: QImage's own
// comparison and pixel() treat RGB32's alpha byte as 0xFF whatever it holds.
QRgb storedAt(const QImage& image, int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; }

::testing::AssertionResult sameWords(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.width() << "x" << actual.height() << " instead of "
                                             << expected.width() << "x" << expected.height();
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb got = storedAt(actual, x, y), want = storedAt(expected, x, y);
            if (got != want)
                return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << std::hex << got
                                                     << " instead of " << want;
        }
    return ::testing::AssertionSuccess();
}

// The shape every grab promises: an RGB32 picture of the monitor's size
// whose every stored word is opaque.
::testing::AssertionResult isOpaquePictureOf(const QRect& monitor, const QImage& raw) {
    if (raw.format() != QImage::Format_RGB32 || raw.size() != monitor.size())
        return ::testing::AssertionFailure() << "format " << raw.format() << ", " << raw.width() << "x"
                                             << raw.height();
    for (int y = 0; y < raw.height(); ++y)
        for (int x = 0; x < raw.width(); ++x)
            if (qAlpha(storedAt(raw, x, y)) != 0xFF)
                return ::testing::AssertionFailure() << "not opaque at " << x << "," << y << ": " << std::hex
                                                     << storedAt(raw, x, y);
    return ::testing::AssertionSuccess();
}

// raw against the pattern at the monitor's place on the desktop.
::testing::AssertionResult showsPattern(const QRect& monitor, const QImage& raw) {
    QImage expected(monitor.size(), QImage::Format_RGB32);
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            expected.setPixel(x, y, patternAt(monitor.x() + x, monitor.y() + y));
    return sameWords(raw, expected);
}

TEST(ScreenGrabber, WithoutAnXConnectionTheFactoryPicksQtsReader) {
    EXPECT_EQ(X11Connection::current(), nullptr);
    const std::unique_ptr<ScreenGrabber> grabber = ScreenGrabber::create();
    ASSERT_NE(grabber, nullptr);
    EXPECT_NE(dynamic_cast<QtScreenGrabber*>(grabber.get()), nullptr);
}

TEST(QtScreenGrabber, ReadsTheMonitorsPixelsOpaque) {
    PatternWindow window;
    ASSERT_TRUE(showAndPaint(window));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        QRect monitor;
    };
    const Case cases[] = {
        {"the whole screen", screen},
        {"a part away from the corner", QRect(100, 50, 300, 200)},
        {"an odd width, so rows are only 4-byte aligned", QRect(33, 17, 257, 3)},
        {"a single pixel", QRect(799, 599, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(screen.contains(c.monitor));
        // Pictures of another size and format stand in for a previous capture.
        QImage raw(5, 7, QImage::Format_ARGB32);
        ASSERT_TRUE(QtScreenGrabber().grab(c.monitor, raw));
        EXPECT_TRUE(isOpaquePictureOf(c.monitor, raw));
        EXPECT_TRUE(showsPattern(c.monitor, raw));

        // The one call a capture makes goes the same way here.
        QImage viaCapture;
        ASSERT_TRUE(grabScreen(c.monitor, viaCapture));
        EXPECT_TRUE(sameWords(viaCapture, raw));
    }
}

// Nothing on the screen: whatever the platform makes of that, a capture
// still gets a picture of the monitor's size to open the editor over.
TEST(QtScreenGrabber, AnEmptyScreenStillGivesPicturesOfTheMonitorsSize) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const QRect& monitor : {screen, QRect(10, 20, 31, 9)}) {
        QImage raw;
        ASSERT_TRUE(grabScreen(monitor, raw));
        EXPECT_TRUE(isOpaquePictureOf(monitor, raw)) << monitor.width() << "x" << monitor.height();
    }
}

// The copy a plugin hands back, in the shapes plugins choose.
TEST(QtScreenGrabber, MakesAnyCopyIntoPicturesOfTheMonitor) {
    const QSize monitor(37, 5);
    auto pattern = [](QSize size, QImage::Format format, int scale) {
        QImage image(size * scale, format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor(patternAt(x / scale, y / scale)));
        return image;
    };
    QImage noAlpha = pattern(monitor, QImage::Format_RGB32, 1);
    for (int y = 0; y < noAlpha.height(); ++y)
        for (int x = 0; x < noAlpha.width(); ++x)
            reinterpret_cast<QRgb*>(noAlpha.scanLine(y))[x] &= 0x00FFFFFFu;  // as X delivers pixels
    QImage black(monitor, QImage::Format_RGB32);
    black.fill(Qt::black);
    struct Case {
        const char* name;
        QImage copy;
        bool black;
    };
    const Case cases[] = {
        {"RGB32 of the monitor's size", pattern(monitor, QImage::Format_RGB32, 1), false},
        {"alpha bytes left at zero", noAlpha, false},
        {"another format", pattern(monitor, QImage::Format_RGB888, 1), false},
        {"device pixels at twice the size", pattern(monitor, QImage::Format_RGB32, 2), false},
        {"nothing read", QImage(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage raw(1, 1, QImage::Format_ARGB32);
        QtScreenGrabber::fromCopy(c.copy, monitor, raw);
        const QRect rect(QPoint(0, 0), monitor);
        EXPECT_TRUE(isOpaquePictureOf(rect, raw));
        if (c.black)
            EXPECT_TRUE(sameWords(raw, black));
        else
            EXPECT_TRUE(showsPattern(rect, raw));
    }
}

TEST(QtScreenGrabber, AnEmptyMonitorIsNoCapture) {
    for (const QRect& monitor : {QRect(), QRect(10, 10, 0, 5), QRect(10, 10, 5, 0)}) {
        QImage raw;
        EXPECT_FALSE(QtScreenGrabber().grab(monitor, raw)) << monitor.width() << "x" << monitor.height();
        EXPECT_FALSE(grabScreen(monitor, raw)) << monitor.width() << "x" << monitor.height();
    }
}

}  // namespace
