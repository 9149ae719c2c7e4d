#include "editor/FrameDamage.h"
#include <algorithm>

void FrameDamage::setEnabled(bool enable) {
    on = enable;
    known = false;
}

namespace {
int32_t linePosition(const FrameOverlay& o, size_t i) { return i < 2 ? o.columns[i] : o.rows[i - 2]; }
bool sameLabel(const FrameOverlay& a, const FrameOverlay& b, size_t j) {
    if (a.labelShown[j] != b.labelShown[j])
        return false;
    return !a.labelShown[j] || (a.labels[j] == b.labels[j] && a.labelAt[j] == b.labelAt[j]);
}
}  // namespace

FrameDamage::Plan FrameDamage::plan(const QImage& surface, const QImage& capture, const QImage& brightPicture,
                                    const QRect& bright, const FrameOverlay& overlay,
                                    const OverlayAreas& areas) const {
    Plan p;
    // Restoring a part of the backdrop must give the pixels composing all of
    // it gives; that holds for the one layout frames normally have (opaque
    // 32-bit pictures of the surface's size), so anything else is whole.
    constexpr QImage::Format rgb = QImage::Format_RGB32;
    if (!on || !known || surface.isNull() || surface.format() != rgb || surface.size() != size ||
        surface.cacheKey() != surfaceKey || capture.format() != rgb || capture.size() != size ||
        capture.cacheKey() != captureKey || (!bright.isEmpty() && brightPicture.format() != rgb)) {
        p.repaint = QRegion(surface.rect());
        return p;
    }

    p.whole = false;
    QRegion& restore = p.restore;
    restore = QRegion(bright).xored(QRegion(lastBright));
    const qint64 key = brightPicture.cacheKey();
    if (key != brightKey) {
        // Another picture, or this one changed: inside the selection only
        // where a tool said it drew, if it said so for every change.
        if (hasNotes && notesValid && key == notedKey)
            restore |= noted.intersected(bright);
        else
            restore |= QRegion(bright).united(lastBright);
    }
    restore |= lastPreview;

    // Whatever moved leaves its old place to the backdrop and is drawn anew.
    QRegion drawnAnew;
    for (size_t i = 0; i < 4; ++i) {
        p.lineWhole[i] = overlay.pen != lastOverlay.pen || linePosition(overlay, i) != linePosition(lastOverlay, i);
        if (p.lineWhole[i]) {
            restore |= lastAreas.lines[i];
            drawnAnew |= areas.lines[i];
        }
    }
    for (size_t j = 0; j < 2; ++j) {
        p.drawLabel[j] = !sameLabel(overlay, lastOverlay, j);
        if (p.drawLabel[j]) {
            restore |= lastAreas.labels[j];
            drawnAnew |= areas.labels[j];
        }
    }
    // A label that stayed is drawn again, over its restored box, when
    // anything else is redrawn across it: the full frame draws labels last.
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t j = 0; j < 2; ++j) {
            const QRect& box = lastAreas.labels[j];
            if (p.drawLabel[j] || box.isEmpty() || !(restore.intersects(box) || drawnAnew.intersects(box)))
                continue;
            p.drawLabel[j] = true;
            restore |= box;
            grew = true;
        }
    }
    p.repaint = restore.united(drawnAnew);
    return p;
}

void FrameDamage::composed(const QImage& surface, const QImage& capture, const QImage& brightPicture,
                           const QRect& bright, const FrameOverlay& overlay, const OverlayAreas& areas,
                           const Plan& done) {
    if (done.whole)
        repaint = done.repaint;
    else
        repaint |= done.repaint;
    known = on;
    size = surface.size();
    surfaceKey = surface.cacheKey();
    captureKey = capture.cacheKey();
    brightKey = brightPicture.cacheKey();
    lastBright = bright;
    lastOverlay = overlay;
    lastAreas = areas;
    lastPreview = QRegion();
    notesValid = true;
    hasNotes = false;
    notedKey = 0;
    noted = QRegion();
}

void FrameDamage::drew(const QImage& surface, const QRect& r) {
    const QRect onSurface = r & surface.rect();
    lastPreview |= onSurface;
    repaint |= onSurface;
    surfaceKey = surface.cacheKey();
}

void FrameDamage::pictureChanged(qint64 keyBefore, const QImage& picture, const QRect& r) {
    const qint64 expected = hasNotes ? notedKey : brightKey;
    if (!notesValid || keyBefore != expected) {
        notesValid = false;
        return;
    }
    hasNotes = true;
    notedKey = picture.cacheKey();
    noted |= r;
}

QRegion FrameDamage::takeRepaint() {
    QRegion taken;
    std::swap(taken, repaint);
    return taken;
}

QRect reachBounds(PixelPoint a, PixelPoint b, int64_t reach, const QSize& surface) {
    const int64_t left = std::max<int64_t>(int64_t(std::min(a.x, b.x)) - reach, 0);
    const int64_t top = std::max<int64_t>(int64_t(std::min(a.y, b.y)) - reach, 0);
    const int64_t right = std::min<int64_t>(int64_t(std::max(a.x, b.x)) + reach, surface.width() - 1);
    const int64_t bottom = std::min<int64_t>(int64_t(std::max(a.y, b.y)) + reach, surface.height() - 1);
    if (left > right || top > bottom)
        return QRect();
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}
