#include "editor/EditorModel.h"
#include <QPainter>
#include "editor/ToolChoice.h"

EditorModel::EditorModel() {
    connect(&steps, &History::historyChanged, this, &EditorModel::historyChanged);
}

EditorModel::~EditorModel() = default;

const ScissorsTool& EditorModel::scissors() const { return toolSet.scissorsTool(); }

ToolCanvas EditorModel::canvas() {
    return ToolCanvas{steps,  frames.surface(), frames.damage(), selStart, selEnd, lastAt, toolColor,
                      toolWidth, pointerModifiers, {},          {}};
}

void EditorModel::announce(const ToolCanvas& c) {
    if (c.cursor)
        emit cursorChanged(*c.cursor);
    if (c.textPanelAt)
        emit textPanelRequested(c.textPanelAt->x, c.textPanelAt->y);
}

QSize EditorModel::monitorSize() const { return monitor.isEmpty() ? frames.surface().size() : monitor.size(); }

void EditorModel::startEdit(const QRect& picture) {
    monitor = picture;
    QImage& surface = frames.surface();
    if (surface.size() != monitor.size() || surface.format() != QImage::Format_RGB32)
        surface = QImage(monitor.size(), QImage::Format_RGB32);
    steps.clear();
    steps.push(steps.rawCapture);

    setTool(Tool::None);
    const PixelPoint centre{surface.width() / 2, surface.height() / 2};
    // The simulated click must not pick a tool: the last capture's
    // selection may well hold the centre.
    press(centre);
    dragTo(Qt::LeftButton, Qt::NoModifier, centre);
    releaseAt(Qt::LeftButton, Qt::NoModifier, centre);
    placeToolbar();
    paintSelection(true);
}

void EditorModel::endEdit() { steps.clear(); }

void EditorModel::press(PixelPoint at) {
    lastAt = at;
    pressedAt = at;
    ToolCanvas c = canvas();
    toolSet.tool(current).press(c, at);
    announce(c);
}

void EditorModel::pressAt(Qt::MouseButtons, Qt::KeyboardModifiers, PixelPoint at) {
    // The pointer's place settles the mode before the press acts, also when
    // no move has reached the editor since it crossed the selection's edge;
    // a button already held means a gesture is under way and keeps its tool.
    if (!pointerButtons.testFlag(Qt::LeftButton)) {
        pointerAt = at;
        applyHoverRule();
    }
    press(at);
}

void EditorModel::dragTo(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, PixelPoint at) {
    pointerButtons = buttons;
    pointerModifiers = modifiers;
    pointerAt = at;
    if (!buttons.testFlag(Qt::LeftButton))
        applyHoverRule();
    else if (toolSet.tool(current).previewView() == AnnotationTool::PreviewView::SelectionToPointer)
        placeToolbar();
}

void EditorModel::releaseAt(Qt::MouseButtons, Qt::KeyboardModifiers modifiers, PixelPoint at) {
    AnnotationTool& t = toolSet.tool(current);
    if (t.releaseShowsSelection())
        paintSelection(false);
    ToolCanvas c = canvas();
    t.release(c, modifiers, at);
    announce(c);
    lastAt = at;
    releasedAt = at;
}

void EditorModel::selectAll() {
    const QSize size = monitorSize();
    selStart = pressedAt = {0, 0};
    selEnd = releasedAt = lastAt = {size.width(), size.height()};
    toolbarAt = toolbarPlacement(selStart, selEnd, toolbarSize_, size);
    // The pointer now stands inside the selection, wherever it is.
    if (!pointerButtons.testFlag(Qt::LeftButton))
        applyHoverRule();
}

void EditorModel::applyHoverRule() {
    if (const std::optional<SurfaceCursor> c = toolSet.tool(current).hoverCursor(pointerAt))
        emit cursorChanged(*c);
    if (selection().contains(pointerAt.x, pointerAt.y)) {
        if (current == Tool::None)
            setTool(lastPicked);
    } else {
        setTool(Tool::None);
    }
}

void EditorModel::setTool(Tool tool) {
    if (tool == Tool::None) {
        emit pressedIndicatorChanged(false, -1);
    } else {
        // A code without a button (read from the settings as it stood) shows
        // the indicator wherever it last was: showPressed gets -1 for that.
        emit pressedIndicatorChanged(true, toolButtonLeft(tool));
        lastPicked = tool;
    }
    current = tool;
    ToolCanvas c = canvas();
    toolSet.tool(tool).select(c);
    announce(c);
    emit toolChanged(tool);

    // Last, so that whoever keeps the values finds the tool wholly in force.
    if (tool != Tool::None)
        emit saveSettingsRequested();
}

void EditorModel::chooseTool(Tool tool) {
    setTool(tool);
    // Chosen with the pointer outside the selection, the tool waits there
    // until the pointer comes in, as it does after any other choice.
    if (!pointerButtons.testFlag(Qt::LeftButton))
        applyHoverRule();
}

void EditorModel::restoreLastPickedTool(Tool tool) { lastPicked = tool; }

void EditorModel::setColor(Color color) {
    toolColor = color;
    emit toolColorChanged(toolColor);
}

void EditorModel::keepToolValues() { emit saveSettingsRequested(); }

void EditorModel::addStep(const QImage& step) { steps.push(step); }

void EditorModel::undo() { showStep(steps.back()); }

void EditorModel::redo() { showStep(steps.forward()); }

void EditorModel::showStep(const QImage& step) {
    // The step shows at once; the next frame composes over it anyway.
    QPainter p(&frames.surface());
    p.drawImage(0, 0, step);
    p.end();
    emit surfaceReplaced();
}

const QImage& EditorModel::shownPicture() const {
    if (const QImage* own = toolSet.tool(current).shownPicture(pointerButtons.testFlag(Qt::LeftButton)))
        return *own;
    return steps.current();
}

void EditorModel::placeToolbar() { toolbarAt = toolbarPlacement(pressedAt, pointerAt, toolbarSize_, monitorSize()); }

void EditorModel::paintSelection(bool toPointer) {
    frames.paintSelection(steps.rawCapture, shownPicture(), selStart, toPointer ? pointerAt : selEnd);
}

void EditorModel::dragToolbar(Qt::MouseButtons buttons, QPoint at) {
    if (buttons.testFlag(Qt::LeftButton))
        toolbarAt += at - toolbarGrip;
}

void EditorModel::composeFrame() {
    emit textPanelRepaintRequested();

    if (pointerButtons.testFlag(Qt::LeftButton)) {
        AnnotationTool& t = toolSet.tool(current);
        switch (t.previewView()) {
        case AnnotationTool::PreviewView::Nothing: return;  // the text tool draws nothing while held
        case AnnotationTool::PreviewView::Selection: paintSelection(false); break;
        case AnnotationTool::PreviewView::SelectionToPointer: paintSelection(true); break;
        }
        ToolCanvas c = canvas();
        t.preview(c, pointerAt);
        announce(c);
        return;
    }

    if (current == Tool::None && releasedAt.x == pressedAt.x)
        frames.paintGuideView(steps.rawCapture, pressedAt, pointerAt);
    else
        paintSelection(false);
}
