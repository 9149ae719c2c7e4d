// The parts of the Wayland clipboard that need no compositor: what a
// selection offers and the bytes each paste gets, how a paste is written to
// a reader that is quick, slow, stuck or gone, and that nothing of it starts
// off Qt's wayland platform. The protocol itself is checked by hand against
// sway with tests/tools/clipboard_probe.cpp.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include "platform/ClipboardTransfer.h"
#include "platform/DataControlClipboard.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/scoped_env.h"

namespace {

// A pipe whose read end the test holds, as a pasting program would.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~Pipe() { closeReader(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeReader() {
        if (readEnd >= 0)
            ::close(readEnd);
        readEnd = -1;
    }
    // Hands the write end over (to the transfer, which closes it).
    int takeWriter() { return std::exchange(writeEnd, -1); }
    // What is in the pipe now, without waiting; eof once the writer closed.
    QByteArray readAvailable(bool* eof = nullptr) {
        QByteArray got;
        char buffer[65536];
        fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
        for (;;) {
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, n);
                continue;
            }
            if (eof)
                *eof = n == 0;
            return got;
        }
    }
};

QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xFF);
    return bytes;
}

bool sigpipeBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

bool sigpipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

// A text selection answers every text type that Wayland, GTK, Qt and
// XWayland programs ask for, each with the same UTF-8, and nothing else.
TEST(ClipboardOffer, TextIsUtf8InEveryTextType) {
    const QString text = QStringLiteral("https://i.example/a.jpg \u00e4\u00df\u20ac\U0001F600");
    const ClipboardOffer offer = ClipboardOffer::text(text);
    const QByteArrayList wanted = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};
    EXPECT_EQ(offer.mimeTypes(), wanted);
    for (const QByteArray& type : wanted)
        EXPECT_TRUE(offer.offers(type)) << type.constData();
    for (const QByteArray type : {"image/png", "text/html", "text/plain;charset=iso-8859-1", "", "TEXT "})
        EXPECT_FALSE(offer.offers(type)) << type.constData();
    EXPECT_TRUE(offer.isEncoded());
    EXPECT_EQ(offer.bytes(), text.toUtf8());
}

// A picture is offered as PNG alone and encoded only when asked for; the
// PNG gives back every pixel, alpha included.
TEST(ClipboardOffer, PictureIsAnExactPngMadeWhenAskedFor) {
    struct Case {
        const char* what;
        QImage::Format format;
    };
    const Case cases[] = {
        {"opaque, as the editor hands it", QImage::Format_RGB32},
        {"with alpha", QImage::Format_ARGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture(97, 61, c.format);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(x * 5 & 0xFF, y * 9 & 0xFF, (x ^ y) & 0xFF,
                                             c.format == QImage::Format_RGB32 ? 255 : (x * 3 + 1) & 0xFF));
        ClipboardOffer offer = ClipboardOffer::image(picture);
        EXPECT_EQ(offer.mimeTypes(), QByteArrayList{"image/png"});
        EXPECT_FALSE(offer.offers("text/plain"));
        EXPECT_FALSE(offer.isEncoded());
        EXPECT_EQ(offer.pictureToEncode(), picture);

        const QByteArray png = ClipboardOffer::encodePng(offer.pictureToEncode());
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = QImage::fromData(png, "PNG");
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), picture.convertToFormat(QImage::Format_ARGB32));
        offer.setEncoded(png);
        EXPECT_TRUE(offer.isEncoded());
        EXPECT_EQ(offer.bytes(), png);
    }
}

