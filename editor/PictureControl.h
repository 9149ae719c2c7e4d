#pragma once
#include <QImage>
#include <QWidget>

// A small control of the editor's floating panels: an optional picture
// (stretched to the control) and signals for the mouse events the panels'
// handlers take, with x and y relative to the control.
class PictureControl : public QWidget {
    Q_OBJECT
public:
    PictureControl(const QString& name, const QRect& box, QWidget* parent);

    void setPicture(const QImage& picture);

signals:
    void pressed(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void moved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void released(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    // After released(), for a left release over the control.
    void clicked();
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    // Where a pointer event lies in the control's own terms: its place on
    // the control, to the nearest logical unit, unless the control says
    // otherwise.
    virtual QPoint pointOf(const QMouseEvent& event) const;

private:
    QImage picture;
};

// picture grown by a whole factor, each pixel repeated factor x factor
// times. Smoothing would blur the toolbar's thin lines and tint the colour
// strip's edges; repeating keeps the picture crisp, and every block of
// factor x factor screen pixels shows exactly the design pixel it stands
// for. A factor of 1 or less gives the picture itself.
QImage crispScaled(const QImage& picture, int factor);
