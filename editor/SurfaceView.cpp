#include "editor/SurfaceView.h"

#include <QMouseEvent>
#include <QPainter>
#include "editor/PictureControl.h"
#include "editor/ViewScale.h"
#include "resources/Pictures.h"

SurfaceView::SurfaceView(const EditorModel& state, const ViewScale& view, QWidget* parent)
    : PictureControl(QStringLiteral("surfaceView"), QRect(), parent), model(state), view(view) {
    setMouseTracking(true);
    // Every repaint covers what it is asked for from the surface, so Qt
    // need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SurfaceView::showCursor(SurfaceCursor cursor) {
    if (shown == cursor)
        return;
    shown = cursor;
    switch (cursor) {
    case SurfaceCursor::Cross: setCursor(Pictures::crossCursor()); break;
    case SurfaceCursor::Pen: setCursor(Pictures::penCursor()); break;
    case SurfaceCursor::Arrow: setCursor(Qt::ArrowCursor); break;
    case SurfaceCursor::IBeam: setCursor(Qt::IBeamCursor); break;
    case SurfaceCursor::Drag: setCursor(Qt::DragMoveCursor); break;
    case SurfaceCursor::SizeAll: setCursor(Qt::SizeAllCursor); break;
    case SurfaceCursor::HandPoint: setCursor(Qt::PointingHandCursor); break;
    }
}

void SurfaceView::showChanged(const QRegion& surfacePixels) { update(view.windowCovering(surfacePixels)); }

QPoint SurfaceView::pointOf(const QMouseEvent& event) const {
    if (view.isIdentity())
        return PictureControl::pointOf(event);
    // Qt rounds the place it gives a widget to whole logical units; on a
    // scaled output a unit holds several of the picture's pixels, and the
    // pointer stands on one of them. The window's place keeps the
    // fraction.
    const QPointF at = event.scenePosition() - QPointF(mapTo(window(), QPoint(0, 0)));
    const PixelPoint p = view.toPicture(at);
    return QPoint(p.x, p.y);
}

void SurfaceView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (model.surface().isNull()) {
        p.fillRect(event->rect(), Qt::black);
        return;
    }
    // Frames ask for the parts that changed, and a selection drag changes a
    // few thin strips across the screen: their bounding box would be most
    // of it. Each one is drawn clipped to itself alone: under the paint
    // event's many-piece clip Qt would copy a tall strip row by row, in
    // tasks handed to its thread pool.
    view.paint(p, model.surface(), event->region());
}
