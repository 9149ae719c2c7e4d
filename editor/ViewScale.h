#pragma once
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include "editor/Geometry.h"

class QPainter;

// How the picture's pixels lie on the editor window. The editor works in
// the picture's own pixels, which are the output's device pixels; Qt lays
// the window and its controls out in logical units, of which a scaled
// Wayland output has fewer (a 1920x1080 output at scale 2 is 960x540 of
// them, and Qt gives the window a device pixel ratio of 2 for it). The
// editor window keeps one ViewScale for the capture it shows; its views
// (the surface, the toolbar, the text panel) turn pointer positions and
// places through it, so the model and the tools never see a logical unit.
// Where both are the same (X11, an unscaled output) every conversion gives
// back what it is given.
class ViewScale {
public:
    ViewScale() = default;
    // One to one, for views shown without an editor window's scale.
    static const ViewScale& oneToOne();
    // A picture of that many pixels shown over a window of that logical
    // size; either one empty means one to one.
    ViewScale(QSize picture, QSize window);

    // Picture pixels per logical unit, across and down.
    double x() const { return sx; }
    double y() const { return sy; }
    bool isIdentity() const { return sx == 1.0 && sy == 1.0; }
    // Whether a window of that device pixel ratio shows each picture pixel
    // on exactly one of its own: whole ratios equal to the scale.
    bool isExactAt(double devicePixelRatio) const;

    // The picture pixel under a pointer at that logical place: the one
    // whose area holds it.
    PixelPoint toPicture(QPointF at) const;
    // A logical distance (a drag's step, where a control was grabbed) or
    // place in picture pixels, to the nearest one.
    QPoint toPicture(QPoint logical) const;
    // A logical size in the picture pixels it covers.
    QSize toPicture(QSize logical) const;
    // The logical place of a picture pixel: the unit it lies in.
    QPoint toWindow(QPoint picture) const;
    QPoint toWindow(PixelPoint picture) const { return toWindow(QPoint(picture.x, picture.y)); }
    // The smallest logical rectangle holding these picture pixels (what to
    // repaint when they change).
    QRect windowCovering(const QRect& picture) const;
    QRegion windowCovering(const QRegion& picture) const;
    // The picture pixels a logical rectangle shows.
    QRect pictureCovering(const QRect& logical) const;

    // Paints area (logical, in the painter's coordinates) from picture,
    // whose top left pixel lies at origin: pixel for pixel where the
    // painter's device allows it, else smoothly scaled. Each rectangle of
    // area is clipped to itself alone.
    void paint(QPainter& painter, const QImage& picture, const QRegion& area, QPoint origin = QPoint()) const;
    // The picture under a logical rectangle, as large as the picture
    // pixels it covers, black past the picture's edge; its device pixel
    // ratio is the scale, so drawn at the rectangle it shows 1:1.
    QImage cut(const QImage& picture, const QRect& logical) const;

private:
    double sx = 1.0;
    double sy = 1.0;
};
