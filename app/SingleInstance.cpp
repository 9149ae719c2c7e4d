#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>
#include "platform/UserRuntime.h"

namespace {

// Waits of a later start, before its event loop runs.
constexpr int lockTimeoutMs = 5000;
constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 1000;

const QByteArray reply = "ok\n";
const QByteArray refusal = "unknown request\n";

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
    // ":0" and ":0.0" are the same display: the screen number goes.
    QString name = display.trimmed();
    static const QRegularExpression screen(QStringLiteral("(:[0-9]+)\\.[0-9]+$"));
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

QByteArray SingleInstance::encodeRequest(const InstanceRequest& request) {
    switch (request.kind) {
    case InstanceRequest::Kind::Capture: return "capture " + QByteArray::number(request.monitor) + '\n';
    case InstanceRequest::Kind::Settings: return "settings\n";
    case InstanceRequest::Kind::History: return "history\n";
    case InstanceRequest::Kind::Activate: break;
    }
    return "activate\n";
}

std::optional<InstanceRequest> SingleInstance::decodeRequest(const QByteArray& line) {
    InstanceRequest request;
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
        problem_ = QStringLiteral("no private folder for the program's socket");
        return Role::Alone;
    }
    // Two starts at the same moment must not both decide that none runs:
    // the look and the listen happen under one lock. QLockFile takes over
    // a lock whose holder has died.
    QLockFile lock(socketPath() + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) {
        if (lock.error() == QLockFile::LockFailedError) {
            problem_ = QStringLiteral("another copy is starting and does not get on with it");
            return Role::NoAnswer;
        }
        problem_ = QStringLiteral("cannot make the lock file %1.lock").arg(socketPath());
        return Role::Alone;
    }

    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(connectTimeoutMs))
        return handOver(socket, request);
    const QLocalSocket::LocalSocketError error = socket.error();
    if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
        problem_ = QStringLiteral("cannot reach the running copy: %1").arg(socket.errorString());
        return Role::NoAnswer;
    }

    // Nobody listens: a socket file still there is what a copy that ended
    // without closing it (a crash, a kill) left behind.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(maxConnections);
    if (!server->listen(socketPath())) {
        problem_ = QStringLiteral("cannot listen on %1: %2").arg(socketPath(), server->errorString());
        delete server;
        return Role::Alone;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::Primary;
}

SingleInstance::Role SingleInstance::handOver(QLocalSocket& socket, const InstanceRequest& request) {
    // The folder is ours alone, so this cannot fail unless something is
    // badly wrong; a request is never handed to another user's program.
    if (!UserRuntime::peerIsThisUser(socket.socketDescriptor())) {
        problem_ = QStringLiteral("the program's socket %1 is served by another user").arg(socketPath());
        return Role::NoAnswer;
    }
    socket.write(encodeRequest(request));
    if (!socket.waitForBytesWritten(writeTimeoutMs)) {
        problem_ = QStringLiteral("the running copy does not take requests");
        return Role::NoAnswer;
    }
    QByteArray reply;
    const QDeadlineTimer deadline(replyTimeoutMs);
    while (!reply.endsWith('\n') && reply.size() < maxRequestBytes) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += socket.read(maxRequestBytes - reply.size());
    }
    if (reply == reply)
        return Role::HandedOver;
    problem_ = reply.isEmpty() ? QStringLiteral("the running copy does not answer")
                               : QStringLiteral("the running copy refused the request");
    return Role::NoAnswer;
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
    socket->write(request ? reply : refusal);
    // One request a connection: the answer goes out, then the line closes.
    socket->disconnectFromServer();
    if (request)
        emit requestReceived(*request);
}
