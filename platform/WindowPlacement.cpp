#include "platform/WindowPlacement.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QElapsedTimer>
#include <QEvent>
#include <QRegion>
#include <unistd.h>
#include "platform/SwayIpc.h"

namespace {
constexpr int swayTimeoutMs = 300;
// sway adds a window to its tree when the window's first picture arrives,
// a moment after the show; the look is repeated until then.
constexpr int focusAttemptsMs[] = {0, 20, 50, 100, 200, 400, 800};

// sway focuses a new window only on the output that has the focus; one
// shown full screen on another output would take no key. Its IPC can move
// the focus there.
void focusOnSway(QWidget* window, const QString& socket, size_t attempt = 0) {
    if (attempt >= std::size(focusAttemptsMs))
        return;
    QPointer<QWidget> guard(window);
    QTimer::singleShot(focusAttemptsMs[attempt], window, [guard, socket, attempt] {
        if (!guard || !guard->isVisible())
            return;
        const std::optional<QByteArray> tree =
            SwayIpc::ask(socket, SwayIpc::GetTree, {}, swayTimeoutMs, 16u << 20);
        const std::optional<qint64> id = tree ? SwayIpc::fullScreenWindowOf(*tree, ::getpid()) : std::nullopt;
        if (!id) {
            focusOnSway(guard, socket, attempt + 1);
            return;
        }
        SwayIpc::ask(socket, SwayIpc::RunCommand, "[con_id=" + QByteArray::number(*id) + "] focus", swayTimeoutMs);
    });
}

// The compositor answers a full-screen show with a configure (new state,
// same size) that Qt acknowledges without committing anything, and a
// configure only takes effect with the surface's next commit: sway then
// holds the window back until its transaction times out (200 ms). The
// surface is committed again as the new state arrives.
class ConfigureCommitter final : public QObject {
public:
    static constexpr const char* name = "clipvane-configure-committer";
    explicit ConfigureCommitter(QWidget* window) : QObject(window), window(window) {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }
    void arm() { sinceShow.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window && sinceShow.isValid() && sinceShow.elapsed() < armedForMs &&
            (event->type() == QEvent::WindowStateChange || event->type() == QEvent::WindowActivate))
            commitSurface();
        return false;
    }

private:
    // A repaint does not do: Qt's plug-in drops the commit of a buffer the
    // compositor still holds. Setting the input region commits the surface
    // without a new buffer; the whole window, then none (the default), so
    // that what takes the pointer does not change.
    void commitSurface() {
        QWindow* handle = window->windowHandle();
        if (!handle)
            return;
        handle->setMask(QRegion(QRect(QPoint(), handle->size())));
        handle->setMask(QRegion());
    }

    static constexpr qint64 armedForMs = 2000;
    QWidget* window;
    QElapsedTimer sinceShow;
};

void commitConfiguresAfterShow(QWidget* window) {
    // Found by name: the class has no meta-object of its own to cast by.
    auto* committer = static_cast<ConfigureCommitter*>(
        window->findChild<QObject*>(QLatin1String(ConfigureCommitter::name), Qt::FindDirectChildrenOnly));
    if (!committer)
        committer = new ConfigureCommitter(window);
    committer->arm();
}
}  // namespace

namespace WindowPlacement {

void showCovering(QWidget* window, const QRect& monitor, Focus focus) {
    if (!window)
        return;
    const bool takeFocus = focus == Focus::Take;
    window->setAttribute(Qt::WA_ShowWithoutActivating, !takeFocus);
    window->setGeometry(monitor);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        window->winId();
        if (QWindow* handle = window->windowHandle()) {
            for (QScreen* screen : QGuiApplication::screens())
                if (screen->geometry() == monitor)
                    handle->setScreen(screen);
        }
        commitConfiguresAfterShow(window);
        window->showFullScreen();
        if (const QString sway = SwayIpc::socketPath(); !sway.isEmpty() && takeFocus)
            focusOnSway(window, sway);
    } else {
        window->show();
    }
    window->raise();
    if (!takeFocus)
        return;
    window->activateWindow();
    if (QWindow* w = window->windowHandle())
        w->requestActivate();
}

bool opacityWorks() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool clipboardNeedsFocus() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void useActivationToken(const QByteArray& token) {
    // Qt's Wayland plug-in presents the token it finds here at the next
    // activation, and takes it out again.
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
}

}  // namespace WindowPlacement
