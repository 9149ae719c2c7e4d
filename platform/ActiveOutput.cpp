/*
 * Finds the output the user is on, since a Wayland client cannot locate the pointer itself. Sway's
 * IPC socket is asked whenever its path is found; otherwise, only on Qt's Wayland platform, KWin
 * is asked over the session bus. Each query blocks for at most its timeout, and any failure gives
 * an empty name.
 */
#include "platform/ActiveOutput.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include "platform/SwayIpc.h"

namespace {
constexpr int swayTimeoutMs = 300;
constexpr int kwinTimeoutMs = 300;

// KWin's active output: the one under the pointer, or the active window's.
QString fromKWin() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus or no registered KWin service there is nothing to ask, so no call is
    // made.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin")).value())
        return {};
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
        QStringLiteral("activeOutputName"));
    const QDBusReply<QString> reply = bus.call(call, QDBus::Block, kwinTimeoutMs);
    // An output name is a short word; anything else is no answer.
    if (!reply.isValid() || reply.value().size() > 256)
        return {};
    return reply.value();
}
}  // namespace

namespace ActiveOutput {

QString fromSway(const QString& socketPath, int timeoutMs) {
    const std::optional<QByteArray> reply = SwayIpc::ask(socketPath, SwayIpc::GetOutputs, {}, timeoutMs);
    return reply ? SwayIpc::focusedOutput(*reply) : QString();
}

bool pointerPositionKnown() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QString name() {
    // A found sway socket decides alone: an empty answer from it does not fall through to KWin.
    if (const QString sway = SwayIpc::socketPath(); !sway.isEmpty())
        return fromSway(sway, swayTimeoutMs);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {};
    return fromKWin();
}

}  // namespace ActiveOutput
