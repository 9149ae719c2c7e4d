#include "editor/EditorWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include "editor/Keyboard.h"
#include "editor/PictureControl.h"
#include "editor/ToolbarKnobs.h"
#include "editor/TextPanel.h"
#include "editor/ToolsPanel.h"
#include "delivery/DeliveryService.h"

EditorWindow::EditorWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("editorWindow"));
    setWindowTitle(QStringLiteral("Clipvane"));
    createEditorControls();
    model.chooseTool(Tool::None);
    model.restoreLastPickedTool(Tool::Arrow);
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::finishStartup() {
    createTimers();
    resize(0, 0);
    hide();
    surfaceView->showCursor(SurfaceCursor::Cross);
    dragColorKnob(toolsPanel->knobs, model, Qt::LeftButton, 0);
    toolsPanel->sync();
    qApp->installEventFilter(this);

    // The native window exists from here on, hidden, so that the
    // application can keep it out of task bars before its first show.
    winId();
}

void EditorWindow::createEditorControls() {
    surfaceView = new SurfaceView(model, view, this);
    connect(surfaceView, &SurfaceView::pressed, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
                model.pressAt(b, m, PixelPoint{x, y});
                requestFrame();
            });
    connect(surfaceView, &SurfaceView::moved, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
                model.dragTo(b, m, PixelPoint{x, y});
                requestFrame();
            });
    connect(surfaceView, &SurfaceView::released, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers m, int x, int y) {
                model.releaseAt(b, m, PixelPoint{x, y});
                requestFrame();
            });

    toolsPanel = new ToolsPanel(model, this);
    toolsPanel->setViewScale(view);
    connect(toolsPanel, &ToolsPanel::toolButtonClicked, this, [this](Tool tool) { chooseTool(tool); });
    connect(toolsPanel, &ToolsPanel::uploadClicked, this, [this] { deliver(); });
    connect(toolsPanel, &ToolsPanel::backClicked, this, [this] { undo(); });
    connect(toolsPanel, &ToolsPanel::forwardClicked, this, [this] { redo(); });
    connect(toolsPanel, &ToolsPanel::changed, this, [this] { requestFrame(); });

    textPanel = new TextPanel(model, this);
    textPanel->setViewScale(view);
    connect(textPanel, &TextPanel::changed, this, [this] { requestFrame(); });

    connect(&model, &EditorModel::historyChanged, toolsPanel, &ToolsPanel::showArrows);
    connect(&model, &EditorModel::surfaceReplaced, this, [this] {
        surfaceView->update();
        requestFrame();
    });
    connect(&model, &EditorModel::pressedIndicatorChanged, toolsPanel, &ToolsPanel::showPressed);
    connect(&model, &EditorModel::toolColorChanged, this, [this] {
        toolsPanel->showToolColor();
        textPanel->showToolColor();
    });
    connect(&model, &EditorModel::textPanelRequested, textPanel, &TextPanel::open);
    connect(&model, &EditorModel::textPanelRepaintRequested, textPanel, qOverload<>(&QWidget::update));
    connect(&model, &EditorModel::saveSettingsRequested, this, &EditorWindow::saveSettingsRequested);
    connect(&model, &EditorModel::cursorChanged, surfaceView, &SurfaceView::showCursor);
}

void EditorWindow::applyToolValues(const ToolValues& values) {
    ::applyToolValues(toolsPanel->knobs, model, values.strokeWidth, toolFromCode(values.prev), values.colorX);
}

ToolValues EditorWindow::toolValues() const {
    return ToolValues{toolsPanel->knobs.colorLeft, model.width(), toolCode(model.lastPickedTool())};
}

void EditorWindow::setSettings(const Settings& values) { settings = values; }

void EditorWindow::setDelivery(DeliveryService* service) { delivery = service; }

void EditorWindow::setExiting() { exitRequested = true; }

void EditorWindow::setVirtualKeys(std::function<uint16_t(const QKeyEvent&)> codeOf) {
    virtualKeyOf = std::move(codeOf);
}

void EditorWindow::createTimers() {
    frameTimer.setSingleShot(true);
    connect(&frameTimer, &QTimer::timeout, this, &EditorWindow::composeFrame);
    sinceLastFrame.start();
}

void EditorWindow::openOn(const QRect& monitor) {
    surfaceView->setGeometry(0, 0, monitor.width(), monitor.height());

    // A capture taken over an open editor starts afresh: a text panel left
    // open over the old picture must not come back over the new one.
    textPanel->dismiss();
    const QSize picture = captureBuffer().isNull() ? monitor.size() : captureBuffer().size();
    view = ViewScale(picture, monitor.size());
    // The toolbar's place beside a selection is worked out in the
    // picture's pixels, with the room the panel takes there.
    model.setToolbarSize(view.toPicture(toolsPanel->size()));
    model.startEdit(QRect(QPoint(0, 0), picture));
    toolsPanel->sync();
    surfaceView->update();
}

void EditorWindow::composeFrame() {
    if (!isVisible())
        return;
    sinceLastFrame.restart();
    const PixelPoint strokeEnd = model.lastPoint();
    model.composeFrame();
    toolsPanel->sync();
    // Only what the frame changed goes to the window.
    const QRegion changed = model.takeRepaint();
    if (!changed.isEmpty())
        surfaceView->showChanged(changed);
    // A tool that moved the stroke's end during the frame (the pencil: its
    // segment lands in the buffer after the frame has drawn the buffer)
    // shows that in the next one.
    if (model.buttons().testFlag(Qt::LeftButton) && !(model.lastPoint() == strokeEnd))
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
    model.chooseTool(tool);
    commitText();
    requestFrame();
}

void EditorWindow::commitText() {
    textPanel->commitText();
}

void EditorWindow::undo() { model.undo(); }

void EditorWindow::redo() { model.redo(); }

void EditorWindow::deliver() {
    commitText();
    // The editor stays open when only the clipboard took the picture;
    // otherwise the service is done with it on return, before closing
    // clears the history.
    if (delivery && delivery->deliver(model.picture(), model.selection().toQRect()))
        closeEditor();
}

void EditorWindow::closeEditor() {
    hide();
    model.endEdit();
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
    const uint16_t key = virtualKeyOf ? virtualKeyOf(*event) : 0;
    if (key == 0)
        return;
    const std::vector<EditorKeyAction> actions =
        ::commandsForKey(isVisible(), key, event->modifiers(), model.currentTool(), settings.uploadBtn1,
                         settings.uploadBtn2);
    for (const EditorKeyAction& action : actions) {
        switch (action.command) {
        case EditorKeyCommand::None: break;
        case EditorKeyCommand::CloseEditor: closeEditor(); break;
        case EditorKeyCommand::Deliver: deliver(); break;
        case EditorKeyCommand::Undo: undo(); break;
        case EditorKeyCommand::Redo: redo(); break;
        case EditorKeyCommand::ChooseTool: chooseTool(action.tool); break;
        case EditorKeyCommand::SelectAll:
            model.selectAll();
            toolsPanel->sync();
            break;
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
