/*
 * Picks which monitors a capture covers from their geometries: chooseMonitor resolves an explicit
 * index or the pointer's monitor, and monitorsToCapture returns the desktop's named output, a
 * single pick, or every monitor with the pick first.
 */
#include "app/CaptureScreen.h"

#include <algorithm>
#include <cstdint>
#include <limits>

int chooseMonitor(const QList<QRect>& monitors, int monitorIndex, QPoint pointer) {
    if (monitorIndex >= 0)
        return monitorIndex < monitors.size() ? monitorIndex : -1;
    if (monitors.isEmpty())
        return -1;
    int best = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < monitors.size(); ++i) {
        const QRect& r = monitors[i];
        if (r.contains(pointer))
            return i;
        // This is the gap outside the rectangle on each axis, and 0 inside it. QRect's right() is
        // left+width-1, so for 0..1919 and x 2000, dx is 81. The squares are summed in 64 bits,
        // and on a tie the earlier monitor stays.
        const int64_t dx = pointer.x() < r.left() ? r.left() - pointer.x() : std::max(0, pointer.x() - r.right());
        const int64_t dy = pointer.y() < r.top() ? r.top() - pointer.y() : std::max(0, pointer.y() - r.bottom());
        const int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

QList<int> monitorsToCapture(const QList<QRect>& monitors, int monitorIndex, int activeIndex, bool pointerKnown,
                             QPoint pointer) {
    if (monitorIndex < 0 && activeIndex >= 0 && activeIndex < monitors.size())
        return {activeIndex};
    const int first = chooseMonitor(monitors, monitorIndex, pointer);
    if (first < 0)
        return {};
    if (monitorIndex >= 0 || pointerKnown)
        return {first};
    QList<int> every{first};
    for (int i = 0; i < monitors.size(); ++i)
        if (i != first)
            every.append(i);
    return every;
}
