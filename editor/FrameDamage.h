#pragma once
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include "editor/Color.h"
#include "editor/Geometry.h"

// What a frame of the selection or guide view puts over the backdrop: four
// full-length guide lines in one colour and up to two size labels. Two
// frames with equal overlays paint the same pixels over the same backdrop.
struct FrameOverlay {
    std::array<int32_t, 2> columns{};
    std::array<int32_t, 2> rows{};
    Color pen = 0;
    std::array<QString, 2> labels;
    std::array<QPoint, 2> labelAt{};  // the text's baseline origin
    std::array<bool, 2> labelShown{};
    friend bool operator==(const FrameOverlay&, const FrameOverlay&) = default;
};

// Where each part of an overlay paints on the surface (empty when off it):
// the columns, then the rows, then the labels.
struct OverlayAreas {
    std::array<QRect, 4> lines;
    std::array<QRect, 2> labels;
};

// The surface as the last frame left it, so that the next frame composes
// only what differs. A 4K surface is 33 MB: copying it and handing all of it
// to the window on every pointer move costs more than everything else a
// selection drag does. A frame is the backdrop (the dimmed capture, the
// bright picture inside the selection) with the overlay and any tool preview
// over it; pixels away from the lines and labels that moved, the previews of
// the last frame and the part of the backdrop that changed are already right.
//
// Anything this cannot account for makes the next frame a whole one: a
// surface, capture or shown picture touched by someone else (their cacheKey
// moves with every write), another size or pixel format.
class FrameDamage {
public:
    // Off, every frame is composed whole: the reference the tracked frames
    // are held to, and a way out should tracking ever be in doubt.
    void setEnabled(bool on);
    bool enabled() const { return on; }

    // What the next frame must do, given what it shows.
    struct Plan {
        bool whole = true;
        // Where the backdrop is restored before the overlay goes on.
        QRegion restore;
        // A line that moved or changed colour is drawn whole; one that
        // stayed only inside restore, where the backdrop covered it.
        std::array<bool, 4> lineWhole{true, true, true, true};
        // Labels are antialiased, so one is never blended over itself: it
        // is drawn only after its whole box has been restored.
        std::array<bool, 2> drawLabel{true, true};
        // What the window must show anew.
        QRegion repaint;
    };
    // capture: the picture the backdrop is dimmed from. bright: the
    // selection rectangle on the surface, already cut to the surface and to
    // brightPicture; empty in the guide view.
    Plan plan(const QImage& surface, const QImage& capture, const QImage& brightPicture, const QRect& bright,
              const FrameOverlay& overlay, const OverlayAreas& areas) const;
    // The frame has been composed by plan.
    void composed(const QImage& surface, const QImage& capture, const QImage& brightPicture, const QRect& bright,
                  const FrameOverlay& overlay, const OverlayAreas& areas, const Plan& done);

    // A tool drew inside r on the surface after the frame's composition.
    void drew(const QImage& surface, const QRect& r);
    // A tool changed the picture the selection shows inside r; keyBefore is
    // the picture's cacheKey before the change. A chain of such changes
    // since the last frame lets the next frame restore only there.
    void pictureChanged(qint64 keyBefore, const QImage& picture, const QRect& r);

    // Where the surface changed since the last call: what the view repaints.
    QRegion takeRepaint();

private:
    bool on = true;
    bool known = false;
    qint64 surfaceKey = 0;
    qint64 captureKey = 0;
    QSize size;
    qint64 brightKey = 0;
    QRect lastBright;
    FrameOverlay lastOverlay;
    OverlayAreas lastAreas;
    // What tools drew over the last frame.
    QRegion lastPreview;
    // Changes to the shown picture since the last frame.
    bool notesValid = true;
    bool hasNotes = false;
    qint64 notedKey = 0;
    QRegion noted;
    QRegion repaint;
};

// The box spanned by a and b grown by reach on every side, cut to a surface
// of that size (empty when nothing of it lies on the surface).
QRect reachBounds(PixelPoint a, PixelPoint b, int64_t reach, const QSize& surface);
