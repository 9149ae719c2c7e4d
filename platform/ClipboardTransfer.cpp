#include "platform/ClipboardTransfer.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// One write that fails with EPIPE instead of killing the program when the
// reader has gone. The fd is usually a pipe, where MSG_NOSIGNAL does not
// exist, and ignoring SIGPIPE for the whole process would change it for
// every other part of the program: so SIGPIPE is held back on this thread
// for the one call and a SIGPIPE that call raised is taken off again.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    // One already waiting is not ours to swallow.
    const bool waitingBefore = sigismember(&pending, SIGPIPE) == 1;

    const ssize_t n = ::write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !waitingBefore) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

// Larger writes gain nothing: a pipe takes 64 KiB at a time by default.
constexpr size_t writeChunk = 1 << 20;

}  // namespace

ClipboardTransfer::ClipboardTransfer(int fd, QByteArray bytes, int stallLimitMs, QObject* parent)
    : QObject(parent), fd(fd), bytes(std::move(bytes)) {
    stall.setSingleShot(true);
    stall.setInterval(stallLimitMs);
    connect(&stall, &QTimer::timeout, this, [this] { finish(false); });
}

ClipboardTransfer::~ClipboardTransfer() {
    if (fd >= 0)
        ::close(fd);
}

void ClipboardTransfer::start() {
    if (done)
        return;
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        finish(false);
        return;
    }
    writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    writable->setEnabled(false);
    connect(writable, &QSocketNotifier::activated, this, &ClipboardTransfer::writeMore);
    stall.start();
    writeMore();
}

void ClipboardTransfer::writeMore() {
    while (!done && written < bytes.size()) {
        const size_t size = std::min(size_t(bytes.size() - written), writeChunk);
        const ssize_t n = writeWithoutSigpipe(fd, bytes.constData() + written, size);
        if (n > 0) {
            written += n;
            stall.start();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable->setEnabled(true);
            return;
        }
        // EPIPE: the reader went away; anything else: the fd is no good.
        finish(false);
        return;
    }
    if (!done)
        finish(true);
}

void ClipboardTransfer::finish(bool complete) {
    if (done)
        return;
    done = true;
    stall.stop();
    if (writable)
        writable->setEnabled(false);
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    emit finished(complete);
}
