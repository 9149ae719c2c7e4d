/*
 * Sends one i3-protocol message to sway over a fresh local socket and reads one reply, all within
 * a single deadline. It also picks answers out of the JSON of get_outputs and get_tree replies.
 * Each message is a header of the magic string followed by the payload length and the type, both
 * little-endian 32-bit numbers, and then the payload.
 */
#include "platform/SwayIpc.h"
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtEndian>
#include <algorithm>

namespace {
constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = 6;
// The header is 14 bytes: the 6-byte magic plus two 32-bit fields.
constexpr qsizetype headerSize = magicSize + 8;

// Reads exactly n bytes, or fewer when the deadline passes or the peer goes.
QByteArray readExactly(QLocalSocket& socket, qsizetype n, const QDeadlineTimer& deadline) {
    QByteArray data;
    while (data.size() < n) {
        // It waits only when nothing is buffered, and for at least 1 ms, so an expired deadline
        // still polls once.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        data += socket.read(n - data.size());
        if (deadline.hasExpired() && data.size() < n)
            break;
    }
    return data;
}

// The window of pid that is full screen, anywhere below node.
std::optional<qint64> findFullScreen(const QJsonObject& node, qint64 pid, int depth) {
    // A tree is a few levels deep; a reply nested past any real one is
    // not followed down.
    if (depth > 64)
        return std::nullopt;
    // A node without a pid reads as -1, and the id must be a JSON number before it is returned.
    if (node.value(QLatin1String("pid")).toInteger(-1) == pid &&
        node.value(QLatin1String("fullscreen_mode")).toInteger() != 0 && node.value(QLatin1String("id")).isDouble())
        return node.value(QLatin1String("id")).toInteger();
    // The search is depth first, tiled children before floating ones, and the first match wins.
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            if (const std::optional<qint64> id = findFullScreen(child.toObject(), pid, depth + 1))
                return id;
    return std::nullopt;
}
}  // namespace

namespace SwayIpc {

std::optional<QByteArray> ask(const QString& socketPath, Type type, const QByteArray& payload, int timeoutMs,
                              quint32 maxReply) {
    if (socketPath.isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    // For example, get_tree with an empty payload is "i3-ipc" followed by bytes 0 0 0 0 and 4 0 0
    // 0.
    QByteArray message(magic, magicSize);
    message.append(headerSize - magicSize, '\0');
    qToLittleEndian<quint32>(quint32(payload.size()), message.data() + magicSize);
    qToLittleEndian<quint32>(type, message.data() + magicSize + 4);
    socket.write(message + payload);
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
        return std::nullopt;

    const QByteArray header = readExactly(socket, headerSize, deadline);
    if (header.size() != headerSize || !header.startsWith(QByteArray(magic, magicSize)))
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(header.constData() + magicSize);
    const quint32 replyType = qFromLittleEndian<quint32>(header.constData() + magicSize + 4);
    // A reply of another type, or one longer than maxReply (1 MiB by default), is refused before
    // its body is read.
    if (replyType != type || length > maxReply)
        return std::nullopt;
    QByteArray reply = readExactly(socket, qsizetype(length), deadline);
    if (reply.size() != qsizetype(length))
        return std::nullopt;
    return reply;
}

QString socketPath() {
    // SWAYSOCK counts only on Qt's wayland platforms and is ignored under any other platform, even
    // when it is set.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {};
    return qEnvironmentVariable("SWAYSOCK");
}

QString focusedOutput(const QByteArray& outputsReply) {
    // Malformed JSON yields an empty array, so the result is empty.
    for (const QJsonValue& output : QJsonDocument::fromJson(outputsReply).array()) {
        const QJsonObject o = output.toObject();
        if (o.value(QLatin1String("focused")).toBool() && o.value(QLatin1String("name")).isString())
            return o.value(QLatin1String("name")).toString();
    }
    return {};
}

std::optional<qint64> fullScreenWindowOf(const QByteArray& treeReply, qint64 pid) {
    return findFullScreen(QJsonDocument::fromJson(treeReply).object(), pid, 0);
}

}  // namespace SwayIpc
