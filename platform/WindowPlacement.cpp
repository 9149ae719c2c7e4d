#include "platform/WindowPlacement.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace WindowPlacement {

void showCovering(QWidget* window, const QRect& monitor) {
    if (!window)
        return;
    window->setGeometry(monitor);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        window->winId();
        if (QWindow* handle = window->windowHandle()) {
            for (QScreen* screen : QGuiApplication::screens())
                if (screen->geometry() == monitor)
                    handle->setScreen(screen);
        }
        window->showFullScreen();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
    if (QWindow* w = window->windowHandle())
        w->requestActivate();
}

void useActivationToken(const QByteArray& token) {
    // Qt's Wayland plug-in presents the token it finds here at the next
    // activation, and takes it out again.
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
}

}  // namespace WindowPlacement
