#include "app/EditorWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include "app/CaptureScreen.h"
#include "app/Prewarm.h"
#include "editor/Keyboard.h"
#include "editor/FrameComposer.h"
#include "editor/PictureControl.h"
#include "editor/Selection.h"
#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "editor/TextPanel.h"
#include "editor/ToolsPanel.h"
#include "delivery/DeliveryService.h"
#include "platform/ScreenGrabber.h"
#include "platform/VirtualKeys.h"

EditorWindow::EditorWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("editorWindow"));
    setWindowTitle(QStringLiteral("Clipvane"));
    createEditorControls();
    setTool(session, Tool::None);
    session.tools.prevTool = Tool::Arrow;
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::finishStartup() {
    createTimers();
    resize(0, 0);
    hide();
    surfaceView->showCursor(SurfaceCursor::Cross);
    dragColorKnob(toolsPanel->knobs, session, Qt::LeftButton, 0);
    toolsPanel->sync();
    qApp->installEventFilter(this);

    // The native window exists from here on, hidden, so that the
    // application can keep it out of task bars before its first show.
    winId();
}

void EditorWindow::setScreenGrabber(std::unique_ptr<ScreenGrabber> reader) { grabber = std::move(reader); }

void EditorWindow::createEditorControls() {
    surfaceView = new SurfaceView(session, this);
    connect(surfaceView, &SurfaceView::pressed, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
                pressAt(session, b, m, x, y);
                requestFrame();
            });
    connect(surfaceView, &SurfaceView::moved, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
                moveTo(session, b, m, x, y);
                requestFrame();
            });
    connect(surfaceView, &SurfaceView::released, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
                releaseAt(session, b, m, x, y);
                requestFrame();
            });

    toolsPanel = new ToolsPanel(session, this);
    connect(toolsPanel, &ToolsPanel::toolButtonClicked, this, [this](Tool tool) { chooseTool(tool); });
    connect(toolsPanel, &ToolsPanel::uploadClicked, this, [this] { deliver(); });
    connect(toolsPanel, &ToolsPanel::backClicked, this, [this] { undo(); });
    connect(toolsPanel, &ToolsPanel::forwardClicked, this, [this] { redo(); });
    connect(toolsPanel, &ToolsPanel::changed, this, [this] { requestFrame(); });

    textPanel = new TextPanel(session, this);
    connect(textPanel, &TextPanel::changed, this, [this] { requestFrame(); });

    connect(&session.history, &History::historyChanged, toolsPanel, &ToolsPanel::showArrows);
    connect(&session, &EditorSession::pressedIndicatorChanged, toolsPanel, &ToolsPanel::showPressed);
    connect(&session, &EditorSession::toolColorChanged, this, [this] {
        toolsPanel->showToolColor();
        textPanel->showToolColor();
    });
    connect(&session, &EditorSession::textPanelRequested, textPanel, &TextPanel::open);
    connect(&session, &EditorSession::textPanelRepaintRequested, textPanel, qOverload<>(&QWidget::update));
    connect(&session, &EditorSession::saveSettingsRequested, this, &EditorWindow::saveSettingsRequested);
    connect(&session, &EditorSession::cursorChanged, surfaceView, &SurfaceView::showCursor);
}

void EditorWindow::applyToolValues(const ToolValues& values) {
    ::applyToolValues(toolsPanel->knobs, session, values.strokeWidth, toolFromCode(values.prev), values.colorX);
}

ToolValues EditorWindow::toolValues() const {
    return ToolValues{toolsPanel->knobs.colorLeft, session.width(), toolCode(session.tools.prevTool)};
}

void EditorWindow::setSettings(const Settings& values) { settings = values; }

void EditorWindow::setDelivery(DeliveryService* service) { delivery = service; }

void EditorWindow::setExiting() { exitRequested = true; }

void EditorWindow::prepareFor(const QSize& monitor) {
    if (isVisible())
        return;  // an open edit is using them
    // The capture itself stands on the grab's shared segment, which the
    // grabber readies, and is dimmed as frames draw it.
    Prewarm::preparePicture(session.surface, monitor);
    Prewarm::prepareBackingStore(this, monitor);
}

void EditorWindow::createTimers() {
    frameTimer.setSingleShot(true);
    connect(&frameTimer, &QTimer::timeout, this, &EditorWindow::composeFrame);
    sinceLastFrame.start();
}

