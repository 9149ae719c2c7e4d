#include "editor/tools/StrokeOffsets.h"
#include <algorithm>

int32_t strokeReach(int32_t toolWidth) {
    const int64_t h = (int64_t(std::min(toolWidth, maxStrokeWidth)) - 1) / 2;
    return int32_t(std::max<int64_t>(2 * h + 1, 0));
}

std::vector<QPoint> strokeOffsets(int32_t toolWidth) {
    // Truncating division, so widths 1 and 2 share h = 0. The square runs
    // from -h to 2h + 1 and so leans right and down; strokes have always
    // been drawn that way.
    // A width typed into the settings file by hand is taken as it is, but
    // not without bound: a huge one would ask for billions of copies and
    // take the editor down with it.
    const int32_t h = (std::min(toolWidth, maxStrokeWidth) - 1) / 2;
    std::vector<QPoint> offsets;
    if (2 * h + 1 >= -h)
        offsets.reserve(static_cast<size_t>(3 * h + 2) * static_cast<size_t>(3 * h + 2));
    for (int32_t i = -h; i <= 2 * h + 1; ++i)
        for (int32_t j = -h; j <= 2 * h + 1; ++j)
            offsets.emplace_back(i, j);
    return offsets;
}
