#include "editor/ViewScale.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Positions come as doubles, also far off the window during a drag; a
// pixel index must stay an int.
int32_t toInt(double v) {
    if (!(v > double(INT32_MIN)))
        return INT32_MIN;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

int floorOf(double v) { return toInt(std::floor(v)); }
int ceilOf(double v) { return toInt(std::ceil(v)); }
int nearest(double v) { return toInt(std::lround(std::clamp(v, double(INT32_MIN), double(INT32_MAX)))); }

// Wayland hands positions over in 1/256 of a logical unit: a pixel edge
// that falls between two steps arrives a hair short of it. Half a step,
// in picture pixels, puts it back on its own side.
constexpr double halfStep = 1.0 / 512;
}  // namespace

const ViewScale& ViewScale::oneToOne() {
    static const ViewScale identity;
    return identity;
}

ViewScale::ViewScale(QSize picture, QSize window) {
    if (picture.isEmpty() || window.isEmpty())
        return;
    sx = double(picture.width()) / window.width();
    sy = double(picture.height()) / window.height();
}

bool ViewScale::isExactAt(double ratio) const { return sx == ratio && sy == ratio && ratio == std::floor(ratio); }

PixelPoint ViewScale::toPicture(QPointF at) const {
    // One to one, a position rounds to its pixel, as it always has on X11,
    // whose positions are whole anyway.
    if (isIdentity()) {
        const QPoint p = at.toPoint();
        return {p.x(), p.y()};
    }
    return {floorOf(at.x() * sx + sx * halfStep), floorOf(at.y() * sy + sy * halfStep)};
}

QPoint ViewScale::toPicture(QPoint logical) const {
    if (isIdentity())
        return logical;
    return QPoint(nearest(logical.x() * sx), nearest(logical.y() * sy));
}

QSize ViewScale::toPicture(QSize logical) const {
    if (isIdentity())
        return logical;
    return QSize(ceilOf(logical.width() * sx), ceilOf(logical.height() * sy));
}

QPoint ViewScale::toWindow(QPoint picture) const {
    if (isIdentity())
        return picture;
    return QPoint(floorOf(picture.x() / sx), floorOf(picture.y() / sy));
}

QRect ViewScale::windowCovering(const QRect& picture) const {
    if (isIdentity() || picture.isEmpty())
        return picture;
    const int left = floorOf(picture.left() / sx);
    const int top = floorOf(picture.top() / sy);
    const int right = ceilOf((double(picture.right()) + 1) / sx);
    const int bottom = ceilOf((double(picture.bottom()) + 1) / sy);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRegion ViewScale::windowCovering(const QRegion& picture) const {
    if (isIdentity())
        return picture;
    QRegion logical;
    for (const QRect& r : picture)
        logical += windowCovering(r);
    return logical;
}

QRect ViewScale::pictureCovering(const QRect& logical) const {
    if (isIdentity() || logical.isEmpty())
        return logical;
    const int left = floorOf(logical.left() * sx);
    const int top = floorOf(logical.top() * sy);
    const int right = ceilOf((double(logical.right()) + 1) * sx);
    const int bottom = ceilOf((double(logical.bottom()) + 1) * sy);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void ViewScale::paint(QPainter& p, const QImage& picture, const QRegion& area, QPoint origin) const {
    // The ratio of the buffer the painter really draws into, which a widget
    // painted into its window's back buffer does not tell.
    const QTransform device = p.deviceTransform();
    const bool plain = device.type() <= QTransform::TxScale && device.m11() == device.m22();
    if (isExactAt(plain ? device.m11() : 0.0)) {
        const double ratio = device.m11();
        // The painter is made to address the device's own pixels, where the
        // picture is copied without any scaling.
        const int k = int(ratio);
        if (k != 1)
            p.setWorldTransform(QTransform::fromScale(1.0 / k, 1.0 / k));
        for (const QRect& r : area) {
            const QRect from = QRect(r.topLeft() - origin, r.size());
            const QRect source = QRect(from.left() * k, from.top() * k, from.width() * k, from.height() * k) &
                                 picture.rect();
            if (source.isEmpty())
                continue;
            const QPoint at = origin * k + source.topLeft();
            p.setClipRect(QRect(at, source.size()));
            p.drawImage(at, picture, source);
        }
        if (k != 1)
            p.resetTransform();
        return;
    }
    // A scale the window cannot show pixel for pixel (a fractional one,
    // which the compositor scales once more).
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QRect& r : area) {
        const QRect source = pictureCovering(r.translated(-origin)) & picture.rect();
        if (source.isEmpty())
            continue;
        const QRectF target(origin.x() + source.left() / sx, origin.y() + source.top() / sy, source.width() / sx,
                            source.height() / sy);
        p.setClipRect(r);
        p.drawImage(target, picture, source);
    }
}

QImage ViewScale::cut(const QImage& picture, const QRect& logical) const {
    const QRect source = pictureCovering(logical);
    if (source.isEmpty())
        return QImage();
    QImage part(source.size(), QImage::Format_RGB32);
    part.fill(Qt::black);
    if (!picture.isNull()) {
        QPainter p(&part);
        p.drawImage(QPoint(0, 0), picture, source);
    }
    part.setDevicePixelRatio(sx);
    return part;
}
