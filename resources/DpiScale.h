#pragma once
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <QtMath>

// The program's fixed windows are drawn for 96 dots per inch. On a screen
// whose logical DPI is higher (Xft.dpi, QT_FONT_DPI) the style draws its
// check marks, frames and arrows larger while fonts given in pixels stay
// as they are, so captions end up clipped. DpiScale turns the design's
// pixels into the screen's: geometry and font sizes grow by dpi / 96, and at
// 96 dpi every number stays exactly as designed. A lower DPI keeps the
// design, since shrinking it would only make 11-pixel text unreadable.
// Header only and kept in resources/, which every library links, so that
// each library of forms can use it.
class DpiScale {
public:
    static constexpr int designDpi = 96;

    explicit DpiScale(double factor) : factor_(factor < 1.0 ? 1.0 : factor) {}
    // The scale of the screen the widget is on (the primary one before it
    // is shown).
    static DpiScale of(const QWidget* widget) { return DpiScale(widget->logicalDpiY() / double(designDpi)); }

    double factor() const { return factor_; }
    bool isIdentity() const { return factor_ == 1.0; }

    // A coordinate or a distance.
    int scaled(int designPixels) const { return qRound(designPixels * factor_); }
    QSize scaled(QSize design) const { return {scaledUp(design.width()), scaledUp(design.height())}; }
    int scaledUp(int designPixels) const { return qCeil(designPixels * factor_ - 1e-9); }
    // Places round to the nearest pixel, sizes up to the next whole one,
    // so that no control ends up a fraction of a pixel too small for what
    // it shows (a one-line label is exactly its font's height in the design).
    QRect scaled(const QRect& design) const {
        return QRect(scaled(design.left()), scaled(design.top()), scaledUp(design.width()),
                     scaledUp(design.height()));
    }
    QRect scaled(int left, int top, int width, int height) const { return scaled(QRect(left, top, width, height)); }
    // Font sizes round down: text a fraction of a pixel smaller than the
    // proportional size still fits where the design's text did.
    int fontPixels(int designPixels) const { return qMax(1, qFloor(designPixels * factor_ + 1e-9)); }
    QPixmap scaled(const QPixmap& design) const {
        if (isIdentity() || design.isNull())
            return design;
        return design.scaled(scaled(design.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

private:
    double factor_;
};
