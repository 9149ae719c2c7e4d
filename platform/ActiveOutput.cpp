#include "platform/ActiveOutput.h"
#include "platform/SwayIpc.h"

namespace {
constexpr int swayTimeoutMs = 300;
}  // namespace

namespace ActiveOutput {

QString fromSway(const QString& socketPath, int timeoutMs) {
    const std::optional<QByteArray> reply = SwayIpc::ask(socketPath, SwayIpc::GetOutputs, {}, timeoutMs);
    return reply ? SwayIpc::focusedOutput(*reply) : QString();
}

QString name() { return fromSway(SwayIpc::socketPath(), swayTimeoutMs); }

}  // namespace ActiveOutput
