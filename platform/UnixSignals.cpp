#include "platform/UnixSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int caughtSignals[] = {SIGTERM, SIGINT};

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

void setAction(void (*handler)(int)) {
    for (int number : caughtSignals) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls elsewhere in the program are restarted, so
        // a signal never shows up as a spurious I/O error.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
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
    handlerPipe.store(writeEnd);
    setAction(onSignal);
}

UnixSignals::~UnixSignals() {
    if (!notifier)
        return;
    // Only the instance that owns the handler's pipe gives the signals back.
    int mine = writeEnd;
    if (handlerPipe.compare_exchange_strong(mine, -1))
        setAction(SIG_DFL);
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
