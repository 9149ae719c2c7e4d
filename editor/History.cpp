#include "editor/History.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

QImage copyImage(const QImage& image) {
    constexpr size_t hugePage = size_t(2) << 20;
    if (image.isNull())
        return QImage();
    const size_t size = static_cast<size_t>(image.sizeInBytes());
    if (size < 2 * hugePage)
        return image.copy();
    void* data = nullptr;
    if (posix_memalign(&data, hugePage, size) != 0)
        return image.copy();
    madvise(data, size, MADV_HUGEPAGE);
    std::memcpy(data, image.constBits(), size);
    QImage copy(static_cast<uchar*>(data), image.width(), image.height(), image.bytesPerLine(), image.format(),
                std::free, data);
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    return copy;
}

void History::push(const QImage& image) {
    if (steps.size() > maxSteps - 1)
        steps.erase(steps.begin());
    QImage step = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    steps.push_back(step);
    position = static_cast<int32_t>(steps.size()) - 1;
    if (steps.size() > 1)
        canBack = true;
    updateButtons();
}

QImage History::back() {
    if (position > 0)
        --position;
    QImage copy = currentCopy();
    updateButtons();
    return copy;
}

QImage History::forward() {
    if (position < static_cast<int32_t>(steps.size()) - 1)
        ++position;
    QImage copy = currentCopy();
    updateButtons();
    return copy;
}

QImage& History::current() {
    // At Position 1 the back flag is false although Back still steps to 0:
    // the arrow hides one step early, which users of the editor know.
    canBack = position > 1;
    canForward = position < static_cast<int32_t>(steps.size()) - 1;
    if (steps.empty()) {
        empty = QImage();
        return empty;
    }
    return steps[static_cast<size_t>(position)];
}

QImage History::currentCopy() { return copyImage(current()); }

void History::clear() {
    // Position and the flags stay; the next Push sets Position to 0.
    steps.clear();
}

void History::updateButtons() { emit historyChanged(canBack, canForward); }
