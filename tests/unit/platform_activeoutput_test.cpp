/*
 * Checks the sway IPC helpers without a running sway. FakeSway serves a Unix socket in a temporary
 * directory on its own thread. It takes one connection, records the request header it received,
 * and answers with a prepared frame or with nothing. ActiveOutput::fromSway is run against it with
 * one good reply and many malformed ones, and must name the focused output only in the good case.
 * SwayIpc::fullScreenWindowOf is fed JSON trees directly.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include "platform/ActiveOutput.h"
#include "platform/SwayIpc.h"

namespace {

// A stand-in for sway's IPC socket: takes one connection, reads the
// request's header and answers with reply (or keeps silent until closed).
class FakeSway {
public:
    // Bind and listen both finish before the constructor returns, so a client started right after
    // construction finds the socket ready. The private temporary directory keeps each case's
    // socket path apart from every other's.
    explicit FakeSway(QByteArray reply) : answer(std::move(reply)) {
        path = dir.filePath(QStringLiteral("sway-ipc.sock"));
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        // The thread serves exactly one connection and reads only the 14-byte header: 6 bytes of
        // magic, a 32-bit length and a 32-bit type. A get_outputs request has an empty payload, so
        // nothing past the header is awaited.
        server = std::thread([this] {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            char header[14];
            size_t got = 0;
            while (got < sizeof header) {
                const ssize_t n = ::read(peer, header + got, sizeof header - got);
                // If the client closes or fails before 14 bytes arrive, got stays short, and
                // request then records only the bytes that did arrive.
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            request = QByteArray(header, int(got));
            if (!answer.isNull())
                (void)!::write(peer, answer.constData(), size_t(answer.size()));
            // Silent peers hold the connection until the client gives up.
            char sink;
            // Draining until end of stream keeps the connection open. For the silent and cut-short
            // cases, it is the client that decides when the exchange ends.
            while (::read(peer, &sink, 1) > 0) {
            }
            ::close(peer);
        });
    }
    // If no client ever connected, accept is still waiting. Shutting the listening socket down
    // makes that accept fail, so the thread returns and join does not hang.
    ~FakeSway() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        server.join();
    }
    QString path;
    QByteArray request;

private:
    QTemporaryDir dir;
    QByteArray answer;
    int listener = -1;
    std::thread server;
};

// Builds one frame: the magic, then the payload length and the type as little-endian 32-bit words,
// then the payload. For example, message(3, {}) is "i3-ipc", 00 00 00 00, 03 00 00 00, 14 bytes in
// all.
QByteArray message(quint32 type, const QByteArray& payload, const QByteArray& magic = "i3-ipc") {
    QByteArray m = magic;
    char numbers[8];
    qToLittleEndian<quint32>(quint32(payload.size()), numbers);
    qToLittleEndian<quint32>(type, numbers + 4);
    m.append(numbers, 8);
    return m + payload;
}

// Only the second output is focused, so a correct reader must pass over the first one.
const QByteArray twoOutputs =
    R"([{"name":"HEADLESS-1","focused":false},{"name":"HEADLESS-2","focused":true}])";

TEST(ActiveOutputFromSway, Answers) {
    QByteArray huge = message(3, {});
    // Overwrites the length field at offset 6 with 64 MiB while no payload follows, so the header
    // claims far more data than ever arrives.
    qToLittleEndian<quint32>(64u << 20, huge.data() + 6);
    const struct {
        const char* what;
        QByteArray reply;  // null: no answer at all
        std::string expected;
    } cases[] = {
        {"the focused output", message(3, twoOutputs), "HEADLESS-2"},
        {"none focused", message(3, R"([{"name":"HEADLESS-1","focused":false}])"), ""},
        {"a name that is no text", message(3, R"([{"name":7,"focused":true}])"), ""},
        {"not a list", message(3, R"({"name":"HEADLESS-1","focused":true})"), ""},
        {"not JSON", message(3, "focused HEADLESS-1"), ""},
        {"another reply type", message(4, twoOutputs), ""},
        {"another protocol", message(3, twoOutputs, "i4-ipc"), ""},
        {"a length past any sane reply", huge, ""},
        {"cut short", message(3, twoOutputs).left(40), ""},
        {"silence", QByteArray(), ""},
    };
    // Each case gets a fresh server. Every case, whatever its reply, must still have sent the same
    // 14-byte get_outputs request.
    for (const auto& c : cases) {
        FakeSway sway(c.reply);
        // Every reply other than a well-formed outputs list with a focused, text-named output
        // gives the empty string. The cut-short case keeps the 14-byte header plus 26 payload
        // bytes, while the header announces the full length.
        EXPECT_EQ(ActiveOutput::fromSway(sway.path, 300).toStdString(), c.expected) << c.what;
        EXPECT_EQ(sway.request, message(3, {})) << c.what << ": the request is get_outputs";
    }
}

// A path with no socket behind it and an empty path both give an empty name rather than an error.
TEST(ActiveOutputFromSway, NoSocketNoAnswer) {
    QTemporaryDir dir;
    EXPECT_EQ(ActiveOutput::fromSway(dir.filePath(QStringLiteral("none")), 300), QString());
    EXPECT_EQ(ActiveOutput::fromSway(QString(), 300), QString());
}

TEST(ActiveOutputFromSway, OnlyOnWayland) {
    // The unit tests run on the offscreen platform: nothing is asked.
    qputenv("SWAYSOCK", "/nonexistent");
    // name() answers empty even with SWAYSOCK set. Unsetting the variable afterwards keeps it from
    // reaching later tests.
    EXPECT_EQ(ActiveOutput::name(), QString());
    qunsetenv("SWAYSOCK");
}

}  // namespace

namespace {

// Our full-screen window under levels of containers.
QByteArray deep(int levels) {
    // deep(n) wraps the full-screen window (id 12, pid 42) in n containers numbered from 100. For
    // example, deep(1) is {"id":100,"nodes":[ window 12 ]}.
    QByteArray tree = R"({"id":12,"pid":42,"fullscreen_mode":1})";
    for (int i = 0; i < levels; ++i)
        tree = R"({"id":)" + QByteArray::number(100 + i) + R"(,"nodes":[)" + tree + "]}";
    return tree;
}

// Process 42 has a floating window (11) that is not full screen and a full-screen window (12) on
// the second output. Process 77's only window (10) is not full screen, so only pid 42 has an
// answer.
TEST(SwayTree, FullScreenWindowOfAProcess) {
    const QByteArray tree = R"({"id":1,"nodes":[
        {"id":3,"type":"output","name":"HEADLESS-1","nodes":[
            {"id":4,"type":"workspace","nodes":[{"id":10,"pid":77,"fullscreen_mode":0}],
             "floating_nodes":[{"id":11,"pid":42,"fullscreen_mode":0}]}]},
        {"id":5,"type":"output","name":"HEADLESS-2","nodes":[
            {"id":6,"type":"workspace","nodes":[{"id":12,"pid":42,"fullscreen_mode":1}]}]}]})";
    const struct {
        const char* what;
        QByteArray tree;
        qint64 pid;
        std::optional<qint64> expected;
    } cases[] = {
        {"ours, on the second output", tree, 42, 12},
        {"another process's window is not full screen", tree, 77, std::nullopt},
        {"no window of that process", tree, 9, std::nullopt},
        {"not JSON", "nonsense", 42, std::nullopt},
        {"an id that is no number", R"({"nodes":[{"id":"12","pid":42,"fullscreen_mode":1}]})", 42, std::nullopt},
        {"nested past any real tree", deep(100), 42, std::nullopt},
        {"nested as a real tree is", deep(5), 42, 12},
    };
    // A string id gives nothing. Nesting 100 deep also gives nothing, while 5 levels still find
    // window 12, so the search stops somewhere between those depths.
    for (const auto& c : cases)
        EXPECT_EQ(SwayIpc::fullScreenWindowOf(c.tree, c.pid), c.expected) << c.what;
}

}  // namespace
