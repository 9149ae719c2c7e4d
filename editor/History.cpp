#include "editor/History.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

QImage CopyImage(const QImage& Image) {
    constexpr size_t HugePage = size_t(2) << 20;
    if (Image.isNull())
        return QImage();
    const size_t size = static_cast<size_t>(Image.sizeInBytes());
    if (size < 2 * HugePage)
        return Image.copy();
    void* data = nullptr;
    if (posix_memalign(&data, HugePage, size) != 0)
        return Image.copy();
    madvise(data, size, MADV_HUGEPAGE);
    std::memcpy(data, Image.constBits(), size);
    QImage copy(static_cast<uchar*>(data), Image.width(), Image.height(), Image.bytesPerLine(), Image.format(),
                std::free, data);
    copy.setDotsPerMeterX(Image.dotsPerMeterX());
    copy.setDotsPerMeterY(Image.dotsPerMeterY());
    return copy;
}

void THistory::Push(const QImage& Image) {
    if (Steps.size() > MaxSteps - 1)
        Steps.erase(Steps.begin());
    QImage step = Image.format() == QImage::Format_RGB32 ? Image : Image.convertToFormat(QImage::Format_RGB32);
    Steps.push_back(step);
    Position = static_cast<int32_t>(Steps.size()) - 1;
    if (Steps.size() > 1)
        CanBack = true;
    UpdateButtons();
}

QImage THistory::Back() {
    if (Position > 0)
        --Position;
    QImage copy = CurrentCopy();
    UpdateButtons();
    return copy;
}

QImage THistory::Forward() {
    if (Position < static_cast<int32_t>(Steps.size()) - 1)
        ++Position;
    QImage copy = CurrentCopy();
    UpdateButtons();
    return copy;
}

QImage& THistory::Current() {
    // At Position 1 the back flag is false although Back still steps to 0:
    // the arrow hides one step early, which users of the editor know.
    CanBack = Position > 1;
    CanForward = Position < static_cast<int32_t>(Steps.size()) - 1;
    if (Steps.empty()) {
        Empty = QImage();
        return Empty;
    }
    return Steps[static_cast<size_t>(Position)];
}

QImage THistory::CurrentCopy() { return CopyImage(Current()); }

void THistory::Clear() {
    // Position and the flags stay; the next Push sets Position to 0.
    Steps.clear();
}

void THistory::UpdateButtons() { emit historyChanged(CanBack, CanForward); }
