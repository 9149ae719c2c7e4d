/*
 * Tests the platform helpers that choose a private per-user folder, report who is on the other end
 * of a local socket, and explain why an X display cannot be used. Each folder test sets TMPDIR,
 * HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR through ScopedEnv around a call to
 * UserRuntime::privateFolder. It then checks the returned path and what was left on disk: the
 * folder's type and mode, whether the cache folder was made, and that the temp folder stayed
 * empty. Cases that need another user's files or processes run only when the effective uid is 0,
 * and are skipped or shortened otherwise.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/UserRuntime.h"
#include "platform/X11Display.h"
#include "tests/unit/scoped_env.h"

namespace {

// Uses lstat, so a symbolic link reports its own type rather than its target's. A missing path
// gives 0, which never equals an expected S_IFDIR mode, so a missing folder fails the mode checks.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Each case prepares $XDG_RUNTIME_DIR under a fresh folder and says which
// folder must be chosen: the runtime one, or the private one in the cache
// folder.
struct RuntimeCase {
    const char* Name;
    // The state $XDG_RUNTIME_DIR is left in. Unset leaves the variable unset, while Missing names
    // a path that is never created.
    enum { Unset, Relative, Missing, Private, Open, File, LinkToPrivate } runtime;
    // True when privateFolder must return the runtime path itself; false when the cache fallback
    // is expected instead.
    bool takesRuntime;
};

class PrivateFolderTest : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(PrivateFolderTest, ChoosesTheRuntimeFolderOnlyWhenItIsPrivate) {
    const RuntimeCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString temp = root.filePath("temp");
    const QString home = root.filePath("home");
    const QString runtime = root.filePath("runtime");
    ASSERT_TRUE(QDir().mkpath(temp));
    ASSERT_TRUE(QDir().mkpath(home));
    // The variable holds the absolute runtime path unless a case replaces it. Relative swaps in a
    // bare name while a private folder does exist under root, so only the missing leading slash
    // can make that case fail.
    QByteArray value = QFile::encodeName(runtime);
    switch (c.runtime) {
    case RuntimeCase::Unset: break;
    case RuntimeCase::Relative:
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        value = "runtime";
        break;
    case RuntimeCase::Missing: break;
    case RuntimeCase::Private:
    case RuntimeCase::Open:
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), c.runtime == RuntimeCase::Private ? 0700 : 0755), 0);
        break;
    case RuntimeCase::File: {
        QFile f(runtime);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), 0600), 0);
        break;
    }
    case RuntimeCase::LinkToPrivate: {
        const QString real = root.filePath("real");
        ASSERT_TRUE(QDir().mkpath(real));
        ASSERT_EQ(chmod(QFile::encodeName(real).constData(), 0700), 0);
        // The link's target is a private 0700 folder, so this case can only be refused because the
        // path is a link.
        ASSERT_TRUE(QFile::link(real, runtime));
        break;
    }
    }
    const QByteArray tempValue = QFile::encodeName(temp);
    const QByteArray homeValue = QFile::encodeName(home);
    // XDG_CACHE_HOME is cleared so the fallback comes from HOME. In the Unset case an empty
    // ScopedEnv::Value is passed instead of the path, so the variable gets no value at all.
    ScopedEnv env({{"TMPDIR", tempValue},
                   {"HOME", homeValue},
                   {"XDG_CACHE_HOME", std::nullopt},
                   {"XDG_RUNTIME_DIR", c.runtime == RuntimeCase::Unset ? ScopedEnv::Value() : value}});

    // With XDG_CACHE_HOME cleared, the expected fallback is HOME/.cache plus the program's folder
    // name.
    const QString fallback = home + QStringLiteral("/.cache/clipvane");
    const QString chosen = UserRuntime::privateFolder();
    EXPECT_EQ(chosen, c.takesRuntime ? runtime : fallback);
    // Whichever folder wins must be a real directory with mode 0700. In the Open case the 0755
    // runtime folder is passed over rather than tightened.
    EXPECT_EQ(modeOf(chosen), mode_t(S_IFDIR | 0700));
    // In the Private case this proves the cache folder is not created in advance.
    EXPECT_EQ(QFile::exists(fallback), !c.takesRuntime) << "the cache folder is used only when needed";
    EXPECT_TRUE(QDir(temp).isEmpty()) << "nothing goes into the shared temp folder";
}

// The name generator gives each instance its Name, so a failure reads as, for example,
// table/PrivateFolderTest.ChoosesTheRuntimeFolderOnlyWhenItIsPrivate/ALink.
INSTANTIATE_TEST_SUITE_P(table, PrivateFolderTest,
                         ::testing::Values(RuntimeCase{"Unset", RuntimeCase::Unset, false},
                                           RuntimeCase{"Relative", RuntimeCase::Relative, false},
                                           RuntimeCase{"Missing", RuntimeCase::Missing, false},
                                           RuntimeCase{"Private", RuntimeCase::Private, true},
                                           RuntimeCase{"OpenToOthers", RuntimeCase::Open, false},
                                           RuntimeCase{"AFile", RuntimeCase::File, false},
                                           RuntimeCase{"ALink", RuntimeCase::LinkToPrivate, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without a runtime folder: "clipvane" in the cache folder, and what may
// already lie at its place.
class FallbackFolderTest : public ::testing::Test {
protected:
    // Creates home and temp but not home/.cache, so the first test sees privateFolder create both
    // missing levels.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.filePath("home")));
        ASSERT_TRUE(QDir().mkpath(root.filePath("temp")));
        fallback = root.filePath("home/.cache/clipvane");
    }
    // The runtime variable is always unset here, so only the cache branch can answer. The
    // ScopedEnv lasts only for this one call, so every call sees the same freshly set environment.
    QString choose(const ScopedEnv::Value& cacheHome = std::nullopt) {
        const QByteArray temp = QFile::encodeName(root.filePath("temp"));
        const QByteArray home = QFile::encodeName(root.filePath("home"));
        ScopedEnv env({{"TMPDIR", temp}, {"HOME", home}, {"XDG_CACHE_HOME", cacheHome}, {"XDG_RUNTIME_DIR", std::nullopt}});
        return UserRuntime::privateFolder();
    }
    QTemporaryDir root;
    QString fallback;
};

TEST_F(FallbackFolderTest, TheCacheFolderIsMadeForUsAlone) {
    EXPECT_EQ(choose(), fallback);
    // Made where missing, open to nobody else, as the base directory rules
    // ask of a cache folder the program makes.
    EXPECT_EQ(modeOf(root.filePath("home/.cache")), mode_t(S_IFDIR | 0700));
    EXPECT_EQ(modeOf(fallback), mode_t(S_IFDIR | 0700));
    // The second call finds the folder it made, already 0700, and returns the same path.
    EXPECT_EQ(choose(), fallback) << "and taken again as it is";
}

TEST_F(FallbackFolderTest, XdgCacheHomeCountsOnlyWhenAbsolute) {
    const QString cache = root.filePath("elsewhere/cache");
    EXPECT_EQ(choose(QFile::encodeName(cache)), cache + QStringLiteral("/clipvane"));
    EXPECT_EQ(modeOf(cache + QStringLiteral("/clipvane")), mode_t(S_IFDIR | 0700));
    // Relative and empty XDG_CACHE_HOME values are ignored, leaving HOME/.cache as the base.
    EXPECT_EQ(choose(QByteArray("relative/cache")), fallback);
    EXPECT_EQ(choose(QByteArray()), fallback);
}

// The old place, <temp>/clipvane-<uid>, is one anybody could make first:
// whatever lies there now plays no part.
TEST_F(FallbackFolderTest, WhatOthersLeftInTheTempFolderDoesNotMatter) {
    // The decoy path uses the effective uid in decimal, for example a name ending in -1000 for uid
    // 1000.
    const QString squatted = root.filePath("temp") + QStringLiteral("/clipvane-%1").arg(geteuid());
    QFile file(squatted);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(choose(), fallback);
    // Only root can hand a folder to another uid. As root, the file is replaced by a directory
    // owned by uid 65534, which must be ignored just the same.
    if (geteuid() == 0) {
        ASSERT_TRUE(QFile::remove(squatted));
        ASSERT_TRUE(QDir().mkpath(squatted));
        ASSERT_EQ(chown(QFile::encodeName(squatted).constData(), 65534, 65534), 0);
        EXPECT_EQ(choose(), fallback);
    }
}

TEST_F(FallbackFolderTest, AnOpenFolderOfOursIsClosedAndTaken) {
    ASSERT_TRUE(QDir().mkpath(fallback));
    // The folder is ours but open to everyone. The expected result is that privateFolder tightens
    // it to 0700 and returns it, rather than refusing it.
    ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
    EXPECT_EQ(choose(), fallback);
    EXPECT_EQ(modeOf(fallback), mode_t(S_IFDIR | 0700));
}

TEST_F(FallbackFolderTest, ALinkOrAFileIsNeverTaken) {
    ASSERT_TRUE(QDir().mkpath(root.filePath("home/.cache")));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), fallback));
    // An empty QString means refusal. No other folder is offered in its place.
    EXPECT_EQ(choose(), QString());
    ASSERT_TRUE(QFile::remove(fallback));
    QFile file(fallback);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(choose(), QString());
}

TEST_F(FallbackFolderTest, SomeoneElsesFolderIsNeverTaken) {
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    ASSERT_TRUE(QDir().mkpath(fallback));
    ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0700), 0);
    // The mode is set to 0700 first, so the mode check afterwards shows the folder of uid 65534
    // was left untouched as well as refused.
    ASSERT_EQ(chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
    EXPECT_EQ(choose(), QString());
    EXPECT_EQ(modeOf(fallback), mode_t(S_IFDIR | 0700)) << "left as it was";
}

TEST_F(FallbackFolderTest, WithoutAHomeThereIsNoFolder) {
    const QByteArray temp = QFile::encodeName(root.filePath("temp"));
    // With HOME relative and the other two variables unset, no absolute base is left, so no folder
    // can be chosen.
    ScopedEnv env({{"TMPDIR", temp}, {"HOME", QByteArray("relative/home")}, {"XDG_CACHE_HOME", std::nullopt},
                   {"XDG_RUNTIME_DIR", std::nullopt}});
    EXPECT_EQ(UserRuntime::privateFolder(), QString());
}

// Both ends of a socketpair belong to this process, so each end reports this user and the peer
// process id equals getpid. A pipe and descriptor -1 give false and -1.
TEST(PeerIsThisUser, AnswersForConnectedLocalSocketsOnly) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(UserRuntime::peerIsThisUser(pair[0]));
    EXPECT_TRUE(UserRuntime::peerIsThisUser(pair[1]));
    EXPECT_EQ(UserRuntime::peerProcessId(pair[0]), qint64(getpid()));
    close(pair[0]);
    close(pair[1]);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_FALSE(UserRuntime::peerIsThisUser(pipeEnds[0])) << "not a socket";
    EXPECT_EQ(UserRuntime::peerProcessId(pipeEnds[0]), -1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_FALSE(UserRuntime::peerIsThisUser(-1));
    EXPECT_EQ(UserRuntime::peerProcessId(-1), -1);
}

// A process of another user connects to a socket of ours: the kernel's
// answer names that user, so the peer is refused.
TEST(PeerIsThisUser, RefusesAnotherUsersProcess) {
    if (geteuid() != 0)
        GTEST_SKIP() << "running a process as another user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is 0755 and the socket 0777, so the child can still reach the socket and connect
    // after it drops to uid 65534.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray path = QFile::encodeName(dir.filePath("s"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict bound leaves at least one zero byte from address{} after the copied path, so
    // sun_path stays terminated.
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(chmod(path.constData(), 0777), 0);
    ASSERT_EQ(listen(server, 1), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after fork in a threaded process.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(3);
        char byte;
        (void)!read(s, &byte, 1);  // holds the line open until the parent is done
        _exit(0);
    }
    const int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_FALSE(UserRuntime::peerIsThisUser(peer));
    // Closing the accepted end makes the child's blocking read return, so the child exits and
    // waitpid can collect it.
    close(peer);
    close(server);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 0 means the child dropped to the other uid and connected. Exit 2 means the uid change
    // failed; exit 3 means socket or connect failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(X11Display, NamesWhyADisplayCannotBeUsed) {
    // A display number no server here listens on.
    int unused = 4000;
    // Starts at 4000 and moves up past any number that has a socket or lock file in /tmp. For
    // example, if X4000 exists, 4001 is tried next.
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(unused)))
        ++unused;
    const QByteArray name = ":" + QByteArray::number(unused);
    const struct {
        QByteArray display;
        QString reason;
    } cases[] = {
        {"", QStringLiteral("DISPLAY is not set")},
        {name, QStringLiteral("cannot connect to display \"%1\"").arg(QString::fromLatin1(name))},
        {"no-colon-here", QStringLiteral("DISPLAY \"no-colon-here\" is not a display name")},
    };
    // An empty DISPLAY, an unreachable display and a name without a colon must each produce their
    // exact message text.
    for (const auto& c : cases)
        EXPECT_EQ(X11Display::unreachableReason(c.display), c.reason) << c.display.constData();
}

}  // namespace
