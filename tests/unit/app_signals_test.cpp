// SIGTERM and SIGINT reach the event loop as a Qt signal.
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
    const QList<int> sent = {SIGTERM, SIGINT, SIGTERM, SIGTERM};
    for (int number : sent)
        ASSERT_EQ(::raise(number), 0);
    // Nothing runs inside the handler: the numbers wait for the event loop.
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= sent.size(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, sent);
}

TEST(UnixSignals, DefaultActionsComeBackWhenItGoes) {
    for (int number : {SIGTERM, SIGINT})
        EXPECT_EQ(handlerOf(number), SIG_DFL) << number;
    {
        UnixSignals signals_;
        for (int number : {SIGTERM, SIGINT})
            EXPECT_NE(handlerOf(number), SIG_DFL) << number;
    }
    for (int number : {SIGTERM, SIGINT})
        EXPECT_EQ(handlerOf(number), SIG_DFL) << number;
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
