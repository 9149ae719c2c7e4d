#include "editor/FrameDamage.h"
#include <algorithm>

void FrameDamage::setEnabled(bool enable) {
    on = enable;
    known = false;
}

FrameDamage::Plan FrameDamage::plan(const QImage& surface, const QImage& dimmed, const QImage& brightPicture,
                                    const QRect& bright, const FrameOverlay& overlay) const {
    Plan p;
    // Restoring a part of the backdrop must give the pixels composing all of
    // it gives; that holds for the one layout frames normally have (opaque
    // 32-bit pictures of the surface's size), so anything else is whole.
    constexpr QImage::Format rgb = QImage::Format_RGB32;
    if (!on || !known || surface.isNull() || surface.format() != rgb || surface.size() != size ||
        surface.cacheKey() != surfaceKey || dimmed.format() != rgb || dimmed.size() != size ||
        dimmed.cacheKey() != dimmedKey || (!bright.isEmpty() && brightPicture.format() != rgb))
        return p;

    p.whole = false;
    p.restore = QRegion(bright).xored(QRegion(lastBright));
    const qint64 key = brightPicture.cacheKey();
    if (key != brightKey) {
        // Another picture, or this one changed: inside the selection only
        // where a tool said it drew, if it said so for every change.
        if (hasNotes && notesValid && key == notedKey)
            p.restore |= noted.intersected(bright);
        else
            p.restore |= QRegion(bright).united(lastBright);
    }
    const bool sameOverlay = overlay == lastOverlay && !lastHadPreview;
    p.drawOverlay = !sameOverlay || !p.restore.isEmpty();
    if (p.drawOverlay)
        p.restore |= lastDrawn;
    return p;
}

void FrameDamage::composed(const QImage& surface, const QImage& dimmed, const QImage& brightPicture,
                           const QRect& bright, const FrameOverlay& overlay, const QRegion& overlayArea,
                           const Plan& done) {
    if (done.whole)
        repaint = QRegion(surface.rect());
    else if (done.drawOverlay)
        repaint |= done.restore.united(overlayArea);
    known = on;
    size = surface.size();
    surfaceKey = surface.cacheKey();
    dimmedKey = dimmed.cacheKey();
    brightKey = brightPicture.cacheKey();
    lastBright = bright;
    lastOverlay = overlay;
    lastDrawn = overlayArea;
    lastHadPreview = false;
    notesValid = true;
    hasNotes = false;
    notedKey = 0;
    noted = QRegion();
}

void FrameDamage::drew(const QImage& surface, const QRect& r) {
    const QRect onSurface = r & surface.rect();
    lastDrawn |= onSurface;
    lastHadPreview = true;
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
