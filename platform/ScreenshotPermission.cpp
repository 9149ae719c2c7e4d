/*
 * Reads GNOME's stored screenshot answer over the session bus, and can make GNOME ask for it.
 * lookup and lookUp send the same permission-store Lookup, one blocking and one not, and
 * answerOfReply turns the reply's a{sas} map into an Answer through answerOf. request first
 * subscribes to Response on the request path it expects, then starts the deadline, then calls the
 * portal's non-interactive Screenshot. A Response, an error reply or the deadline can each end the
 * request, and all of them go through finish. finish clears requestPath, which is what
 * isRequesting reads, so whichever comes later does nothing.
 */
#include "platform/ScreenshotPermission.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QVariant>
#include "platform/PortalScreenshotGrabber.h"

namespace {

const QString storeService = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
const QString storePath = QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The table and the entry the portal keeps its screenshot answers in.
const QString table = QStringLiteral("screenshot");
// A program outside a sandbox has no app id of its own.
const QString unsandboxed;

// Lookup takes the table and then the entry, and both are "screenshot" here.
QDBusMessage lookupCall() {
    QDBusMessage call = QDBusMessage::createMethodCall(storeService, storePath, storeService, QStringLiteral("Lookup"));
    call << table << table;
    return call;
}

// The answer a Lookup reply (or error) stands for.
ScreenshotPermission::Answer answerOfReply(const QDBusMessage& reply) {
    using Answer = ScreenshotPermission::Answer;
    // Any error other than NotFound, such as no store on the bus or a timeout, tells nothing about
    // the answer.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // No entry at all: nobody was ever asked.
        if (reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound"))
            return Answer::WillAsk;
        return Answer::Unknown;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return Answer::Unknown;
    const QVariant first = reply.arguments().constFirst();
    if (!first.canConvert<QDBusArgument>())
        return Answer::Unknown;
    const QDBusArgument argument = first.value<QDBusArgument>();
    // Only a reply whose first argument has exactly the a{sas} signature is read into the map.
    // Anything else counts as Unknown, so an unreadable reply never passes for a stored Yes, No or
    // WillAsk.
    if (argument.currentSignature() != QLatin1String("a{sas}"))
        return Answer::Unknown;
    QMap<QString, QStringList> permissions;
    argument >> permissions;
    return ScreenshotPermission::answerOf(permissions);
}

}  // namespace

ScreenshotPermission::ScreenshotPermission(QObject* parent) : QObject(parent) {
    deadline.setSingleShot(true);
    // The message gives the interval in whole seconds, so 30000 ms reads as "30 s".
    connect(&deadline, &QTimer::timeout, this, [this] {
        finish(Outcome::NoAnswer, QStringLiteral("no answer from the desktop portal within %1 s").arg(deadline.interval() / 1000));
    });
}

ScreenshotPermission::~ScreenshotPermission() { stopListening(); }

bool ScreenshotPermission::desktopAsks(const QString& currentDesktop) {
    // At most 1000 characters are split, empty parts are skipped and case is ignored. For example,
    // "ubuntu:GNOME" and "gnome" give true, and "KDE" gives false.
    const QStringList desktops = currentDesktop.left(1000).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& d : desktops)
        if (d.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ScreenshotPermission::desktopAsks() {
    return desktopAsks(QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")));
}

ScreenshotPermission::Answer ScreenshotPermission::answerOf(const QMap<QString, QStringList>& permissions) {
    // Only the entry under the empty app id counts. For example, {"": ["yes"]} gives Yes, while
    // {"": ["ask"]}, {"": []} or {} give WillAsk.
    const auto found = permissions.constFind(unsandboxed);
    if (found == permissions.constEnd() || found->isEmpty())
        return Answer::WillAsk;
    // The portal reads the first word only; "ask", or anything it does not
    // know, makes it ask each time.
    const QString& word = found->constFirst();
    if (word == QLatin1String("yes"))
        return Answer::Yes;
    if (word == QLatin1String("no"))
        return Answer::No;
    return Answer::WillAsk;
}

ScreenshotPermission::Answer ScreenshotPermission::lookup() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Answer::Unknown;
    // This blocks the calling thread for up to lookupMs.
    return answerOfReply(bus.call(lookupCall(), QDBus::Block, lookupMs));
}

// The command deletes the same table, entry and empty app id that lookupCall and answerOf read.
QString ScreenshotPermission::forgetCommand() {
    return QStringLiteral(
        "gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
        "--object-path /org/freedesktop/impl/portal/PermissionStore "
        "--method org.freedesktop.impl.portal.PermissionStore.DeletePermission screenshot screenshot ''");
}

void ScreenshotPermission::lookUp() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The no-bus answer is queued rather than emitted here, so a slot connected just after
        // this call still receives it.
        QMetaObject::invokeMethod(this, [this] { emit lookedUp(Answer::Unknown); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(lookupCall(), lookupMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        emit lookedUp(answerOfReply(w->reply()));
    });
}

void ScreenshotPermission::request(int timeoutMs) {
    if (isRequesting())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            this, [this] { emit requestFinished(Outcome::Failed, QStringLiteral("no session bus")); },
            Qt::QueuedConnection);
        return;
    }
    // Listening on the request's path before asking, so that the answer
    // cannot come first (as the screen reader does).
    const QString token =
        QStringLiteral("clipvaneask%1_%2").arg(++requests).arg(QRandomGenerator::global()->generate());
    // The portal names a request object after the caller's unique bus name, without the leading
    // colon and with dots turned into underscores, followed by the token. For example, ":1.42"
    // gives .../request/1_42/<token>. Because of the running count, successive requests from this
    // object get different tokens.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    // The deadline is at least 1 ms, so a zero or negative timeout still arms a deadline that ends
    // the request.
    deadline.start(std::max(1, timeoutMs));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // Only a screenshot taken without the user's choosing it is the one
    // GNOME asks about.
    options.insert(QStringLiteral("interactive"), false);
    call << QString() << options;
    // This is the path that was listened on when the call went out. If requestPath has changed
    // since then, the reply belongs to a request that is already over.
    const QString asked = requestPath;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, std::max(1, timeoutMs)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (requestPath != asked)
            return;  // finished already
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            finish(Outcome::Failed, QStringLiteral("%1: %2").arg(reply.errorName(), reply.errorMessage().left(200)));
            return;
        }
        // A portal older than handle_token names a request of its own.
        const QString named = reply.arguments().value(0).value<QDBusObjectPath>().path();
        // When the portal names another path, the subscription moves to it. An empty path or the
        // expected path leaves the subscription as it is.
        if (!named.isEmpty() && named != requestPath) {
            stopListening();
            listen(named);
        }
    });
}