void EditorWindow::captureScreen(int monitorIndex) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> monitors;
    for (QScreen* s : screens)
        monitors.append(s->geometry());
    const int index = chooseMonitor(monitors, monitorIndex, QCursor::pos());
    if (index < 0)
        return;  // the menu outlived its monitor: nothing to capture

    const QRect r = monitors[index];
    if (!grabber)
        grabber = ScreenGrabber::create();
    if (!grabber->grab(r, session.history.rawCapture))
        return;  // no screen left to read it from
    session.captureMonitor = r;
    if (session.surface.size() != r.size())
        session.surface = QImage(r.size(), QImage::Format_RGB32);
    openEditor();
    emit captured();
}

void EditorWindow::openEditor() {
    session.history.clear();
    session.history.push(session.history.rawCapture);

    const QRect& r = session.captureMonitor;
    setGeometry(r);
    surfaceView->setGeometry(0, 0, r.width(), r.height());
    show();
    raise();
    activateWindow();
    if (QWindow* w = windowHandle())
        w->requestActivate();

    // A capture taken over an open editor starts afresh: a text panel left
    // open over the old picture must not come back over the new one.
    textPanel->dismiss();
    editorReset(session);
    toolsPanel->sync();
    surfaceView->update();
}

void EditorWindow::composeFrame() {
    if (!isVisible())
        return;
    sinceLastFrame.restart();
    const PixelPoint strokeEnd = session.lastPoint;
    painter(session);
    toolsPanel->sync();
    // Only what the frame changed goes to the window.
    const QRegion changed = session.damage.takeRepaint();
    if (!changed.isEmpty())
        surfaceView->update(changed);
    // A tool that moved the stroke's end during the frame (the pencil: its
    // segment lands in the buffer after the frame has drawn the buffer)
    // shows that in the next one.
    if (session.pointerButtons.testFlag(Qt::LeftButton) && !(session.lastPoint == strokeEnd))
        requestFrame();
}

void EditorWindow::requestFrame() {
    if (!isVisible() || frameTimer.isActive())
        return;
    // Frames are composed when something they show may have changed, at
    // most once per refresh of the display.
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    const int interval = static_cast<int>(1000.0 / hz);
    const qint64 since = sinceLastFrame.elapsed();
    frameTimer.start(static_cast<int>(std::max<qint64>(0, interval - since)));
}

void EditorWindow::chooseTool(Tool tool) {
    setTool(session, tool);
    commitText();
    requestFrame();
}

void EditorWindow::commitText() {
    textPanel->commitText();
}

void EditorWindow::undo() {
    showStep(session.history.back());
}

void EditorWindow::redo() {
    showStep(session.history.forward());
}

void EditorWindow::showStep(const QImage& step) {
    // The step shows at once; the next frame composes over it anyway.
    QPainter p(&session.surface);
    p.drawImage(0, 0, step);
    p.end();
    surfaceView->update();
    requestFrame();
}

void EditorWindow::deliver() {
    commitText();
    // The editor stays open when only the clipboard took the picture;
    // otherwise the service is done with it on return, before closing
    // clears the history.
    if (delivery && delivery->deliver(session.history.current(), selRect(session).toQRect()))
        closeEditor();
}

void EditorWindow::closeEditor() {
    hide();
    session.history.clear();
}

bool EditorWindow::eventFilter(QObject* watched, QEvent* event) {
    // Key preview: the editor sees every key before its focused control
    // (the memo, the font size box) and never consumes it. Keys are taken
    // where they enter the editor's native window, before Qt hands them to
    // whichever child holds the focus (it may be a hidden one, or none),
    // so each key is seen exactly once; a key left unhandled by a control
    // and passed up to its parents is not seen again.
    if (event->type() == QEvent::KeyPress && watched->isWindowType() && watched == windowHandle())
        keyPressed(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void EditorWindow::keyPressed(QKeyEvent* event) {
    const uint16_t key = VirtualKeys::ofKeyEvent(event->key(), event->modifiers() & Qt::KeypadModifier,
                                                 event->nativeVirtualKey(), event->nativeScanCode());
    if (key == 0)
        return;
    const std::vector<EditorKeyAction> actions =
        ::commandsForKey(isVisible(), key, event->modifiers(), session.tools.currentTool, settings.uploadBtn1,
                         settings.uploadBtn2);
    for (const EditorKeyAction& action : actions) {
        switch (action.command) {
        case EditorKeyCommand::None: break;
        case EditorKeyCommand::CloseEditor: closeEditor(); break;
        case EditorKeyCommand::Deliver: deliver(); break;
        case EditorKeyCommand::Undo: undo(); break;
        case EditorKeyCommand::Redo: redo(); break;
        case EditorKeyCommand::ChooseTool: chooseTool(action.tool); break;
        }
    }
    requestFrame();
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    // A window manager's close request on the editor cancels the edit; only
    // Exit ends the program.
    if (!exitRequested) {
        event->ignore();
        closeEditor();
        return;
    }
    event->accept();
}
