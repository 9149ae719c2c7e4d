#include "platform/ActiveOutput.h"
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtEndian>
#include <cstring>

namespace {
constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = 6;
constexpr qsizetype headerSize = magicSize + 8;
constexpr quint32 getOutputs = 3;
// A desktop with many outputs answers with a few kilobytes each.
constexpr quint32 maxReply = 1 << 20;
constexpr int swayTimeoutMs = 300;

// Reads exactly n bytes, or fewer when the deadline passes or the peer goes.
QByteArray readExactly(QLocalSocket& socket, qsizetype n, const QDeadlineTimer& deadline) {
    QByteArray data;
    while (data.size() < n) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        data += socket.read(n - data.size());
        if (deadline.hasExpired() && data.size() < n)
            break;
    }
    return data;
}
}  // namespace

namespace ActiveOutput {

QString fromSway(const QString& socketPath, int timeoutMs) {
    if (socketPath.isEmpty())
        return {};
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    QByteArray request(magic, magicSize);
    request.append(headerSize - magicSize, '\0');
    qToLittleEndian<quint32>(0, request.data() + magicSize);
    qToLittleEndian<quint32>(getOutputs, request.data() + magicSize + 4);
    socket.write(request);
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
        return {};

    const QByteArray header = readExactly(socket, headerSize, deadline);
    if (header.size() != headerSize || !header.startsWith(QByteArray(magic, magicSize)))
        return {};
    const quint32 length = qFromLittleEndian<quint32>(header.constData() + magicSize);
    const quint32 type = qFromLittleEndian<quint32>(header.constData() + magicSize + 4);
    if (type != getOutputs || length > maxReply)
        return {};
    const QByteArray payload = readExactly(socket, qsizetype(length), deadline);
    if (payload.size() != qsizetype(length))
        return {};

    const QJsonDocument reply = QJsonDocument::fromJson(payload);
    for (const QJsonValue& output : reply.array()) {
        const QJsonObject o = output.toObject();
        if (o.value(QLatin1String("focused")).toBool() && o.value(QLatin1String("name")).isString())
            return o.value(QLatin1String("name")).toString();
    }
    return {};
}

QString name() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {};
    return fromSway(qEnvironmentVariable("SWAYSOCK"), swayTimeoutMs);
}

}  // namespace ActiveOutput