// Off Qt's wayland platform (X11, and the offscreen platform here) nothing
// of the Wayland clipboard starts, whatever the environment names, and the
// log stays quiet: Qt's clipboard serves as it always has.
TEST(DataControlClipboard, NoneOffTheWaylandPlatform) {
    ASSERT_FALSE(QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
    const ScopedEnv env("WAYLAND_DISPLAY", "wayland-0");
    const LogCapture log;
    EXPECT_EQ(DataControlClipboard::create(), nullptr);
    EXPECT_TRUE(LogCapture::lines().isEmpty()) << LogCapture::lines().join('\n').toStdString();
}

// A reader that takes its time gets every byte, in order, then the end of
// the stream; the writing never waits on it (start() returns with most of a
// payload far larger than the pipe still to go).
TEST(ClipboardTransfer, SlowReaderGetsEveryByteThenTheEnd) {
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65536), qsizetype(5 << 20) + 7}) {
        SCOPED_TRACE(size);
        Pipe pipe;
        ASSERT_GE(pipe.readEnd, 0);
        const QByteArray bytes = patternBytes(size);
        ClipboardTransfer transfer(pipe.takeWriter(), bytes, 10000);
        QSignalSpy finished(&transfer, &ClipboardTransfer::finished);
        transfer.start();
        if (size > (1 << 20))
            EXPECT_TRUE(finished.isEmpty());

        QByteArray got;
        bool eof = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                got += pipe.readAvailable(&eof);
                return eof;
            },
            20000));
        EXPECT_EQ(got.size(), bytes.size());
        EXPECT_TRUE(got == bytes);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished[0][0].toBool());
        EXPECT_EQ(transfer.bytesWritten(), size);
    }
}

// A reader that went away, before the paste or in the middle of it, ends the
// transfer as incomplete. The write that meets the closed pipe would raise
// SIGPIPE, whose default action ends this very test program; none may be
// left waiting either, and the thread's signal mask is as it was.
TEST(ClipboardTransfer, ReaderThatLeftEndsItWithoutSigpipe) {
    struct Case {
        const char* what;
        qsizetype readBeforeLeaving;  // -1: gone before the paste starts
    };
    const Case cases[] = {
        {"gone before the paste", -1},
        {"gone after reading a little", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(sigpipeBlocked());
        Pipe pipe;
        ASSERT_GE(pipe.readEnd, 0);
        ClipboardTransfer transfer(pipe.takeWriter(), patternBytes(4 << 20), 10000);
        QSignalSpy finished(&transfer, &ClipboardTransfer::finished);
        if (c.readBeforeLeaving < 0) {
            pipe.closeReader();
            transfer.start();
        } else {
            transfer.start();
            EXPECT_FALSE(pipe.readAvailable().isEmpty());
            pipe.closeReader();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0][0].toBool());
        EXPECT_FALSE(sigpipePending());
        EXPECT_FALSE(sigpipeBlocked());
    }
}

// A reader that never reads is given up on once it has taken nothing for the
// stall limit: its end of the pipe then reads what fitted, and the end.
TEST(ClipboardTransfer, ReaderThatTakesNothingIsGivenUpOn) {
    Pipe pipe;
    ASSERT_GE(pipe.readEnd, 0);
    const QByteArray bytes = patternBytes(3 << 20);
    ClipboardTransfer transfer(pipe.takeWriter(), bytes, 300);
    QSignalSpy finished(&transfer, &ClipboardTransfer::finished);
    transfer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());

    bool eof = false;
    const QByteArray got = pipe.readAvailable(&eof);
    EXPECT_TRUE(eof);
    EXPECT_EQ(got.size(), transfer.bytesWritten());
    EXPECT_LT(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes.left(got.size()));
}

// A descriptor that is no good for writing (the read end of a pipe, or none)
// ends the transfer at once, as incomplete.
TEST(ClipboardTransfer, UnusableDescriptorEndsAtOnce) {
    for (const bool readEnd : {true, false}) {
        SCOPED_TRACE(readEnd ? "the read end of a pipe" : "no descriptor");
        Pipe pipe;
        ASSERT_GE(pipe.readEnd, 0);
        ClipboardTransfer transfer(readEnd ? std::exchange(pipe.readEnd, -1) : -1, "link", 10000);
        QSignalSpy finished(&transfer, &ClipboardTransfer::finished);
        transfer.start();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0][0].toBool());
    }
}
