#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QVariantMap>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include "platform/KWinScreenShotGrabber.h"

// The parts of the KWin reader that need no compositor: what a
// CaptureScreen reply may say, the pixels that follow it made into the
// picture, and reading them from the pipe without waiting for ever. The
// reader against a real KWin is the end-to-end tests' (test_wayland_kwin.py).

namespace {

using Frame = KWinScreenShotGrabber::Frame;
using Read = KWinScreenShotGrabber::Read;

QVariantMap reply(uint width, uint height, uint stride, uint format) {
    return {{"type", QStringLiteral("raw")},
            {"width", width},
            {"height", height},
            {"stride", stride},
            {"format", format},
            {"scale", 1.0},
            {"screen", QStringLiteral("Virtual-0")}};
}

QVariantMap with(QVariantMap map, const QString& key, const QVariant& value) {
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    return map;
}

TEST(KWinScreenShotGrabber, TakesRepliesThatHoldTogether) {
    struct Case {
        const char* name;
        QVariantMap results;
        QSize size;
        qsizetype stride;
        QImage::Format format;
        double scale;
    };
    const Case cases[] = {
        {"KWin's usual ARGB32", reply(1280, 720, 5120, QImage::Format_ARGB32), {1280, 720}, 5120,
         QImage::Format_ARGB32, 1.0},
        {"rows padded past the width", reply(3, 2, 20, QImage::Format_RGB32), {3, 2}, 20, QImage::Format_RGB32, 1.0},
        {"three bytes a pixel, rows of an odd length", reply(5, 2, 15, QImage::Format_RGB888), {5, 2}, 15,
         QImage::Format_RGB888, 1.0},
        {"no scale said: one", with(reply(8, 8, 32, QImage::Format_ARGB32_Premultiplied), "scale", QVariant()),
         {8, 8}, 32, QImage::Format_ARGB32_Premultiplied, 1.0},
        {"a fractional scale", with(reply(1920, 1080, 7680, QImage::Format_RGBA8888), "scale", 1.5), {1920, 1080},
         7680, QImage::Format_RGBA8888, 1.5},
        {"sizes as signed integers", with(reply(4, 4, 16, QImage::Format_RGB32), "width", 4), {4, 4}, 16,
         QImage::Format_RGB32, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        QString why;
        ASSERT_TRUE(KWinScreenShotGrabber::parseReply(c.results, frame, why)) << why.toStdString();
        EXPECT_EQ(frame.size, c.size);
        EXPECT_EQ(frame.stride, c.stride);
        EXPECT_EQ(frame.format, c.format);
        EXPECT_DOUBLE_EQ(frame.scale, c.scale);
        EXPECT_EQ(frame.bytes(), c.stride * c.size.height());
    }
}

// Whatever the reply says is sized from, so each lie is turned down before
// any memory is.
TEST(KWinScreenShotGrabber, RefusesRepliesThatDoNotHoldTogether) {
    const QVariantMap good = reply(1280, 720, 5120, QImage::Format_ARGB32);
    struct Case {
        const char* name;
        QVariantMap results;
    };
    const Case cases[] = {
        {"no type", with(good, "type", QVariant())},
        {"another type", with(good, "type", QStringLiteral("png"))},
        {"the type as a number", with(good, "type", 1)},
        {"no width", with(good, "width", QVariant())},
        {"no stride", with(good, "stride", QVariant())},
        {"no format", with(good, "format", QVariant())},
        {"a width in words", with(good, "width", QStringLiteral("1280"))},
        {"a negative height", with(good, "height", -720)},
        {"an empty picture", with(good, "width", 0u)},
        {"a side past any screen", with(good, "width", 40000u)},
        {"format Invalid", with(good, "format", uint(QImage::Format_Invalid))},
        {"a format with a colour table", with(good, "format", uint(QImage::Format_Indexed8))},
        {"a format Qt does not know", with(good, "format", 999u)},
        {"a stride shorter than a row", with(good, "stride", 5119u)},
        {"a stride past any memory", with(good, "stride", std::numeric_limits<uint>::max())},
        {"rows that add up past the bound", with(reply(32768, 32768, 131072, QImage::Format_ARGB32), "scale", 1.0)},
        {"scale zero", with(good, "scale", 0.0)},
        {"scale not a number", with(good, "scale", std::nan(""))},
        {"scale infinite", with(good, "scale", std::numeric_limits<double>::infinity())},
        {"scale in words", with(good, "scale", QStringLiteral("large"))},
        {"a scale no output has", with(good, "scale", 100.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        QString why;
        EXPECT_FALSE(KWinScreenShotGrabber::parseReply(c.results, frame, why));
        EXPECT_FALSE(why.isEmpty());
    }
}

// Pixels a..f of a 3x2 picture, every channel different, so a swap of red
// and blue or a shifted row shows.
const QRgb pixels[2][3] = {{qRgb(0x10, 0x20, 0x30), qRgb(0x41, 0x52, 0x63), qRgb(0x74, 0x85, 0x96)},
                           {qRgb(0xA7, 0xB8, 0xC9), qRgb(0xDA, 0xEB, 0xFC), qRgb(0x0D, 0x1E, 0x2F)}};

// The bytes KWin would write for the picture in format, rows padded with
// junk to stride, each pixel given alpha (which the screen does not show).
QByteArray bytesOf(QImage::Format format, qsizetype stride, uchar alpha) {
    QImage image(3, 2, format);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const QRgb p = pixels[y][x];
            // Stored as the screen holds it: the colour channels unchanged,
            // whatever the alpha would make of them.
            QImage one(1, 1, QImage::Format_RGB32);
            one.setPixel(0, 0, p);
            const QImage converted = one.convertToFormat(format);
            const int depth = QImage::toPixelFormat(format).bitsPerPixel() / 8;
            std::memcpy(image.scanLine(y) + x * depth, converted.constScanLine(0), size_t(depth));
        }
    QByteArray bytes(stride * 2, char(0xEE));
    for (int y = 0; y < 2; ++y)
        std::memcpy(bytes.data() + y * stride, image.constScanLine(y),
                    size_t(3 * QImage::toPixelFormat(format).bitsPerPixel() / 8));
    // The alpha byte of 32-bit words with alpha: the top byte of ARGB32's
    // word, the fourth byte of RGBA8888's.
    if (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                reinterpret_cast<QRgb*>(bytes.data() + y * stride)[x] =
                    (reinterpret_cast<QRgb*>(bytes.data() + y * stride)[x] & 0x00FFFFFFu) | uint(alpha) << 24;
    if (format == QImage::Format_RGBA8888 || format == QImage::Format_RGBA8888_Premultiplied)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                bytes[y * stride + x * 4 + 3] = char(alpha);
    return bytes;
}

TEST(KWinScreenShotGrabber, MakesThePixelsThePictureTheScreenShows) {
    struct Case {
        const char* name;
        QImage::Format format;
        qsizetype stride;
        uchar alpha;
    };
    const Case cases[] = {
        {"ARGB32, opaque", QImage::Format_ARGB32, 12, 0xFF},
        {"ARGB32 with alpha left at zero, rows padded", QImage::Format_ARGB32, 16, 0x00},
        {"premultiplied with half alpha: the colours as stored, not divided", QImage::Format_ARGB32_Premultiplied,
         12, 0x80},
        {"RGB32", QImage::Format_RGB32, 12, 0xFF},
        {"RGBA8888 with alpha at zero: red and blue swapped back", QImage::Format_RGBA8888, 20, 0x00},
        {"RGB888 in rows of an odd length", QImage::Format_RGB888, 11, 0xFF},
        {"BGR888", QImage::Format_BGR888, 9, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame frame{QSize(3, 2), c.stride, c.format, 1.0};
        QImage raw(7, 7, QImage::Format_ARGB32);
        ASSERT_TRUE(KWinScreenShotGrabber::toPicture(frame, bytesOf(c.format, c.stride, c.alpha), raw));
        ASSERT_EQ(raw.format(), QImage::Format_RGB32);
        ASSERT_EQ(raw.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(reinterpret_cast<const QRgb*>(raw.constScanLine(y))[x], pixels[y][x] | 0xFF000000u)
                    << "at " << x << "," << y;
    }
}

TEST(KWinScreenShotGrabber, NoPictureFromTooFewBytesOrAFormatItDoesNotRead) {
    const Frame frame{QSize(3, 2), 12, QImage::Format_ARGB32, 1.0};
    QImage raw;
    EXPECT_FALSE(KWinScreenShotGrabber::toPicture(frame, QByteArray(23, 'x'), raw));
    const Frame indexed{QSize(3, 2), 4, QImage::Format_Indexed8, 1.0};
    EXPECT_FALSE(KWinScreenShotGrabber::toPicture(indexed, QByteArray(8, 'x'), raw));
}

// A picture of another output, or of the monitor before it was scaled, is
// not the monitor's.
TEST(KWinScreenShotGrabber, APictureFitsTheMonitorAtItsScale) {
    struct Case {
        const char* name;
        QSize picture;
        double scale;
        QSize monitor;
        bool fits;
    };
    const Case cases[] = {
        {"one to one", {1280, 720}, 1.0, {1280, 720}, true},
        {"scale 2", {2560, 1440}, 2.0, {1280, 720}, true},
        {"scale 1.5", {1920, 1080}, 1.5, {1280, 720}, true},
        {"scale 1.25, the logical size rounded", {1366, 768}, 1.25, {1093, 614}, true},
        {"another output's size", {1920, 1080}, 1.0, {1280, 720}, false},
        {"the scale not applied", {1280, 720}, 2.0, {1280, 720}, false},
        {"turned a quarter", {720, 1280}, 1.0, {1280, 720}, false},
        {"an empty picture", {0, 0}, 1.0, {1280, 720}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KWinScreenShotGrabber::fitsMonitor(c.picture, c.scale, c.monitor), c.fits) << c.name;
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        closeWrite();
        if (fds[0] >= 0)
            close(fds[0]);
    }
    void closeWrite() {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
};

QByteArray counting(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// Writes bytes in pieces, waiting between them, then closes the write end
// when told to: KWin writes from a thread of its own while we read.
void writeSlowly(int fd, const QByteArray& bytes, bool closeAfter) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A reader that has all it wanted reads no more: give up then.
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, 1000) <= 0)
            break;
        const ssize_t n = write(fd, bytes.constData() + done, size_t(std::min<qsizetype>(bytes.size() - done, 50000)));
        if (n > 0)
            done += n;
        usleep(1000);
    }
    if (closeAfter)
        close(fd);
}

TEST(KWinScreenShotGrabber, ReadsThePipeToTheLastByteAndNoFurther) {
    // Larger than a pipe holds, so that reader and writer take turns.
    const QByteArray picture = counting(600000);
    struct Case {
        const char* name;
        qsizetype written;
        bool closes;
        Read read;
        qsizetype got;
    };
    const Case cases[] = {
        {"all of it, then the end", picture.size(), true, Read::Done, picture.size()},
        {"more than the reply said: the rest is not waited for", picture.size(), false, Read::Done, 400000},
        {"the writer gives up early", 250000, true, Read::Ended, 250000},
        {"the writer stops but keeps the pipe", 250000, false, Read::TimedOut, 250000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        const qsizetype want = c.read == Read::Done ? c.got : picture.size();
        const int writeEnd = pipe.fds[1];
        if (c.closes)
            pipe.fds[1] = -1;  // the writer closes it
        std::thread writer(writeSlowly, writeEnd, picture.left(c.written), c.closes);
        QByteArray out;
        const Read read = KWinScreenShotGrabber::readPipe(pipe.fds[0], want, QDeadlineTimer(c.closes ? 10000 : 1500),
                                                          out);
        writer.join();
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(out.size(), c.got);
        EXPECT_EQ(out, picture.left(c.got));
    }
}

TEST(KWinScreenShotGrabber, ABrokenPipeIsAFailureNotAWait) {
    QByteArray out;
    EXPECT_EQ(KWinScreenShotGrabber::readPipe(-1, 100, QDeadlineTimer(5000), out), Read::Failed);
    EXPECT_TRUE(out.isEmpty());
}

// The unit tests run without a session bus: no KWin reader, and why.
TEST(KWinScreenShotGrabber, WithoutASessionBusThereIsNone) {
    QString why;
    EXPECT_EQ(KWinScreenShotGrabber::create(&why), nullptr);
    EXPECT_FALSE(why.isEmpty());
}

}  // namespace
