// SIGTERM, SIGINT and SIGHUP reach the event loop as a Qt signal.
#include "platform/UnixSignals.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

void (*handlerOf(int number))(int) {
    struct sigaction current {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler;
}

TEST(UnixSignals, EachSignalArrivesOnceInTheEventLoop) {
    UnixSignals signals_;
    ASSERT_TRUE(signals_.isActive());
    QList<int> received;
    QObject::connect(&signals_, &UnixSignals::terminationRequested, [&](int n) { received.append(n); });
    const QList<int> sent = {SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGHUP};
    for (int number : sent)
        ASSERT_EQ(::raise(number), 0);
    // Nothing runs inside the handler: the numbers wait for the event loop.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= sent.size(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, sent);
}

TEST(UnixSignals, DefaultActionsComeBackWhenItGoes) {
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EQ(handlerOf(number), SIG_DFL) << number;
    {
        UnixSignals signals_;
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            EXPECT_NE(handlerOf(number), SIG_DFL) << number;
    }
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EQ(handlerOf(number), SIG_DFL) << number;
}

// Started under nohup (or as a background job of a script, which ignores
// SIGINT): the signal the starter ignored stays ignored, and the others are
// still caught.
TEST(UnixSignals, ASignalIgnoredAtStartStaysIgnored) {
    for (int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(ignored);
        ::signal(ignored, SIG_IGN);
        {
            UnixSignals signals_;
            EXPECT_EQ(handlerOf(ignored), SIG_IGN);
            QList<int> received;
            QObject::connect(&signals_, &UnixSignals::terminationRequested, [&](int n) { received.append(n); });
            ASSERT_EQ(::raise(ignored), 0);
            ASSERT_EQ(::raise(SIGTERM), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(received, QList<int>{SIGTERM});
        }
        EXPECT_EQ(handlerOf(ignored), SIG_IGN);
        EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
        ::signal(ignored, SIG_DFL);
    }
}

// The newest instance takes the signals; the older one's going does not
// take them away from it.
TEST(UnixSignals, TheNewestInstanceListens) {
    auto older = std::make_unique<UnixSignals>();
    UnixSignals newer;
    int toOlder = 0, toNewer = 0;
    QObject::connect(older.get(), &UnixSignals::terminationRequested, [&] { ++toOlder; });
    QObject::connect(&newer, &UnixSignals::terminationRequested, [&] { ++toNewer; });
    older.reset();
    EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toNewer == 1; }));
    EXPECT_EQ(toOlder, 0);
}

}  // namespace
