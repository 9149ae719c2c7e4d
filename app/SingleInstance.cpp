#include "app/SingleInstance.h"

#include <QCoreApplication>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>
#include "platform/UserRuntime.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(SingleInstance)
};

// Waits of a later start, before its event loop runs.
constexpr int lockTimeoutMs = 5000;
constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 1000;

const QByteArray okReply = "ok\n";
const QByteArray refusalReply = "unknown request\n";

// What a request that no copy took leaves undone, for the later start's
// message.
QString undone(const InstanceRequest& request) {
    switch (request.kind) {
    case InstanceRequest::Kind::Capture: return Texts::tr("; nothing was captured");
    case InstanceRequest::Kind::Settings: return Texts::tr("; the settings were not opened");
    case InstanceRequest::Kind::History: return Texts::tr("; the history was not opened");
    case InstanceRequest::Kind::Activate: break;
    }
    return {};
}

QString runningCopy(qint64 pid) {
    return pid > 0 ? Texts::tr("the running copy (pid %1)").arg(pid) : Texts::tr("the running copy");
}

// The answer goes straight out rather than through the socket's buffer: it
// fails at once when the later start has hung up, which is how a request
// whose sender gave up waiting is told from one that is still wanted.
bool sendAnswer(QLocalSocket& socket, const QByteArray& bytes) {
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || socket.state() != QLocalSocket::ConnectedState)
        return false;
    const ssize_t sent = ::send(int(fd), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent == bytes.size();
}

