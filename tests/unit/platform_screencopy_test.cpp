/*
 * These tests check the parts of the wlroots screencopy reader that run without a compositor:
 * WlrScreencopyGrabber::toPicture, pictureSize, preferredFormat and create. bufferBytes lays out
 * the 3x2 framebuffer in one of four 8-bit formats, in either row order. pictureOf builds the
 * picture the output should show. wordsOf compares the two by their stored 32-bit words, so a
 * wrong alpha byte is caught. FakeCompositor and ScopedEnv give create a runtime directory whose
 * socket stays silent or hangs up.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client-protocol.h>
#include "platform/WlrScreencopyGrabber.h"
#include "scoped_env.h"

// The parts of the wlroots reader that need no compositor: turning what the
// compositor copied into the picture the output shows, the choice among the
// formats it offers, and giving up cleanly on a compositor that is not there
// or does not answer. Reading a real sway is checked by hand with
// tests/tools/screencopy_probe.cpp.

namespace {

using Frame = WlrScreencopyGrabber::Frame;

// A 3x2 buffer as the output's framebuffer holds it, pixels a..f:
//   a b c
//   d e f
// Each channel differs between pixels, so a swap of red and blue, a
// mirrored or a turned read all show.
const QRgb a = qRgb(0x10, 0x20, 0x30), b = qRgb(0x41, 0x52, 0x63), c = qRgb(0x74, 0x85, 0x96),
           d = qRgb(0xA7, 0xB8, 0xC9), e = qRgb(0xDA, 0xEB, 0xFC), f = qRgb(0x0D, 0x1E, 0x2F);
// Indexed [row][x], with row 0 the top row as the output holds it.
const QRgb framebuffer[2][3] = {{a, b, c}, {d, e, f}};

// The buffer's bytes as the compositor lays them out for format, rows
// bottom up when yInvert, each row padded to an odd stride with junk, and
// the fourth byte of each pixel not opaque.
constexpr qsizetype paddedStride = 3 * 4 + 3;

std::vector<uchar> bufferBytes(uint32_t format, bool yInvert) {
    // Two 15-byte rows plus 4 spare bytes make 34 bytes. They start as 0xEE, so the 3 padding
    // bytes at the end of each row stay junk that the reader must skip.
    std::vector<uchar> bytes(paddedStride * 2 + 4, 0xEE);
    // XBGR and ABGR share one byte layout here, as do XRGB and ARGB; only the alpha meaning
    // differs, and the fourth byte is junk either way.
    const bool bgr = format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
    for (int row = 0; row < 2; ++row) {
        // With yInvert, stored row 0 holds framebuffer row 1 (d e f), so the reader has to flip it
        // back.
        const int source = yInvert ? 1 - row : row;
        for (int x = 0; x < 3; ++x) {
            const QRgb p = framebuffer[source][x];
            uchar* out = bytes.data() + row * paddedStride + x * 4;
            // The formats are little-endian words: blue first for XRGB.
            out[0] = uchar(bgr ? qRed(p) : qBlue(p));
            out[1] = uchar(qGreen(p));
            out[2] = uchar(bgr ? qBlue(p) : qRed(p));
            // An alpha byte that is not opaque: the expected words have alpha 0xFF, so toPicture
            // must overwrite this byte rather than copy it.
            out[3] = 0x3C;
        }
    }
    return bytes;
}

// Reads the raw words through constScanLine, not pixel(), so a stored alpha byte other than 0xFF
// shows in the text. '/' ends each row, so a failure message shows which row differs. It assumes a
// 32-bit format.
QString wordsOf(const QImage& image) {
    QString text;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            text += QString::number(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x], 16) + ' ';
        text += '/';
    }
    return text;
}

QImage pictureOf(std::initializer_list<std::initializer_list<QRgb>> rows) {
    // The width comes from the first row, so every row is expected to have that length. qRgb
    // values are opaque, so every expected word has alpha 0xFF.
    QImage picture(int(rows.begin()->size()), int(rows.size()), QImage::Format_RGB32);
    int y = 0;
    for (const auto& row : rows) {
        int x = 0;
        for (const QRgb p : row)
            picture.setPixel(x++, y, p);
        ++y;
    }
    return picture;
}

TEST(WlrScreencopyPicture, ShowsTheOutputWhateverItsTransformAndRowOrder) {
    struct Case {
        const char* name;
        int transform;
        QImage expected;
    };
    // What the output shows: its framebuffer turned back by the transform,
    // quarter turns swapping the sides.
    const Case cases[] = {
        {"normal", WL_OUTPUT_TRANSFORM_NORMAL, pictureOf({{a, b, c}, {d, e, f}})},
        {"90", WL_OUTPUT_TRANSFORM_90, pictureOf({{d, a}, {e, b}, {f, c}})},
        {"180", WL_OUTPUT_TRANSFORM_180, pictureOf({{f, e, d}, {c, b, a}})},
        {"270", WL_OUTPUT_TRANSFORM_270, pictureOf({{c, f}, {b, e}, {a, d}})},
        {"flipped", WL_OUTPUT_TRANSFORM_FLIPPED, pictureOf({{c, b, a}, {f, e, d}})},
        {"flipped 90", WL_OUTPUT_TRANSFORM_FLIPPED_90, pictureOf({{a, d}, {b, e}, {c, f}})},
        {"flipped 180", WL_OUTPUT_TRANSFORM_FLIPPED_180, pictureOf({{d, e, f}, {a, b, c}})},
        {"flipped 270", WL_OUTPUT_TRANSFORM_FLIPPED_270, pictureOf({{f, c}, {e, b}, {d, a}})},
    };
    const uint32_t formats[] = {WL_SHM_FORMAT_XRGB8888, WL_SHM_FORMAT_ARGB8888, WL_SHM_FORMAT_XBGR8888,
                                WL_SHM_FORMAT_ABGR8888};
    // The test runs 8 transforms x 4 formats x 2 row orders, which is 64 conversions, each of
    // which must give the same expected words.
    for (const Case& test : cases)
        for (const uint32_t format : formats)
            for (const bool yInvert : {false, true}) {
                SCOPED_TRACE(::testing::Message() << test.name << ", format 0x" << std::hex << format
                                                  << (yInvert ? ", rows bottom up" : ", rows top down"));
                const std::vector<uchar> bytes = bufferBytes(format, yInvert);
                // Frame is aggregate-initialised in the order pixels, size, stride, format,
                // yInvert, transform.
                const Frame frame{bytes.data(), QSize(3, 2), paddedStride, format, yInvert, test.transform};
                QImage raw;
                ASSERT_TRUE(WlrScreencopyGrabber::toPicture(frame, raw));
                EXPECT_EQ(raw.format(), QImage::Format_RGB32);
                // Quarter turns swap the sides: with transform 90, the 3x2 buffer becomes a 2x3
                // picture.
                EXPECT_EQ(raw.size(), WlrScreencopyGrabber::pictureSize(QSize(3, 2), test.transform));
                // Stored words, alpha byte included: every one opaque.
                EXPECT_EQ(wordsOf(raw), wordsOf(test.expected));
            }
}

TEST(WlrScreencopyPicture, ReusesRawOfTheRightShapeAndRemakesAnyOther) {
    const std::vector<uchar> bytes = bufferBytes(WL_SHM_FORMAT_XRGB8888, false);
    const Frame frame{bytes.data(), QSize(3, 2), paddedStride, WL_SHM_FORMAT_XRGB8888, false,
                      WL_OUTPUT_TRANSFORM_90};

    // A 2x3 RGB32 image already has the turned shape for transform 90, so toPicture is expected to
    // write into its existing memory. The pointer check after the call shows whether it did.
    QImage raw(2, 3, QImage::Format_RGB32);
    const uchar* memory = raw.constBits();
    ASSERT_TRUE(WlrScreencopyGrabber::toPicture(frame, raw));
    EXPECT_EQ(raw.constBits(), memory);

    struct Case {
        const char* name;
        QImage raw;
    };
    // Each case is off in exactly one way: the size, the format, or being null. In every case
    // toPicture must still produce the 2x3 RGB32 result.
    const Case others[] = {
        {"the unturned size", QImage(3, 2, QImage::Format_RGB32)},
        {"another format", QImage(2, 3, QImage::Format_ARGB32)},
        {"null", QImage()},
    };
    for (const Case& other : others) {
        SCOPED_TRACE(other.name);
        // Each case starts from its own copy, so what toPicture does to raw does not leak into the
        // next case.
        QImage raw = other.raw;
        ASSERT_TRUE(WlrScreencopyGrabber::toPicture(frame, raw));
        EXPECT_EQ(raw.size(), QSize(2, 3));
        EXPECT_EQ(raw.format(), QImage::Format_RGB32);
        EXPECT_EQ(wordsOf(raw), wordsOf(pictureOf({{d, a}, {e, b}, {f, c}})));
    }
}

TEST(WlrScreencopyPicture, RefusesFramesItCannotRead) {
    const std::vector<uchar> bytes = bufferBytes(WL_SHM_FORMAT_XRGB8888, false);
    const Frame good{bytes.data(), QSize(3, 2), paddedStride, WL_SHM_FORMAT_XRGB8888, false, 0};
    struct Case {
        const char* name;
        Frame frame;
    };
    const Case cases[] = {
        {"a 16-bit format", {good.pixels, good.size, good.stride, WL_SHM_FORMAT_RGB565, false, 0}},
        {"a 10-bit format", {good.pixels, good.size, good.stride, WL_SHM_FORMAT_XRGB2101010, false, 0}},
        {"a transform past the last", {good.pixels, good.size, good.stride, good.format, false, 8}},
        {"a negative transform", {good.pixels, good.size, good.stride, good.format, false, -1}},
        {"a stride shorter than a row", {good.pixels, good.size, 11, good.format, false, 0}},
        {"no pixels", {nullptr, good.size, good.stride, good.format, false, 0}},
        {"an empty size", {good.pixels, QSize(0, 2), good.stride, good.format, false, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QImage raw;
        EXPECT_FALSE(WlrScreencopyGrabber::toPicture(test.frame, raw));
    }
}

TEST(WlrScreencopyFormats, PrefersRgb32sOwnOrderAndSwapsOnlyWhenItMust) {
    struct Case {
        const char* name;
        std::vector<uint32_t> offered;
        int expected;
    };
    const Case cases[] = {
        {"XRGB alone", {WL_SHM_FORMAT_XRGB8888}, 0},
        {"ARGB over the swapped ones", {WL_SHM_FORMAT_XBGR8888, WL_SHM_FORMAT_ABGR8888, WL_SHM_FORMAT_ARGB8888}, 2},
        {"XRGB over ARGB", {WL_SHM_FORMAT_ARGB8888, WL_SHM_FORMAT_XRGB8888}, 1},
        {"XBGR when nothing better", {WL_SHM_FORMAT_RGB565, WL_SHM_FORMAT_XBGR8888}, 1},
        {"ABGR when nothing better", {WL_SHM_FORMAT_ABGR8888}, 0},
        {"nothing readable", {WL_SHM_FORMAT_RGB565, WL_SHM_FORMAT_XRGB2101010}, -1},
        {"nothing offered", {}, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // preferredFormat returns an index into offered, or -1. For example, {XBGR, ABGR, ARGB}
        // gives 2, because ARGB beats both swapped formats. An empty vector passes data() together
        // with a count of 0.
        EXPECT_EQ(WlrScreencopyGrabber::preferredFormat(test.offered.data(), int(test.offered.size())),
                  test.expected);
    }
}

// A unix socket where a compositor would listen, that does what a dead or
// stuck one does.
class FakeCompositor {
public:
    enum Behaviour { Silent, HangsUp };
    FakeCompositor(const QString& path, Behaviour behaviour) {
        // If this fails, listening stays false and the test stops at its assert; the destructor
        // closes any fd it did get.
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        // sun_path must keep room for the terminating zero, which the zeroed address supplies.
        if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path))
            return;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // A backlog of 4 lets the client's connect succeed with nobody calling accept, which is
        // what makes Silent connected but unanswered.
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0)
            return;
        listening = true;
        // Silent leaves the client in the backlog, connected and unanswered.
        if (behaviour == HangsUp)
            server = std::thread([this] {
                const int client = accept(fd, nullptr, nullptr);
                if (client >= 0)
                    close(client);
            });
    }
    ~FakeCompositor() {
        // Joining first waits for the accept thread, which returns once it has accepted and closed
        // a client. The listening fd is closed only after that.
        if (server.joinable())
            server.join();
        if (fd >= 0)
            close(fd);
    }
    bool listening = false;

private:
    int fd = -1;
    std::thread server;
};

TEST(WlrScreencopyGrabber, IsNotMadeWithoutACompositorThatAnswers) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    struct Case {
        const char* name;
        std::optional<FakeCompositor::Behaviour> compositor;
        // std::nullopt leaves the variable unset. The second case shows that an empty value must
        // be treated the same as an unset one.
        ScopedEnv::Value waylandDisplay;
        ScopedEnv::Value waylandSocket;
        const char* because;
    };
    const Case cases[] = {
        {"no WAYLAND_DISPLAY", std::nullopt, std::nullopt, std::nullopt, "WAYLAND_DISPLAY is not set"},
        {"an empty WAYLAND_DISPLAY", std::nullopt, QByteArray(), std::nullopt, "WAYLAND_DISPLAY is not set"},
        {"no socket there", std::nullopt, "wayland-absent", std::nullopt, "cannot connect"},
        {"a socket handed to someone else", FakeCompositor::Silent, "wayland-fake", "7", "WAYLAND_SOCKET"},
        // Without a bound on the wait these two would hang the program.
        {"a compositor that never answers", FakeCompositor::Silent, "wayland-fake", std::nullopt, "did not answer"},
        {"a compositor that hangs up", FakeCompositor::HangsUp, "wayland-fake", std::nullopt, "broke"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Every fake socket is bound at this same path. Cases that set WAYLAND_DISPLAY to
        // wayland-fake resolve to it, while wayland-absent names no file in the runtime directory.
        const QString socketPath = runtime.filePath(QStringLiteral("wayland-fake"));
        std::optional<FakeCompositor> compositor;
        if (test.compositor) {
            compositor.emplace(socketPath, *test.compositor);
            ASSERT_TRUE(compositor->listening);
        }
        // Pointing XDG_RUNTIME_DIR at the temporary directory makes the display name resolve
        // inside it and not in the real session.
        const ScopedEnv env({{"XDG_RUNTIME_DIR", runtime.path().toLocal8Bit()},
                             {"WAYLAND_DISPLAY", test.waylandDisplay},
                             {"WAYLAND_SOCKET", test.waylandSocket}});
        QString whyNot;
        EXPECT_EQ(WlrScreencopyGrabber::create(&whyNot), nullptr);
        // The reason is printed on failure, so a mismatched message shows what create actually
        // said.
        EXPECT_TRUE(whyNot.contains(QLatin1String(test.because))) << whyNot.toStdString();
        // Resetting joins the accept thread and closes the fd. Removing the socket file then lets
        // the next case bind the same path again.
        compositor.reset();
        QFile::remove(socketPath);
    }
}

}  // namespace
