#include "app/CaptureScreen.h"

#include <algorithm>
#include <cstdint>
#include <limits>

int ChooseMonitor(const QList<QRect>& Monitors, int MonitorIndex, QPoint Pointer) {
    if (MonitorIndex >= 0)
        return MonitorIndex < Monitors.size() ? MonitorIndex : -1;
    if (Monitors.isEmpty())
        return -1;
    int best = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < Monitors.size(); ++i) {
        const QRect& r = Monitors[i];
        if (r.contains(Pointer))
            return i;
        const int64_t dx = Pointer.x() < r.left() ? r.left() - Pointer.x() : std::max(0, Pointer.x() - r.right());
        const int64_t dy = Pointer.y() < r.top() ? r.top() - Pointer.y() : std::max(0, Pointer.y() - r.bottom());
        const int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}