// Closes a descriptor when it goes out of scope.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd(fd) {}
    ~OwnedFd() {
        if (fd >= 0)
            ::close(fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// A connection to the socket at path; -1 with *error set (an errno value)
// when there is none. With wait, a copy whose queue of connections is full
// is waited for up to connectTimeoutMs (EAGAIN after that); without, it is
// EAGAIN at once. Plain sockets rather than QLocalSocket, so that a later
// start can hand over before the application object exists; QLocalServer
// speaks the same stream socket.
int connectTo(const QString& path, bool wait, int* error) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path) {
        *error = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // Bounds the connect's wait for room in the queue, and the request's
    // send later on.
    const timeval limit{connectTimeoutMs / 1000, (connectTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result < 0 && errno == EINTR);
    if (result < 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    if (!wait)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent), folder_(folder), name_(name) {}

SingleInstance::~SingleInstance() {
    // Closing removes the socket file, so the next start finds no copy.
    if (server_)
        server_->close();
}

QString SingleInstance::socketPath() const { return folder_ + QLatin1Char('/') + name_; }

QString SingleInstance::socketName(const QString& display) {
    QString name = display.trimmed();
    // One local display goes by several names: ":0", ":0.0", "unix:0",
    // "unix/:0" and the socket's own path "/tmp/.X11-unix/X0" all reach the
    // same server, so they share the name of the plainest, ":0", which is
    // also what sockets were named before.
    static const QRegularExpression local(
        QStringLiteral("^(?:(?:unix/)?(?:unix)?:|/tmp/\\.X11-unix/X)([0-9]{1,9})(?:\\.[0-9]+)?$"));
    // Elsewhere only the screen number goes: "host:0.1" is "host:0".
    static const QRegularExpression screen(QStringLiteral("(:[0-9]+)\\.[0-9]+$"));
    if (const QRegularExpressionMatch m = local.match(name); m.hasMatch())
        name = QLatin1Char(':') + QString::number(m.captured(1).toUInt());
    else
        name.replace(screen, QStringLiteral("\\1"));
    if (name.isEmpty())
        name = QStringLiteral("none");
    QString safe;
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
                        c == QLatin1Char(':') || c == QLatin1Char('_')
                    ? c
                    : QLatin1Char('_');
    // A socket path has room for about a hundred bytes: a long name keeps
    // its start and a digest of the whole.
    if (safe.size() > 40)
        safe = safe.left(24) + QLatin1Char('-') +
               QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    return QStringLiteral("clipvane-") + safe;
}

namespace {
// What separates a request from the activation token that may follow it.
const QByteArray tokenMark = " token ";

bool isToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > InstanceRequest::maxTokenBytes)
        return false;
    for (const char c : token)
        if (c < '!' || c > '~')
            return false;
    return true;
}
}  // namespace

QByteArray SingleInstance::encodeRequest(const InstanceRequest& request) {
    QByteArray line = "activate";
    switch (request.kind) {
    case InstanceRequest::Kind::Capture: line = "capture " + QByteArray::number(request.monitor); break;
    case InstanceRequest::Kind::Settings: line = "settings"; break;
    case InstanceRequest::Kind::History: line = "history"; break;
    case InstanceRequest::Kind::Activate: break;
    }
    // A token that could not be one is left behind rather than sent.
    if (isToken(request.activationToken))
        line += tokenMark + request.activationToken;
    return line + '\n';
}

std::optional<InstanceRequest> SingleInstance::decodeRequest(const QByteArray& whole) {
    InstanceRequest request;
    QByteArray line = whole;
    if (const qsizetype at = whole.indexOf(tokenMark); at >= 0) {
        request.activationToken = whole.mid(at + tokenMark.size());
        if (!isToken(request.activationToken))
            return std::nullopt;
        line = whole.left(at);
    }
    if (line == "activate")
        return request;
    if (line == "settings") {
        request.kind = InstanceRequest::Kind::Settings;
        return request;
    }
    if (line == "history") {
        request.kind = InstanceRequest::Kind::History;
        return request;
    }
    static const QRegularExpression capture(QStringLiteral("^capture (-1|[0-9]{1,2})$"));
    const QRegularExpressionMatch m = capture.match(QString::fromLatin1(line));
    if (!m.hasMatch() || line.contains('\0'))
        return std::nullopt;
    request.kind = InstanceRequest::Kind::Capture;
    request.monitor = m.captured(1).toInt();
    if (request.monitor > InstanceRequest::maxMonitor)
        return std::nullopt;
    return request;
}

SingleInstance::Role SingleInstance::claim(const InstanceRequest& request) {
    if (folder_.isEmpty()) {
        setProblem(tr("no private folder for the program's socket"));
        return Role::Alone;
    }
    // Two starts at the same moment must not both decide that none runs:
    // the look and the listen happen under one lock. QLockFile takes over
    // a lock whose holder has died.
    QLockFile lock(socketPath() + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) {
        if (lock.error() == QLockFile::LockFailedError) {
            setProblem(tr("another copy is starting and does not get on with it%1.").arg(undone(request)));
            return Role::NoAnswer;
        }
        setProblem(tr("cannot make the lock file %1.lock").arg(socketPath()));
        return Role::Alone;
    }

    int error = 0;
    const int fd = connectTo(socketPath(), true, &error);
    if (fd >= 0) {
        const OwnedFd connection(fd);
        return handOver(fd, request);
    }
    if (error == EAGAIN) {
        // The copy's queue of connections is full: it is frozen or swamped.
        setProblem(tr("the running copy did not take the connection within %1 second%2.")
                       .arg(connectTimeoutMs / 1000)
                       .arg(undone(request)));
        return Role::NoAnswer;
    }
    if (error != ENOENT && error != ECONNREFUSED) {
        setProblem(tr("cannot reach the running copy (%1)%2.")
                       .arg(QString::fromLocal8Bit(std::strerror(error)), undone(request)));
        return Role::NoAnswer;
    }

    // Nobody listens: a socket file still there is what a copy that ended
    // without closing it (a crash, a kill) left behind.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(maxConnections);
    if (!server->listen(socketPath())) {
        setProblem(tr("cannot listen on %1: %2").arg(socketPath(), server->errorString()));
        delete server;
        return Role::Alone;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::Primary;
}

std::optional<SingleInstance::Role> SingleInstance::handOverIfRunning(const InstanceRequest& request) {
    if (folder_.isEmpty())
        return std::nullopt;
    int error = 0;
    const int fd = connectTo(socketPath(), false, &error);
    // No copy, or one too busy to tell now: the look under the lock decides.
    if (fd < 0)
        return std::nullopt;
    const OwnedFd connection(fd);
    return handOver(fd, request);
}

SingleInstance::Role SingleInstance::handOver(int fd, const InstanceRequest& request) {
    // The folder is ours alone, so this cannot fail unless something is
    // badly wrong; a request is never handed to another user's program.
    if (!UserRuntime::peerIsThisUser(fd)) {
        const QString path = socketPath();
        problem_ = [path, request] {
            return tr("the program's socket %1 is served by another user%2.").arg(path, undone(request));
        };
        return Role::NoAnswer;
    }
    const qint64 pid = UserRuntime::peerProcessId(fd);
    // The texts are made when asked for: a hand-over before the application
    // object exists has no translations yet.
    const auto fail = [this, pid, request](const char* text) {
        problem_ = [text, pid, request] { return tr(text).arg(runningCopy(pid), undone(request)); };
        return Role::NoAnswer;
    };
    // A request line is far shorter than any socket buffer: one send, bounded
    // by the socket's send time limit, puts it all there or fails.
    const QByteArray line = encodeRequest(request);
    ssize_t sent;
    do
        sent = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != line.size())
        return fail(QT_TR_NOOP("%1 did not take the request%2."));

    QByteArray received;
    bool closed = false;
    const QDeadlineTimer deadline(replyTimeoutMs);
    while (!received.endsWith('\n') && received.size() < maxRequestBytes) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[maxRequestBytes];
        const ssize_t n = ::recv(fd, buffer, size_t(maxRequestBytes - received.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closed = true;
            break;
        }
        received.append(buffer, n);
    }
    if (received == okReply)
        return Role::HandedOver;
    // A stopped or hung copy still takes connections (the kernel queues
    // them), so silence is the usual sign of one.
    if (received.isEmpty() && closed)
        return fail(QT_TR_NOOP("%1 closed the connection without answering%2."));
    if (received.isEmpty()) {
        problem_ = [pid, request] {
            return tr("%1 did not answer within %2 seconds%3.")
                .arg(runningCopy(pid))
                .arg(replyTimeoutMs / 1000)
                .arg(undone(request));
        };
        return Role::NoAnswer;
    }
    return fail(QT_TR_NOOP("%1 refused the request%2."));
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (connections_ >= maxConnections || !UserRuntime::peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        connect(socket, &QObject::destroyed, this, [this] { --connections_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Nothing beyond one request line is ever read into memory.
        socket->setReadBufferSize(maxRequestBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timeout->start(connectionTimeoutMs);
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (socket->property("answered").toBool())
        return;
    const QByteArray head = socket->peek(maxRequestBytes);
    const qsizetype end = head.indexOf('\n');
    if (end < 0) {
        if (head.size() >= maxRequestBytes) {
            socket->abort();
            socket->deleteLater();
        }
        return;  // the rest of the line is still on its way
    }
    const QByteArray line = socket->read(end + 1).chopped(1);
    socket->setProperty("answered", true);
    const std::optional<InstanceRequest> request = decodeRequest(line);
    // A later start that gave up waiting (this copy was stopped, or busy
    // for longer than it waits) has told its user that nothing happened;
    // its request is not carried out late.
    const bool heard = sendAnswer(*socket, request ? okReply : refusalReply);
    // One request a connection: the answer goes out, then the line closes.
    socket->disconnectFromServer();
    if (request && heard)
        emit requestReceived(*request);
}
