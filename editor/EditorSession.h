#pragma once
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>
#include "editor/Color.h"
#include "editor/FrameDamage.h"
#include "editor/Geometry.h"
#include "editor/History.h"
#include "editor/Scissors.h"
#include "editor/SurfaceCursor.h"
#include "editor/Tool.h"

// Everything the editor knows between events: one instance lives with the
// editor window. The logic (selection, frame composition, the tools, the
// text panel) reads and changes it and announces through its signals what
// the widgets should show; the widgets only show it. Being a QObject it is never copied: everything
// takes it by reference.
class EditorSession : public QObject {
    Q_OBJECT
public:
    History history;
    ToolChoice tools;
    Scissors scissors;
    QImage pencilBuffer;

    // The colour and stroke width the tools draw with. The colour is a
    // value of its own: the toolbar works out which colour its knob stands
    // on and sets it here, and every setting is announced, also of the same
    // colour again.
    Color color() const { return toolColor; }
    void setColor(Color color) {
        toolColor = color;
        emit toolColorChanged(toolColor);
    }
    int32_t width() const { return toolWidth; }
    void setWidth(int32_t width) { toolWidth = width; }

    // Selection and gesture points.
    PixelPoint selStart, selEnd, pressPoint, releasePoint, lastPoint;

    // Pointer state at the last move over the surface.
    Qt::MouseButtons pointerButtons;
    Qt::KeyboardModifiers pointerModifiers;
    int32_t pointerX = 0;
    int32_t pointerY = 0;

    // The surface surfaceView shows, W x H of the captured monitor, Format_RGB32.
    QImage surface;
    // The surface keeps its pen colour and label font from one frame to the
    // next: black and the default font until a guide view and a labelled
    // frame have set them.
    Color surfacePenColor = 0x000000;
    bool surfaceLabelFont = false;
    // What the last frame left on the surface, so the next one composes and
    // repaints only what differs; tools that draw past the frame report it.
    FrameDamage damage;

    // Monitor of the current capture, in virtual-screen pixels.
    QRect captureMonitor;

    // Toolbar: position of toolsPanel on the surface and the anchor of its drag.
    // Where its knobs stand is the toolbar's own (KnobPositions).
    QPoint toolsPanelPos;
    QSize toolsPanelSize{500, 80};
    QPoint toolsDragOrigin;

signals:
    // The tool, colour and width should be kept. Emitted from inside frame
    // composition (the hover rule), so a receiver must not write anything
    // there: the values are read when the write happens, later.
    void saveSettingsRequested();
    void cursorChanged(SurfaceCursor cursor);
    // A tool was put in force (also the same one again, as the hover rule
    // does at each entry into the selection).
    void toolChanged(Tool tool);
    void pressedIndicatorChanged(bool visible, int left);
    // The text tool's panel: opened by a text-tool press, repainted at the
    // start of every frame (the window commits it on tool choices and
    // delivery).
    void textPanelRequested(int x, int y);
    void textPanelRepaintRequested();
    // The colour the text memo writes in follows the palette.
    void toolColorChanged(Color color);

private:
    Color toolColor = 0x00FF00;
    int32_t toolWidth = 2;
};
