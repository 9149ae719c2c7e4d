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
    : QObject(parent), editor(editor), editors(new OutputEditors(editor, this)), grabber(std::move(grabber)) {}

CaptureController::~CaptureController() = default;

void CaptureController::captureScreen(int monitorIndex) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> monitors;
    for (QScreen* s : screens)
        monitors.append(s->geometry());
    int active = -1;
    if (monitorIndex < 0) {
        // Where the compositor names the user's current output, that one;
        // a Wayland client has no pointer position to go by.
        const QString name = ActiveOutput::name();
        for (int i = 0; i < screens.size() && !name.isEmpty(); ++i)
            if (screens[i]->name() == name)
                active = i;
    }
    const QList<int> chosen =
        monitorsToCapture(monitors, monitorIndex, active, ActiveOutput::pointerPositionKnown(), QCursor::pos());
    if (chosen.isEmpty())
        return;  // the menu outlived its monitor: nothing to capture

    if (!grabber)
        grabber = ScreenGrabber::create();
    const QList<EditorWindow*> candidates = editors->editorsFor(int(chosen.size()));
    // Every monitor is read before any editor shows.
    QList<std::pair<EditorWindow*, QRect>> taken;
    grabber->beginCapture();
    for (qsizetype k = 0; k < candidates.size(); ++k)
        if (grabInto(candidates[k], *screens[chosen[k]]))
            taken.append({candidates[k], monitors[chosen[k]]});
    grabber->endCapture();
    // One warning for a capture, however many outputs could not be read.
    if (taken.isEmpty())
        emit captureFailed(grabber->lastFailure());

    QList<EditorWindow*> shown;
    for (const auto& [target, monitor] : taken) {
        // The window shows, then the edit opens in it: its first frame is
        // composed before Qt paints the window. Of several, the first asks
        // for the keyboard focus.
        WindowPlacement::showCovering(target, monitor,
                                      shown.isEmpty() ? WindowPlacement::Focus::Take : WindowPlacement::Focus::Leave);
        target->openOn(monitor);
        shown.append(target);
    }
    editors->opened(shown);
    if (!shown.isEmpty())
        emit captured();
}

bool CaptureController::grabInto(EditorWindow* target, const QScreen& screen) {
    const QRect r = screen.geometry();
    QImage& capture = target->captureBuffer();
    if (!grabber->grab(r, capture))
        return false;  // no screen left to read it from
    return true;
}

void CaptureController::prepareFor(const QSize& monitor) {
    if (editor->isVisible())
        return;  // an open edit is using them
    // The capture itself stands on the grab's shared segment, which the
    // grabber readies, and is dimmed as frames draw it.
    Prewarm::preparePicture(editor->surfaceBuffer(), monitor);
    Prewarm::prepareBackingStore(editor, monitor);
}
