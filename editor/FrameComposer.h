#pragma once
#include <QImage>
#include <QPoint>
#include <QSize>
#include "editor/Color.h"
#include "editor/FrameDamage.h"
#include "editor/Geometry.h"

// The editor surface and the frames composed onto it: the selection view
// (the dimmed capture, the bright picture inside the selection, guide lines
// and size labels) and the guide view. Composing reads what it is given and
// changes nothing but the surface and what it remembers of the last frame.
class FrameComposer {
public:
    // The surface the editor window shows, W x H of the captured monitor,
    // Format_RGB32. Tools preview onto it after a frame; the editor readies
    // its memory before a capture.
    QImage& surface() { return picture; }
    const QImage& surface() const { return picture; }
    // What the last frame left on the surface, so the next one composes and
    // repaints only what differs; tools that draw past the frame report it.
    FrameDamage& damage() { return frameDamage; }
    const FrameDamage& damage() const { return frameDamage; }

    // The selection from selStart to corner, showing bright inside it.
    void paintSelection(const QImage& capture, const QImage& bright, PixelPoint selStart, PixelPoint corner);
    // The dimmed capture with guide lines through the press point and the
    // pointer.
    void paintGuideView(const QImage& capture, PixelPoint pressPoint, PixelPoint pointer);

    // The surface keeps its pen colour and label font from one frame to the
    // next: black and the default font until a guide view and a labelled
    // frame have set them.
    Color penColor() const { return surfacePenColor; }
    bool labelFontSet() const { return surfaceLabelFont; }

private:
    void composeFrame(const QImage& capture, const QImage& brightPicture, const QRect& bright,
                      const FrameOverlay& overlay, bool guideView);

    QImage picture;
    FrameDamage frameDamage;
    Color surfacePenColor = 0x000000;
    bool surfaceLabelFont = false;
};

// Where the toolbar goes while a selection is dragged from pressPoint to the
// pointer: centred on it, under it when there is room, else over it, else
// inside against its bottom edge; then moved onto the monitor as little as it
// takes for the whole panel to show (a panel larger than the monitor keeps
// its left or top edge on it). Room is measured with panel, the size the
// panel has on the screen (grown with the screen's DPI); an empty monitor
// keeps nothing.
QPoint toolbarPlacement(PixelPoint pressPoint, PixelPoint pointer, QSize panel, QSize monitor);
