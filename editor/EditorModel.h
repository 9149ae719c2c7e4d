#pragma once
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <Qt>
#include "editor/Color.h"
#include "editor/FrameComposer.h"
#include "editor/Geometry.h"
#include "editor/History.h"
#include "editor/SurfaceCursor.h"
#include "editor/Tool.h"
#include "editor/tools/ToolSet.h"

class ScissorsTool;

// One editor's state between events: the capture and its history, the
// selection, the tools and what they draw with, the pointer and the
// toolbar's place. The editor window and its controls tell it what the user
// did (a press, a drag, a tool chosen); it changes itself and announces
// through its signals what the views should show. Composing a frame changes
// no tool and asks for no save: it draws the surface and, while a gesture is
// under way, lets the tool take its step (the pencil's stroke grows by a
// segment each frame).
class EditorModel : public QObject {
    Q_OBJECT
public:
    EditorModel();
    ~EditorModel() override;

    // ---- the capture
    // What a grab writes the capture into; it is kept from one capture to
    // the next.
    QImage& captureBuffer() { return steps.rawCapture; }
    // Opens an edit of the capture in captureBuffer() on a surface of
    // picture's size (the capture's own pixels; its place is not used):
    // the history holds the capture alone, no tool is in force, the
    // selection is empty at the centre of the surface as a simulated left
    // click leaves it, and the first frame shows the toolbar beside it.
    void startEdit(const QRect& picture);
    // Lets go of the edit's pictures.
    void endEdit();

    // ---- the pointer on the surface. Any button presses and releases; the
    // button itself is not examined. Points are kept as they come, also off
    // the surface.
    void pressAt(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, PixelPoint at);
    // Records the pointer; without the left button held the hover rule
    // follows it: the scissors' cursor, then selection mode outside the
    // selection and the last picked tool inside it. Frames show the rest.
    void dragTo(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, PixelPoint at);
    void releaseAt(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, PixelPoint at);

    PixelPoint pointer() const { return pointerAt; }
    Qt::MouseButtons buttons() const { return pointerButtons; }
    Qt::KeyboardModifiers modifiers() const { return pointerModifiers; }
    PixelPoint pressPoint() const { return pressedAt; }
    PixelPoint releasePoint() const { return releasedAt; }
    // Where the gesture's last step ended.
    PixelPoint lastPoint() const { return lastAt; }
    // The selection from its first corner to its second, half-open.
    PixelRect selection() const { return PixelRect::spanned(selStart, selEnd); }
    PixelPoint selectionStart() const { return selStart; }
    // Selects the whole monitor, as a drag from corner to corner would, with
    // the toolbar placed beside it.
    void selectAll();
    PixelPoint selectionEnd() const { return selEnd; }

    // ---- tools
    // Puts tool in force as a tool button or key does, then lets the hover
    // rule judge it where the pointer stands.
    void chooseTool(Tool tool);
    Tool currentTool() const { return current; }
    // The tool the hover rule brings back inside the selection.
    Tool lastPickedTool() const { return lastPicked; }
    // What the settings file keeps as the last picked tool.
    void restoreLastPickedTool(Tool tool);
    const AnnotationTool& tool(Tool tool) const { return toolSet.tool(tool); }
    const ScissorsTool& scissors() const;

    // The colour and stroke width the tools draw with. The colour is a
    // value of its own: the toolbar works out which colour its knob stands
    // on and sets it here, and every setting is announced, also of the same
    // colour again.
    Color color() const { return toolColor; }
    void setColor(Color color);
    int32_t width() const { return toolWidth; }
    void setWidth(int32_t width) { toolWidth = width; }
    // A knob's drag has ended: the tool values should be kept.
    void keepToolValues();

    // ---- pictures
    const History& history() const { return steps; }
    // The current step, the picture a delivery takes.
    const QImage& picture() const { return steps.current(); }
    // A copy of the current step to draw into, and the step it becomes.
    QImage pictureCopy() { return steps.currentCopy(); }
    void addStep(const QImage& step);
    // One step back or forward, shown on the surface at once.
    void undo();
    void redo();
    // What the selection shows: the tool's own working copy, or the
    // current step.
    const QImage& shownPicture() const;

    // ---- frames
    // One frame of the surface: while the left button is held, the tool's
    // preview over the view it asks for; otherwise the guide view before a
    // selection has been dragged, else the selection view.
    void composeFrame();
    const QImage& surface() const { return frames.surface(); }
    // The surface's memory, to ready before a capture of that size.
    QImage& surfaceBuffer() { return frames.surface(); }
    const FrameComposer& composer() const { return frames; }
    // Where the surface changed since the last call.
    QRegion takeRepaint() { return frames.damage().takeRepaint(); }
    // Off, every frame is composed whole.
    void setDamageTracking(bool on) { frames.damage().setEnabled(on); }

    // ---- the toolbar's place on the surface; where its knobs stand is the
    // toolbar's own.
    QPoint toolbarPos() const { return toolbarAt; }
    // The size the panel has on the screen, which its placement beside a
    // selection works with.
    void setToolbarSize(QSize size) { toolbarSize_ = size; }
    QSize toolbarSize() const { return toolbarSize_; }
    // A drag of the toolbar by the point where it was grabbed.
    void grabToolbar(QPoint at) { toolbarGrip = at; }
    void dragToolbar(Qt::MouseButtons buttons, QPoint at);

signals:
    // The tool, colour or width should be kept.
    void saveSettingsRequested();
    void cursorChanged(SurfaceCursor cursor);
    // A tool was put in force (also the same one again, as the hover rule
    // does at each entry into the selection).
    void toolChanged(Tool tool);
    void pressedIndicatorChanged(bool visible, int left);
    // The text tool's panel: opened by a text-tool press, repainted at the
    // start of every frame.
    void textPanelRequested(int x, int y);
    void textPanelRepaintRequested();
    // The colour the text memo writes in follows the palette.
    void toolColorChanged(Color color);
    // The whole surface changed outside a frame (an undo or a redo).
    void surfaceReplaced();
    // The undo and redo arrows should show or hide.
    void historyChanged(bool canUndo, bool canRedo);

private:
    // The press itself, with whatever tool is in force.
    void press(PixelPoint at);
    void setTool(Tool tool);
    void applyHoverRule();
    void paintSelection(bool toPointer);
    void placeToolbar();
    void showStep(const QImage& step);
    ToolCanvas canvas();
    // Passes on what a tool left for the views.
    void announce(const ToolCanvas& canvas);
    QSize monitorSize() const;

    History steps;
    FrameComposer frames;
    ToolSet toolSet;
    Tool current = Tool::None;
    Tool lastPicked = Tool::None;
    Color toolColor = 0x00FF00;
    int32_t toolWidth = 2;

    PixelPoint selStart, selEnd, pressedAt, releasedAt, lastAt;
    PixelPoint pointerAt;
    Qt::MouseButtons pointerButtons;
    Qt::KeyboardModifiers pointerModifiers;
    QRect monitor;

    QPoint toolbarAt;
    QSize toolbarSize_{500, 80};
    QPoint toolbarGrip;
};
