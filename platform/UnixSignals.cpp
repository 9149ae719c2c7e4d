#include "platform/UnixSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGHUP too: the terminal or the session going away is as good a reason to
// end in order as a polite SIGTERM, and its default action would drop the
// pictures still on their way and leave the socket behind.
constexpr int caughtSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int signalCount = sizeof caughtSignals / sizeof caughtSignals[0];

// What each signal did before the first instance took it. One the program
// was started with ignored (nohup, a background job of a shell script)
// stays ignored: whoever started it asked for that.
struct sigaction originalActions[signalCount];

// The write end the handler uses; -1 while no instance listens. A signal
// handler may touch nothing but lock-free atomics and async-signal-safe calls.
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int number) {
    const int savedErrno = errno;
    const int fd = handlerPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe means many signals are already waiting: one more adds
        // nothing, so a failed write is fine.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void catchSignals(bool first) {
    for (int i = 0; i < signalCount; ++i) {
        if (first)
            ::sigaction(caughtSignals[i], nullptr, &originalActions[i]);
        if (originalActions[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls elsewhere in the program are restarted, so
        // a signal never shows up as a spurious I/O error.
        action.sa_flags = SA_RESTART;
        ::sigaction(caughtSignals[i], &action, nullptr);
    }
}

void restoreSignals() {
    for (int i = 0; i < signalCount; ++i)
        ::sigaction(caughtSignals[i], &originalActions[i], nullptr);
}

}  // namespace

UnixSignals::UnixSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UnixSignals::readPipe);
    // The first instance notes the actions it replaces; a later one finds
    // only ours in place.
    const bool first = handlerPipe.exchange(writeEnd) < 0;
    catchSignals(first);
}

UnixSignals::~UnixSignals() {
    if (!notifier)
        return;
    // Only the instance that owns the handler's pipe gives the signals back.
    int mine = writeEnd;
    if (handlerPipe.compare_exchange_strong(mine, -1))
        restoreSignals();
    delete notifier;
    ::close(readEnd);
    ::close(writeEnd);
}

void UnixSignals::readPipe() {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(readEnd, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            emit terminationRequested(numbers[i]);
    }
}
