#include "editor/EditorWindow.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QSpinBox>
#include <QWindow>
#include "editor/Keyboard.h"
#include "editor/PictureControl.h"
#include "editor/ToolbarKnobs.h"
#include "editor/TextPanel.h"
#include "editor/ToolsPanel.h"
#include "delivery/DeliveryService.h"

namespace {
// A frame's time apart, for about two seconds at most: the compositor says
// where the window is within a frame or two of its first paint.
constexpr int settleIntervalMs = 16;
constexpr int maxSettleRepaints = 120;
}  // namespace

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

EditorWindow::ToolState EditorWindow::toolState() const {
    return ToolState{toolsPanel->knobs, model.width(), model.lastPickedTool(), model.color(),
                     textPanel->fontSizeEdit->value()};
}

void EditorWindow::setToolState(const ToolState& state) {
    toolsPanel->knobs = state.knobs;
    model.setWidth(state.width);
    model.restoreLastPickedTool(state.lastPicked);
    model.setColor(state.color);
    textPanel->fontSizeEdit->setValue(state.textSize);
    toolsPanel->sync();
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
    settleTimer.setSingleShot(true);
    connect(&settleTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            paintWhole();
    });
}

void EditorWindow::openOn(const QRect& monitor) {
    surfaceView->setGeometry(0, 0, monitor.width(), monitor.height());

    // A capture taken over an open editor starts afresh: a text panel left
    // open over the old picture must not come back over the new one.
    textPanel->dismiss();
    editBegunSaid = false;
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
    emit editClosed();
}

void EditorWindow::beginEdit() {
    if (editBegunSaid || !isVisible())
        return;
    editBegunSaid = true;
    emit editBegun();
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
    // A press on any of the editor's controls counts, taken likewise where
    // it enters the window, before the control it lands on acts on it.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType() && watched == windowHandle())
        beginEdit();
    // Every paint of the window's controls lands in its back buffer.
    if (event->type() == QEvent::Paint && isVisible())
        if (const auto* control = qobject_cast<QWidget*>(watched); control && control->window() == this)
            followBufferRatio();
    return QWidget::eventFilter(watched, event);
}

void EditorWindow::followBufferRatio() {
    // Shown on an output of another scale than the last one, the window may
    // paint its first frames into buffers of the old scale, and Qt learn
    // the new one only after them (a Wayland window, when the compositor
    // says it has entered the output). Qt then paints on into a fresh,
    // blank buffer, but only where something changed: the rest would show
    // black. So the whole window goes into each buffer of a new ratio, and
    // while the buffers are not yet of the window's own ratio it is painted
    // again shortly, which puts it whole into the first one that is.
    QBackingStore* store = backingStore();
    const QPaintDevice* buffer = store ? store->paintDevice() : nullptr;
    if (!buffer)
        return;
    const qreal ratio = buffer->devicePixelRatio();
    if (ratio != paintedRatio) {
        paintedRatio = ratio;
        paintWhole();
    }
    if (ratio == devicePixelRatioF()) {
        settleRepaints = 0;
        return;
    }
    if (!settleTimer.isActive() && settleRepaints < maxSettleRepaints) {
        ++settleRepaints;
        settleTimer.start(settleIntervalMs);
    }
}

void EditorWindow::paintWhole() {
    // The controls cover the window and the surface is opaque: the
    // window's own update would paint none of them.
    update();
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->update();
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
            beginEdit();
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
