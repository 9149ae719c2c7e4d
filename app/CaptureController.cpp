#include "app/CaptureController.h"
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include "app/CaptureScreen.h"
#include "app/Prewarm.h"
#include "editor/EditorWindow.h"
#include "platform/ActiveOutput.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowPlacement.h"

CaptureController::CaptureController(EditorWindow* editor, std::unique_ptr<ScreenGrabber> grabber, QObject* parent)
    : QObject(parent), editor(editor), grabber(std::move(grabber)) {}

CaptureController::~CaptureController() = default;

void CaptureController::captureScreen(int monitorIndex) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> monitors;
    for (QScreen* s : screens)
        monitors.append(s->geometry());
    int index = -1;
    if (monitorIndex < 0) {
        // Where the compositor names the user's current output, that one;
        // a Wayland client has no pointer position to go by.
        const QString active = ActiveOutput::name();
        for (int i = 0; i < screens.size() && !active.isEmpty(); ++i)
            if (screens[i]->name() == active)
                index = i;
    }
    if (index < 0)
        index = chooseMonitor(monitors, monitorIndex, QCursor::pos());
    if (index < 0)
        return;  // the menu outlived its monitor: nothing to capture

    const QRect r = monitors[index];
    if (!grabber)
        grabber = ScreenGrabber::create();
    QImage& capture = editor->captureBuffer();
    if (!grabber->grab(r, capture))
        return;  // no screen left to read it from
    // The window shows, then the edit opens in it: its first frame is
    // composed before Qt paints the window.
    WindowPlacement::showCovering(editor, r);
    editor->openOn(r);
    emit captured();
}

void CaptureController::prepareFor(const QSize& monitor) {
    if (editor->isVisible())
        return;  // an open edit is using them
    // The capture itself stands on the grab's shared segment, which the
    // grabber readies, and is dimmed as frames draw it.
    Prewarm::preparePicture(editor->surfaceBuffer(), monitor);
    Prewarm::prepareBackingStore(editor, monitor);
}
