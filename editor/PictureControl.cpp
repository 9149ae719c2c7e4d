#include "editor/PictureControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
    TShiftState s = 0;
    if (Modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (Modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (Modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (Buttons & Qt::LeftButton)
        s |= ssLeft;
    if (Buttons & Qt::RightButton)
        s |= ssRight;
    if (Buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

QImage crispScaled(const QImage& Picture, int Factor) {
    if (Factor <= 1 || Picture.isNull())
        return Picture;
    QImage source = Picture;
    if (source.depth() != 32)
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage grown(source.width() * Factor, source.height() * Factor, source.format());
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* first = reinterpret_cast<QRgb*>(grown.scanLine(y * Factor));
        QRgb* out = first;
        for (int x = 0; x < source.width(); ++x)
            out = std::fill_n(out, Factor, in[x]);
        for (int repeat = 1; repeat < Factor; ++repeat)
            std::copy_n(first, grown.width(), reinterpret_cast<QRgb*>(grown.scanLine(y * Factor + repeat)));
    }
    return grown;
}

TPictureControl::TPictureControl(const QString& Name, const QRect& Box, QWidget* parent) : QWidget(parent) {
    setObjectName(Name);
    setGeometry(Box);
    setAttribute(Qt::WA_Hover, false);
}

void TPictureControl::SetPicture(const QImage& NewPicture) {
    Picture = NewPicture;
    update();
}

void TPictureControl::paintEvent(QPaintEvent*) {
    if (Picture.isNull())
        return;
    QPainter p(this);
    p.drawImage(rect(), Picture);
}

// A press or release hands over the state with its own button included, as
// the handlers expect: the button just pressed counts as held.
void TPictureControl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit pressed(ShiftStateOf(event->modifiers(), event->buttons() | event->button()), p.x(), p.y());
}

void TPictureControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit moved(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TPictureControl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit released(ShiftStateOf(event->modifiers(), event->buttons() | event->button()), p.x(), p.y());
    // A click is a left press and release over the same control.
    if (event->button() == Qt::LeftButton && rect().contains(p))
        emit clicked();
}

void TPictureControl::enterEvent(QEnterEvent*) { emit entered(); }

void TPictureControl::leaveEvent(QEvent*) { emit left(); }
