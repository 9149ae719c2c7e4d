#include "editor/PictureControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
// Only these buttons and keys mean anything to the editor's handlers; the
// rest (Meta, the keypad flag, extra buttons) are left out so that an
// unrelated key or button never changes what a handler sees.
constexpr Qt::MouseButtons knownButtons = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;
constexpr Qt::KeyboardModifiers knownModifiers = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;

Qt::KeyboardModifiers modifiersOf(const QMouseEvent* event) { return event->modifiers() & knownModifiers; }
}  // namespace

QImage crispScaled(const QImage& picture, int factor) {
    if (factor <= 1 || picture.isNull())
        return picture;
    QImage source = picture;
    if (source.depth() != 32)
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage grown(source.width() * factor, source.height() * factor, source.format());
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* first = reinterpret_cast<QRgb*>(grown.scanLine(y * factor));
        QRgb* out = first;
        for (int x = 0; x < source.width(); ++x)
            out = std::fill_n(out, factor, in[x]);
        for (int repeat = 1; repeat < factor; ++repeat)
            std::copy_n(first, grown.width(), reinterpret_cast<QRgb*>(grown.scanLine(y * factor + repeat)));
    }
    return grown;
}

PictureControl::PictureControl(const QString& name, const QRect& box, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setGeometry(box);
    setAttribute(Qt::WA_Hover, false);
}

void PictureControl::setPicture(const QImage& newPicture) {
    picture = newPicture;
    update();
}

void PictureControl::paintEvent(QPaintEvent*) {
    if (picture.isNull())
        return;
    QPainter p(this);
    p.drawImage(rect(), picture);
}

QPoint PictureControl::pointOf(const QMouseEvent& event) const { return event.position().toPoint(); }

// A press or release hands over the state with its own button included, as
// the handlers expect: the button just pressed counts as held.
void PictureControl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = pointOf(*event);
    emit pressed((event->buttons() | event->button()) & knownButtons, modifiersOf(event), p.x(), p.y());
}

void PictureControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = pointOf(*event);
    emit moved(event->buttons() & knownButtons, modifiersOf(event), p.x(), p.y());
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = pointOf(*event);
    emit released((event->buttons() | event->button()) & knownButtons, modifiersOf(event), p.x(), p.y());
    // A click is a left press and release over the same control.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void PictureControl::enterEvent(QEnterEvent*) { emit entered(); }

void PictureControl::leaveEvent(QEvent*) { emit left(); }
