/*
 * Unit tests for start-up: turning the command line into an instance request or a help, version or
 * error outcome, planning environment variables and the display platform before the GUI starts,
 * the one-line protocol and socket naming used to hand a request to a running copy, the Unix
 * socket that copy listens on, and the notice shown without a system tray. In the socket tests the
 * listening copy is served by the test's own event loop, while a later start runs on a QThread or
 * over raw POSIX sockets, because it blocks until the copy answers. Each fixture test gets a fresh
 * temporary folder, so no socket outlives its test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/StartupEnvironment.h"
#include "app/TrayMissingNotice.h"

namespace {

using Kind = InstanceRequest::Kind;

// Used only in failure messages, so a failing case shows the arguments that produced it.
std::string joined(const QStringList& args) { return args.join(QLatin1Char(' ')).toStdString(); }

// --- the command line --------------------------------------------------------

TEST(CommandLine, RequestsAndTheirMonitor) {
    // Each case lists the arguments after the program name and the request they must yield; -1
    // means no monitor was named. Together they show that option order does not matter, that the
    // --monitor=value form is read, that 63 is accepted, and that a repeated --capture is not an
    // error.
    const struct {
        QStringList args;
        InstanceRequest request;
    } cases[] = {
        {{}, {Kind::Activate, -1}},
        {{"--capture"}, {Kind::Capture, -1}},
        {{"--capture", "--monitor", "0"}, {Kind::Capture, 0}},
        {{"--monitor", "3", "--capture"}, {Kind::Capture, 3}},
        {{"--capture", "--monitor=-1"}, {Kind::Capture, -1}},
        {{"--capture", "--monitor", "63"}, {Kind::Capture, 63}},
        {{"--settings"}, {Kind::Settings, -1}},
        {{"--history"}, {Kind::History, -1}},
        {{"--capture", "--capture"}, {Kind::Capture, -1}},
    };
    for (const auto& c : cases) {
        // The program name is put in front as argv would have it, so only the options after it are
        // under test.
        const CommandLine parsed = parseCommandLine(QStringList{"clipvane"} + c.args);
        // The parser's error is printed so a case that is wrongly refused shows why.
        EXPECT_EQ(parsed.outcome, CommandLine::Outcome::Run) << joined(c.args) << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.request, c.request) << joined(c.args);
    }
}

// Help and version win even when a request option is also given, in both their long and one-letter
// spellings.
TEST(CommandLine, HelpAndVersionWinOverRequests) {
    const struct {
        QStringList args;
        CommandLine::Outcome Outcome;
    } cases[] = {
        {{"--help"}, CommandLine::Outcome::ShowHelp},
        {{"-h"}, CommandLine::Outcome::ShowHelp},
        {{"--capture", "--help"}, CommandLine::Outcome::ShowHelp},
        {{"--version"}, CommandLine::Outcome::ShowVersion},
        {{"-v"}, CommandLine::Outcome::ShowVersion},
        {{"--settings", "--version"}, CommandLine::Outcome::ShowVersion},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommandLine(QStringList{"clipvane"} + c.args).outcome, c.Outcome) << joined(c.args);
}

TEST(CommandLine, MistakesAreNamed) {
    const struct {
        QStringList args;
        // Only this fragment has to appear, so the rest of the error's wording can change. The
        // quoted fragments show the error repeats the bad argument in quotes.
        const char* named;  // a piece of the error
    } cases[] = {
        {{"--nope"}, "nope"},
        {{"-x"}, "x"},
        {{"file.png"}, "'file.png'"},
        {{"--monitor", "1"}, "--monitor goes with --capture"},
        {{"--capture", "--monitor"}, "monitor"},
        {{"--capture", "--monitor", ""}, "''"},
        {{"--capture", "--monitor", "one"}, "'one'"},
        {{"--capture", "--monitor", "1.5"}, "'1.5'"},
        {{"--capture", "--monitor", " 1"}, "' 1'"},
        {{"--capture", "--monitor", "+1"}, "'+1'"},
        {{"--capture", "--monitor", "-2"}, "'-2'"},
        {{"--capture", "--monitor", "64"}, "'64'"},
        {{"--capture", "--monitor", "4294967297"}, "'4294967297'"},
        {{"--capture", "--monitor", "0", "--monitor", "1"}, "more than once"},
        {{"--capture", "--history"}, "one at a time"},
        {{"--settings", "--history"}, "one at a time"},
    };
    // Together the monitor cases show that only plain digits are read: no sign, no space, no
    // fraction, nothing above 63. 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits,
    // so this case checks that an overflow is refused rather than wrapped.
    for (const auto& c : cases) {
        const CommandLine parsed = parseCommandLine(QStringList{"clipvane"} + c.args);
        EXPECT_EQ(parsed.outcome, CommandLine::Outcome::Invalid) << joined(c.args);
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.named))) << joined(c.args) << ": " << parsed.error.toStdString();
    }
}

// Help must open with the usage line, mention each option (--monitor with its argument) and end in
// a newline; the version text is one newline-terminated line.
TEST(CommandLine, HelpListsEveryOptionAndVersionIsTheBuilds) {
    const QString help = commandLineHelp();
    EXPECT_TRUE(help.startsWith(QLatin1String("Usage: clipvane [options]\n"))) << help.toStdString();
    for (const char* option : {"--help", "--version", "--capture", "--monitor <index>", "--settings", "--history"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(versionText(), QStringLiteral("clipvane 2.1.0.0\n"));
}

// --- the environment before the start ----------------------------------------

QProcessEnvironment env(std::initializer_list<std::pair<const char*, const char*>> values) {
    // Starts from an empty QProcessEnvironment, not the test process's own, so the host's DISPLAY
    // or Qt variables cannot leak into a case.
    QProcessEnvironment env;
    for (const auto& [name, value] : values)
        env.insert(QLatin1String(name), QLatin1String(value));
    return env;
}

TEST(StartupEnvironment, ScalingIsOffWhateverTheEnvironmentSays) {
    // The input asks for scaling in four different ways; the plan must undo all of them.
    const StartupPlan plan = planStartup(env({{"DISPLAY", ":0"},
                                              {"QT_SCALE_FACTOR", "2"},
                                              {"QT_SCREEN_SCALE_FACTORS", "2;1"},
                                              {"QT_ENABLE_HIGHDPI_SCALING", "1"},
                                              {"QT_FONT_DPI", "192"}}));
    // Some names here are absent from the input, so the plan unsets them whether or not they are
    // present.
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_DEVICE_PIXEL_RATIO", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        EXPECT_TRUE(plan.unset.contains(name)) << name;
    // Scaling is switched off explicitly by setting the variable to 0, not just by leaving it out.
    EXPECT_TRUE(plan.set.contains(qMakePair(QByteArray("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("0"))));
    // The fonts' DPI is no scaling: the fixed windows follow it.
    EXPECT_FALSE(plan.unset.contains("QT_FONT_DPI"));
    for (const auto& set : plan.set)
        EXPECT_NE(set.first, "QT_FONT_DPI");
}

TEST(StartupEnvironment, DisplayAndPlatformDecisions) {
    const QString notSet = QStringLiteral("clipvane: needs an X11 display (DISPLAY is not set)");
    const QString noWayland = QStringLiteral("clipvane: needs a Wayland display (WAYLAND_DISPLAY is not set)");
    // fatal empty means start-up goes on; probe is true only where the X11 display is checked
    // before the GUI; platform is the value the plan gives QT_QPA_PLATFORM, or nullptr when it
    // leaves the user's choice alone; instanceDisplay is the display that names the
    // single-instance socket, the Wayland one when running on Wayland.
    const struct {
        const char* name;
        QProcessEnvironment env;
        QString fatal;
        bool probe;
        const char* platform;  // QT_QPA_PLATFORM set to this, or nullptr
        bool note;             // the word about XWayland
        bool wayland;
        const char* instanceDisplay;
    } cases[] = {
        {"x11", env({{"DISPLAY", ":0"}}), {}, true, "xcb", false, false, ":0"},
        {"x11 asked", env({{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}}), {}, true, nullptr, false, false, ":0"},
        {"x11 options", env({{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb:nograb"}}), {}, true, nullptr, false, false,
         ":0"},
        {"nothing", env({}), notSet, false, nullptr, false, false, ""},
        {"empty display", env({{"DISPLAY", ""}}), notSet, false, nullptr, false, false, ""},
        {"x11 asked, no display", env({{"QT_QPA_PLATFORM", "xcb"}}), notSet, false, nullptr, false, false, ""},
        // A Wayland session runs natively, whether or not it offers XWayland.
        {"wayland only", env({{"WAYLAND_DISPLAY", "wayland-0"}}), {}, false, "wayland", false, true, "wayland-0"},
        {"wayland with xwayland", env({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}), {}, false, "wayland;xcb",
         false, true, "wayland-0"},
        {"wayland asked", env({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}),
         {}, false, nullptr, false, true, "wayland-0"},
        {"wayland listed first",
         env({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland-egl;xcb"}}), {}, false,
         nullptr, false, true, "wayland-0"},
        {"wayland asked, no compositor", env({{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "wayland"}}), noWayland, false,
         nullptr, false, false, ":1"},
        // The user's choice of X11 still decides, through XWayland.
        {"x11 asked in wayland", env({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "xcb"}}), {},
         true, nullptr, true, false, ":1"},
        {"x11 asked in wayland without xwayland", env({{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "xcb"}}), notSet,
         false, nullptr, false, false, ""},
        {"offscreen", env({{"QT_QPA_PLATFORM", "offscreen"}}), {}, false, nullptr, false, false, ""},
        {"vnc with wayland", env({{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "vnc"}}), {}, false, nullptr, false,
         false, ""},
    };
    for (const auto& c : cases) {
        const StartupPlan plan = planStartup(c.env);
        EXPECT_EQ(plan.fatal, c.fatal) << c.name;
        EXPECT_EQ(plan.probeDisplay, c.probe) << c.name;
        // The last QT_QPA_PLATFORM entry in plan.set wins, and the value stays empty when there is
        // none; QByteArray(nullptr) is also empty, so a nullptr case passes only when the plan
        // sets no platform.
        QByteArray platform;
        for (const auto& set : plan.set)
            if (set.first == "QT_QPA_PLATFORM")
                platform = set.second;
        EXPECT_EQ(platform, QByteArray(c.platform)) << c.name;
        // Only the case that forces X11 inside a Wayland session carries a note, and that note
        // says the program can reach X11 windows only.
        EXPECT_EQ(!plan.note.isEmpty(), c.note) << c.name;
        if (c.note)
            EXPECT_TRUE(plan.note.contains(QLatin1String("X11 windows only"))) << c.name;
        EXPECT_EQ(plan.wayland, c.wayland) << c.name;
        // instanceDisplay is checked only for plans that are not fatal; fatal cases leave it
        // unchecked.
        if (c.fatal.isEmpty())
            EXPECT_EQ(plan.instanceDisplay, QString::fromLatin1(c.instanceDisplay)) << c.name;
    }
    // displayProblem wraps any reason in the same message as notSet, which is this message with
    // "DISPLAY is not set" as the reason.
    EXPECT_EQ(displayProblem(QStringLiteral("why")), QStringLiteral("clipvane: needs an X11 display (why)"));
}

// --- the socket's words --------------------------------------------------------

TEST(SingleInstanceWords, EveryRequestSurvivesTheWire) {
    // A token of exactly maxTokenBytes must still pass, so the limit is inclusive.
    const QByteArray longest(InstanceRequest::maxTokenBytes, '~');
    const InstanceRequest requests[] = {{Kind::Activate, -1},
                                        {Kind::Capture, -1},
                                        {Kind::Capture, 0},
                                        {Kind::Capture, 63},
                                        {Kind::Settings, -1},
                                        {Kind::History, -1},
                                        // With the launcher's activation token.
                                        {Kind::Capture, -1, "kwin-4f2a9c1e-93b1-4d0e-a7c2-0e5f1b6d8a31"},
                                        {Kind::Capture, 63, longest},
                                        {Kind::Settings, -1, "0123abcd"},
                                        {Kind::Activate, -1, "x"}};
    // Each encoded line ends in a newline and fits maxRequestBytes even with the longest token. It
    // decodes back equal once the newline is chopped, so decodeRequest takes a line without its
    // terminator.
    for (const InstanceRequest& r : requests) {
        const QByteArray line = SingleInstance::encodeRequest(r);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_LE(line.size(), SingleInstance::maxRequestBytes);
        EXPECT_EQ(SingleInstance::decodeRequest(line.chopped(1)), std::optional<InstanceRequest>(r)) << line.constData();
    }
}

TEST(SingleInstanceWords, AnythingElseIsRefused) {
    // Refused: any extra, missing or other whitespace, a different case, a carriage return, a
    // monitor of 64 or more or below -1, leading signs or stray characters, two numbers, unknown
    // words and overlong lines. The literals with an explicit length keep their embedded NUL and
    // the bytes after it, which a plain C string would cut off.
    const QByteArray lines[] = {
        "",           "activate ",    " settings",   "Settings",     "history\r",  "capture",      "capture ",
        "capture 64", "capture 100",  "capture -2",  "capture 01x",  "capture +1", "capture  1",   "capture 1 2",
        "capture\t1", "quit",         "settings\nhistory",           QByteArray("capture 1\0", 10),
        QByteArray("set\0tings", 9),  QByteArray(10000, 'a'),
        // The token after a request: one word of printable ASCII, not too
        // long, after a request that stands on its own.
        "capture -1 token ", "capture -1 token a b", "capture -1 token \x7f", "capture -1 token\tx",
        "capture 64 token x", "quit token x", "token x", " token x", "capture -1 token a token",
        "capture -1 token " + QByteArray(InstanceRequest::maxTokenBytes + 1, 'a'),
        QByteArray("capture -1 token a\0b", 20),
    };
    // Only the first 40 bytes are printed, so the 10000-byte case does not flood the output.
    for (const QByteArray& line : lines)
        EXPECT_FALSE(SingleInstance::decodeRequest(line).has_value()) << line.left(40).toStdString();
}

TEST(SingleInstanceWords, AnImpossibleTokenIsLeftBehind) {
    // A token the decoder would refuse (a space, a newline, one byte over the limit, or bytes
    // outside printable ASCII) is dropped by the encoder, and the request still goes out on its
    // own.
    for (const QByteArray& token : {QByteArray("with space"), QByteArray("new\nline"),
                                    QByteArray(InstanceRequest::maxTokenBytes + 1, 'a'), QByteArray("\xc3\xa9")}) {
        const InstanceRequest request{Kind::Capture, 2, token};
        EXPECT_EQ(SingleInstance::encodeRequest(request), "capture 2\n") << token.toStdString();
    }
}

// The table shows the rules: the screen after the dot and leading zeros are dropped, surrounding
// spaces are trimmed, and each local form of a display ("unix:", "unix/:", the X11 socket path)
// comes down to ":N". For example, "/tmp/.X11-unix/X12.1" gives ":12" and then "clipvane-:12". A
// remote host keeps its name, any other slash becomes an underscore, so "../../etc:0" stays a name
// inside the folder, and an empty display gives "clipvane-none".
TEST(SingleInstanceWords, OneSocketPerDisplay) {
    const struct {
        const char* display;
        const char* Name;
    } cases[] = {
        {":0", "clipvane-:0"},
        {":0.0", "clipvane-:0"},
        {":0.1", "clipvane-:0"},
        {":12", "clipvane-:12"},
        // Every local name of display 0 is ":0", the name sockets had
        // before; only the display number is kept.
        {"unix:0", "clipvane-:0"},
        {"unix:0.0", "clipvane-:0"},
        {"unix/:0", "clipvane-:0"},
        {"/tmp/.X11-unix/X0", "clipvane-:0"},
        {"/tmp/.X11-unix/X12.1", "clipvane-:12"},
        {":00", "clipvane-:0"},
        {" :3 ", "clipvane-:3"},
        {"unix:7.2", "clipvane-:7"},
        // Over the network it is another way in, named as it is.
        {"localhost:0", "clipvane-localhost:0"},
        {"localhost:10.0", "clipvane-localhost:10"},
        {"unixbox:0", "clipvane-unixbox:0"},
        {"/tmp/.X11-unix/../X0", "clipvane-_tmp_.X11-unix_.._X0"},
        {"host/x:3", "clipvane-host_x:3"},
        {"", "clipvane-none"},
        {"../../etc:0", "clipvane-.._.._etc:0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleInstance::socketName(QLatin1String(c.display)), QLatin1String(c.Name)) << c.display;
    // A 200-character host must give a name of at most 60 characters, and two such hosts that
    // differ only in display number must still get different names.
    const QString longName = SingleInstance::socketName(QString(200, QLatin1Char('h')) + QStringLiteral(":0"));
    EXPECT_LE(longName.size(), 60);
    EXPECT_NE(longName, SingleInstance::socketName(QString(200, QLatin1Char('h')) + QStringLiteral(":1")));
}

// --- the socket itself --------------------------------------------------------

class SingleInstanceSocket : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test when the folder cannot be made. The chmod to 0700 makes the
    // folder private to the user. The primary is built but does not claim, so each test chooses
    // when it starts listening; every request it carries out is recorded in order.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
        Primary = std::make_unique<SingleInstance>(dir.path(), QStringLiteral("clipvane-:9"));
        QObject::connect(Primary.get(), &SingleInstance::requestReceived,
                         [this](const InstanceRequest& r) { received.push_back(r); });
    }

    // Sends bytes on a connection of its own; the reply once the program
    // closed the line, or nullopt when it kept it open past the wait.
    std::optional<QByteArray> talk(const QByteArray& bytes, int waitMs = 1000) {
        // A fresh socket for each call, so one case's connection cannot affect the next.
        QLocalSocket s;
        s.connectToServer(Primary->socketPath());
        // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.state() == QLocalSocket::ConnectedState; })) << s.errorString().toStdString();
        s.write(bytes);
        QByteArray reply;
        // Bytes that arrive before this connection are still buffered and are picked up by the
        // readAll after the wait.
        QObject::connect(&s, &QLocalSocket::readyRead, [&] { reply += s.readAll(); });
        const bool closed = QTest::qWaitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }, waitMs);
        reply += s.readAll();
        // An empty reply means the server closed without a word; nullopt means it was still
        // connected when waitMs ran out.
        return closed ? std::optional<QByteArray>(reply) : std::nullopt;
    }

    QTemporaryDir dir;
    // Held by unique_ptr so a test can destroy the primary early and check what it leaves behind.
    std::unique_ptr<SingleInstance> Primary;
    std::vector<InstanceRequest> received;
};

TEST_F(SingleInstanceSocket, TheFirstListensOnAPrivateSocket) {
    // An empty request is enough to claim; problem() explains a failure.
    ASSERT_EQ(Primary->claim({}), SingleInstance::Role::Primary) << Primary->problem().toStdString();
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(Primary->socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // No permission bits for group or others may be set on the socket.
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_FALSE(QFile::exists(Primary->socketPath() + QStringLiteral(".lock"))) << "the lock is let go";
    // Destroying the primary must remove its socket file; dir.filePath gives the same path as
    // socketPath.
    Primary.reset();
    EXPECT_FALSE(QFile::exists(dir.filePath("clipvane-:9"))) << "a copy that ends takes its socket away";
}

TEST_F(SingleInstanceSocket, ASocketLeftByADeadCopyIsTakenOver) {
    // A bound socket file that nobody listens on any more.
    const QByteArray path = QFile::encodeName(Primary->socketPath());
    // address{} zero-fills sun_path, so the copied path stays NUL-terminated as long as it is
    // shorter than sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Bound and then closed without listen(): the file exists but nobody accepts on it, which
    // claim must treat as stale and take over.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(QFile::exists(Primary->socketPath()));

    ASSERT_EQ(Primary->claim({}), SingleInstance::Role::Primary) << Primary->problem().toStdString();
    // The new primary answers "ok" and carries out exactly the one request.
    EXPECT_EQ(talk("history\n"), std::optional<QByteArray>("ok\n"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].kind, Kind::History);
}

TEST_F(SingleInstanceSocket, ALaterStartHandsOverAndTheFirstCarriesItOut) {
    ASSERT_EQ(Primary->claim({}), SingleInstance::Role::Primary);
    // The later start waits on the socket, so it runs on a thread of its
    // own while this one serves.
    std::optional<SingleInstance::Role> role;
    // claim blocks the calling thread until it gets an answer, so it runs here, while qWaitFor on
    // the main thread keeps the primary's event loop turning.
    QThread* later = QThread::create([&] {
        SingleInstance second(dir.path(), QStringLiteral("clipvane-:9"));
        role = second.claim({Kind::Capture, 2});
    });
    later->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return later->isFinished(); }, 10000));
    // wait() makes the thread's write to role visible here and ensures the thread has ended before
    // it is deleted.
    later->wait();
    delete later;
    EXPECT_EQ(role, SingleInstance::Role::HandedOver);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (InstanceRequest{Kind::Capture, 2}));
}

// A later start hands over before its GUI starts when a copy listens, and
// leaves the decision to the locked look when none does, a dead copy's
// socket file included.
TEST_F(SingleInstanceSocket, ALaterStartHandsOverBeforeItsGuiStarts) {
    SingleInstance early(dir.path(), QStringLiteral("clipvane-:9"));
    // With no socket file, handOverIfRunning returns nullopt and leaves the decision to claim.
    EXPECT_EQ(early.handOverIfRunning({Kind::Capture, -1}), std::nullopt) << "no socket file";
    const QByteArray path = QFile::encodeName(Primary->socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(dead);
    // A socket file nobody listens on also gives nullopt, not a failure.
    EXPECT_EQ(early.handOverIfRunning({Kind::Capture, -1}), std::nullopt) << "a dead copy's socket";

    ASSERT_EQ(Primary->claim({}), SingleInstance::Role::Primary);
    std::optional<SingleInstance::Role> role;
    InstanceRequest sent{Kind::Capture, -1};
    sent.activationToken = "token-1";
    // value_or(Alone) turns a nullopt into a role that differs from HandedOver, so the expectation
    // below fails visibly.
    QThread* later = QThread::create([&] { role = early.handOverIfRunning(sent).value_or(SingleInstance::Role::Alone); });
    later->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return later->isFinished(); }, 10000));
    later->wait();
    delete later;
    EXPECT_EQ(role, SingleInstance::Role::HandedOver) << early.problem().toStdString();
    // The comparison covers the activation token, so it must reach the primary unchanged.
    EXPECT_EQ(received, std::vector<InstanceRequest>{sent});
}

TEST_F(SingleInstanceSocket, OnlyAWholeKnownLineIsCarriedOut) {
    ASSERT_EQ(Primary->claim({}), SingleInstance::Role::Primary);
    // The cases show that only the first line of a connection is read, that an unknown or
    // out-of-range line gets "unknown request", and that a line of maxRequestBytes with no newline
    // is closed without an answer. A megabyte of newlines starts with an empty line and is
    // refused; a megabyte without newlines is closed without an answer.
    const struct {
        const char* Name;
        QByteArray bytes;
        std::optional<QByteArray> reply;
        std::vector<InstanceRequest> carried;
    } cases[] = {
        {"capture", "capture 1\n", "ok\n", {{Kind::Capture, 1}}},
        {"settings", "settings\n", "ok\n", {{Kind::Settings, -1}}},
        {"one line a connection", "history\nsettings\n", "ok\n", {{Kind::History, -1}}},
        {"unknown", "format disk\n", "unknown request\n", {}},
        {"out of range", "capture 64\n", "unknown request\n", {}},
        {"no line end, too long", QByteArray(SingleInstance::maxRequestBytes, 's'), QByteArray(), {}},
        {"a flood", QByteArray(1 << 20, '\n'), "unknown request\n", {}},
        {"a flood without line ends", QByteArray(1 << 20, 'x'), QByteArray(), {}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, since every case shares one primary.
        received.clear();
        EXPECT_EQ(talk(c.bytes), c.reply) << c.Name;
        EXPECT_EQ(received, c.carried) << c.Name;
    }
}

TEST_F(SingleInstanceSocket, AStalledLineIsDroppedAndDoesNotBlockOthers) {
    ASSERT_EQ(Primary->claim({}), SingleInstance::Role::Primary);
    QLocalSocket stalled;
    stalled.connectToServer(Primary->socketPath());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.state() == QLocalSocket::ConnectedState; }));
    // A partial line with no newline, which keeps this connection waiting.
    stalled.write("setti");
    // Others are served meanwhile.
    EXPECT_EQ(talk("settings\n"), std::optional<QByteArray>("ok\n"));
    // The stalled connection must be dropped after connectionTimeoutMs; the extra 2000 ms is only
    // a margin.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stalled.state() == QLocalSocket::UnconnectedState; },
                          SingleInstance::connectionTimeoutMs + 2000));
    // The partial "setti" is never carried out.
    EXPECT_EQ(received, (std::vector<InstanceRequest>{{Kind::Settings, -1}}));
}

// A request sent, then the line closed before the running copy read it:
// the later start gave up waiting (the copy was stopped, say) and told its
// user nothing happened, so the copy must not carry it out when it wakes.
// One that only closes its sending side still waits for the answer.
TEST_F(SingleInstanceSocket, ARequestWhoseSenderGaveUpIsNotCarriedOut) {
    ASSERT_EQ(Primary->claim({}), SingleInstance::Role::Primary);
    const QByteArray path = QFile::encodeName(Primary->socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Raw POSIX sockets, so the test chooses between a full close and a half-close, which
    // QLocalSocket does not expose separately.
    const auto connected = [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };

    // Nothing runs the copy's event loop until both lines are in place.
    const int gone = connected();
    // The whole request line is written before the full close that follows.
    ASSERT_EQ(::write(gone, "capture 1\n", 10), 10);
    ::close(gone);
    const int waiting = connected();
    ASSERT_EQ(::write(waiting, "settings\n", 9), 9);
    // SHUT_WR closes only the sending side, so this connection can still read the answer.
    ASSERT_EQ(::shutdown(waiting, SHUT_WR), 0);

    QByteArray reply;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        char buffer[32];
        // MSG_DONTWAIT keeps the poll from blocking, so qWaitFor can run the primary's event loop
        // between reads. A return of -1 means nothing has arrived yet, and 0 means end of stream.
        const ssize_t n = ::recv(waiting, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            reply.append(buffer, n);
        return n == 0;  // the copy closed the line after its answer
    }));
    ::close(waiting);
    EXPECT_EQ(reply, "ok\n");
    // A short extra wait gives a late delivery of the abandoned request time to show up before the
    // check.
    QTest::qWait(100);
    EXPECT_EQ(received, (std::vector<InstanceRequest>{{Kind::Settings, -1}}));
}

// A copy at the socket that takes the connection but does not say "ok": the
// later start must not count that as handed over (it would end with status
// 0 and nothing done). Silent is a frozen copy: the kernel queues the
// connection for it.
TEST(SingleInstanceClaim, ACopyThatDoesNotSayOkIsNoHandOver) {
    const struct {
        const char* Name;
        // nullopt: the fake copy never calls accept, so the connection only sits in the listen
        // backlog.
        std::optional<QByteArray> reply;  // nullopt: never even takes the connection
        const char* wantWords;
    } cases[] = {
        {"refuses", QByteArray("unknown request\n"), "refused the request"},
        {"says something else", QByteArray("ko\n"), "refused the request"},
        {"closes without a word", QByteArray(), "closed the connection without answering"},
        {"silent", std::nullopt, "did not answer within 5 seconds"},
    };
    // The look under the lock, and the one a later start makes before the
    // GUI starts: once a copy has taken the connection, both are final.
    const struct {
        const char* Name;
        // Each way is tried against each case, with a fresh folder every time.
        std::function<std::optional<SingleInstance::Role>(SingleInstance&)> handOver;
    } ways[] = {
        {"claim", [](SingleInstance& s) { return std::optional(s.claim({Kind::Capture, -1})); }},
        {"before the GUI", [](SingleInstance& s) { return s.handOverIfRunning({Kind::Capture, -1}); }},
    };
    for (const auto& way : ways)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SCOPED_TRACE(way.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        SingleInstance later(dir.path(), QStringLiteral("clipvane-:9"));
        const QByteArray path = QFile::encodeName(later.socketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The fake copy is a plain bound and listening socket, queueing up to 4 connections.
        ASSERT_EQ(listen(server, 4), 0);
        // Reads one byte at a time up to the newline, then writes the reply and closes. The silent
        // case returns at once and accepts nothing.
        QThread* copy = QThread::create([&] {
            if (!c.reply)
                return;
            const int peer = accept(server, nullptr, nullptr);
            char byte = 0;
            while (byte != '\n' && ::read(peer, &byte, 1) == 1) {
            }
            (void)!::write(peer, c.reply->constData(), size_t(c.reply->size()));
            ::close(peer);
        });
        copy->start();
        // Each way must report NoAnswer. The silent case's expected words name a 5-second limit,
        // so that case waits about that long.
        EXPECT_EQ(way.handOver(later), SingleInstance::Role::NoAnswer);
        // For the silent case the thread has already returned, so the wait does not block.
        copy->wait();
        delete copy;
        ::close(server);
        // The problem names the pid of the copy behind the socket, says what that copy did, and
        // ends by saying nothing was captured.
        const QString problem = later.problem();
        EXPECT_TRUE(problem.contains(QLatin1String(c.wantWords))) << problem.toStdString();
        // The peer is this test's own process.
        EXPECT_TRUE(problem.startsWith(QStringLiteral("the running copy (pid %1) ").arg(getpid())))
            << problem.toStdString();
        EXPECT_TRUE(problem.endsWith(QLatin1String("; nothing was captured."))) << problem.toStdString();
    }
}

// An empty folder path and a folder that does not exist both leave the program alone, with a
// problem explaining why.
TEST(SingleInstanceClaim, WithoutAUsableFolderTheProgramRunsAlone) {
    QTemporaryDir dir;
    for (const QString& folder : {QString(), dir.filePath(QStringLiteral("missing/folder"))}) {
        SingleInstance instance(folder, QStringLiteral("clipvane-:9"));
        EXPECT_EQ(instance.claim({}), SingleInstance::Role::Alone) << folder.toStdString();
        EXPECT_FALSE(instance.problem().isEmpty()) << folder.toStdString();
    }
}

// --- the notice without a tray ---------------------------------------------------

TEST(TrayMissingNotice, NamesTheHotKeyAndTheWayToTheSettings) {
    // printScreen decides the name whatever the modifiers and key are. The cases show modifier
    // bits 1, 2 and 4 giving Alt, Ctrl and Shift, written in Ctrl, Alt, Shift order when combined,
    // and the key named last.
    const struct {
        bool printScreen;
        int modifiers;
        uint16_t key;
        const char* Name;
    } cases[] = {
        {true, 1, 80, "Print Screen"}, {false, 1, 80, "Alt+P"},        {false, 2, 117, "Ctrl+F6"},
        {false, 4, 13, "Shift+ENTER"}, {false, 7, 75, "Ctrl+Alt+Shift+K"}, {false, 0, 80, "P"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayMissingNotice::hotkeyName(c.printScreen, c.modifiers, c.key), QLatin1String(c.Name)) << c.Name;
    // The default notice promises the key still captures and names the command-line ways to reach
    // settings, history and capture.
    const QString text = TrayMissingNotice::message(QStringLiteral("Alt+P"));
    for (const char* piece : {"no system tray", "Alt+P still captures", "clipvane --settings", "clipvane --history",
                              "clipvane --capture"})
        EXPECT_TRUE(text.contains(QLatin1String(piece))) << piece;

    // Where the key does nothing, the notice does not promise it.
    const QString advice = QStringLiteral("Bind it in the desktop.");
    // With advice given, the notice drops the key's name entirely and gives the advice in its
    // place.
    const QString noKey = TrayMissingNotice::message(QStringLiteral("Alt+P"), advice);
    EXPECT_FALSE(noKey.contains(QLatin1String("Alt+P"))) << noKey.toStdString();
    for (const QString& piece : {QStringLiteral("no system tray"), advice, QStringLiteral("clipvane --settings"),
                                 QStringLiteral("clipvane --capture")})
        EXPECT_TRUE(noKey.contains(piece)) << piece.toStdString();
}

// GNOME shows no tray without an extension: the notice names it and the
// launcher's action, which GNOME shows in any case; other desktops keep
// their words.
TEST(TrayMissingNotice, OnGnomeNamesTheExtensionAndTheLaunchersAction) {
    const QString advice = QStringLiteral("GNOME captures with Clipvane on Ctrl+Print.");
    const struct {
        const char* desktop;
        // An empty key passes the advice instead of the key.
        const char* key;     // "": the advice instead of the key
        bool gnome;
    } cases[] = {
        {"GNOME", "", true},
        {"ubuntu:GNOME", "", true},
        {"GNOME", "Alt+P", true},
        {"KDE", "", false},
        {"", "Alt+P", false},
        {"sway", "", false},
    };
    for (const auto& c : cases) {
        // *c.key is false only for the empty string, which selects the advice.
        const QString text = TrayMissingNotice::message(QStringLiteral("Alt+P"), *c.key ? QString() : advice,
                                                        QString::fromUtf8(c.desktop));
        // Both pieces must appear together for a case to count as naming the GNOME desktop's tray
        // extension and the launcher's action; "ubuntu:GNOME" shows that a colon-separated desktop
        // list containing it also counts.
        const bool namesGnome = text.contains(QLatin1String("AppIndicator")) &&
                                text.contains(QLatin1String("\"Capture the Screen\" action"));
        EXPECT_EQ(namesGnome, c.gnome) << c.desktop << ": " << text.toStdString();
        // On that desktop the notice leaves out the "no system tray" wording; elsewhere it keeps
        // it.
        EXPECT_EQ(text.contains(QLatin1String("no system tray")), !c.gnome) << c.desktop;
        EXPECT_TRUE(text.contains(*c.key ? QStringLiteral("Alt+P still captures") : advice)) << c.desktop;
        // Every notice, on any desktop, keeps the three command-line ways in.
        for (const char* piece : {"clipvane --settings", "clipvane --history", "clipvane --capture"})
            EXPECT_TRUE(text.contains(QLatin1String(piece))) << c.desktop << ": " << piece;
    }
}

}  // namespace
