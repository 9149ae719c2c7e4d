#include "editor/PictureControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

ShiftState shiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    ShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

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

// A press or release hands over the state with its own button included, as
// the handlers expect: the button just pressed counts as held.
void PictureControl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit pressed(shiftStateOf(event->modifiers(), event->buttons() | event->button()), p.x(), p.y());
}

void PictureControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit moved(shiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit released(shiftStateOf(event->modifiers(), event->buttons() | event->button()), p.x(), p.y());
    // A click is a left press and release over the same control.
    if (event->button() == Qt::LeftButton && rect().contains(p))
        emit clicked();
}

void PictureControl::enterEvent(QEnterEvent*) { emit entered(); }

void PictureControl::leaveEvent(QEvent*) { emit left(); }