void ScreenshotPermission::listen(const QString& path) {
    requestPath = path;
    QDBusConnection::sessionBus().connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                                          SLOT(response(uint, QVariantMap)));
}

// With no request under way there is nothing to drop. Clearing requestPath is what makes
// isRequesting false.
void ScreenshotPermission::stopListening() {
    if (requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(portalService, requestPath, requestInterface, QStringLiteral("Response"),
                                             this, SLOT(response(uint, QVariantMap)));
    requestPath.clear();
}

void ScreenshotPermission::response(uint code, const QVariantMap& results) {
    // A Response that arrives after finish, for example once the deadline has passed, is ignored.
    if (!isRequesting())
        return;
    // Code 0 means the portal took the picture, which only happens when the user's answer is yes.
    if (code == 0) {
        // The picture GNOME took to answer the request is nobody's.
        const QVariant uri = results.value(QStringLiteral("uri"));
        if (uri.metaType().id() == QMetaType::QString)
            PortalScreenshotGrabber::removeAnswerFile(uri.toString());
        finish(Outcome::Allowed, {});
        return;
    }
    // Code 1 is reported as cancelled, and every other nonzero code as refused.
    finish(Outcome::Refused, code == 1 ? QStringLiteral("cancelled") : QStringLiteral("refused"));
}

void ScreenshotPermission::finish(Outcome outcome, const QString& detail) {
    if (!isRequesting())
        return;
    // The timer and the subscription are dropped before the signal is emitted, so a slot connected
    // to it can start a new request straight away.
    deadline.stop();
    stopListening();
    emit requestFinished(outcome, detail);
}
