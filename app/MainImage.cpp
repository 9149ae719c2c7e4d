/*
 * Shows the editor's shared surface pixel for pixel and sets the pointer's shape, passing only
 * actual cursor changes on to the widget.
 */
#include "app/MainImage.h"

#include <QMouseEvent>
#include <QPainter>
#include "editor/PictureControl.h"
#include "resources/Pictures.h"

TMainImage::TMainImage(TEditorState& State, QWidget* parent)
    : TPictureControl(QStringLiteral("MainImage"), QRect(), parent), E(State) {
    // Moves with no button held are reported too, so the cursor and hover state follow the
    // pointer.
    setMouseTracking(true);
    // Every frame covers the whole surface, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TMainImage::ShowCursor(TCursor Cursor) {
    // Shown starts empty, so the first call always sets a cursor.
    if (Shown == Cursor)
        return;
    Shown = Cursor;
    switch (Cursor) {
    case TCursor::Cross: setCursor(Pictures::CrossCursor()); break;
    case TCursor::Pen: setCursor(Pictures::PenCursor()); break;
    case TCursor::Arrow: setCursor(Qt::ArrowCursor); break;
    case TCursor::IBeam: setCursor(Qt::IBeamCursor); break;
    case TCursor::Drag: setCursor(Qt::DragMoveCursor); break;
    case TCursor::SizeAll: setCursor(Qt::SizeAllCursor); break;
    case TCursor::HandPoint: setCursor(Qt::PointingHandCursor); break;
    }
}

void TMainImage::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Before any capture the surface is null; the opaque attribute means nothing else clears this
    // area.
    if (E.Surface.isNull()) {
        p.fillRect(event->rect(), Qt::black);
        return;
    }
    // The widget and surface share coordinates, so only the exposed rectangle is copied.
    p.drawImage(event->rect().topLeft(), E.Surface, event->rect());
}
