#include "editor/History.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

constexpr size_t hugePage = size_t(2) << 20;

// Rows are compared in bands this high, each with its own column bounds: a
// slanted line then keeps a staircase of narrow rectangles rather than its
// whole bounding box.
constexpr int bandRows = 16;

// Room for count pixels. A full-screen change is as big as a picture, and
// earns the same huge pages copyImage gives one.
uint32_t* allocatePixels(size_t count) {
    const size_t size = std::max<size_t>(count * sizeof(uint32_t), 1);
    void* data = nullptr;
    if (size >= 2 * hugePage) {
        if (posix_memalign(&data, hugePage, size) == 0)
            madvise(data, size, MADV_HUGEPAGE);
    } else {
        data = std::malloc(size);
    }
    if (!data)
        throw std::bad_alloc();
    return static_cast<uint32_t*>(data);
}

const uint32_t* pixelRow(const QImage& image, int y) { return reinterpret_cast<const uint32_t*>(image.constScanLine(y)); }

// Only pictures of one size and resolution can be patched into each other.
bool patchable(const QImage& a, const QImage& b) {
    return !a.isNull() && !b.isNull() && a.size() == b.size() && a.format() == b.format() &&
           a.dotsPerMeterX() == b.dotsPerMeterX() && a.dotsPerMeterY() == b.dotsPerMeterY();
}

// The rectangles where next differs from picture. Rows go in bands, each
// row that differs is found with one memcmp, and within a band the columns
// go in tiles: only tiles that differ count, cut to their first and last
// differing column, and neighbouring tiles that differ join. So the outline
// of a rectangle across the screen keeps its four sides, not the whole
// screen; bands with the same columns that touch are joined, so a
// full-screen change is still one rectangle.
std::vector<QRect> differingRects(const QImage& picture, const QImage& next) {
    constexpr int tileColumns = 64;
    std::vector<QRect> rects;
    const int w = picture.width();
    const int h = picture.height();
    const size_t rowBytes = size_t(w) * sizeof(uint32_t);
    const int tiles = (w + tileColumns - 1) / tileColumns;
    struct TileSpan {
        int first = -1, last = -1, left = 0, right = -1;
    };
    std::vector<TileSpan> spans(static_cast<size_t>(tiles));
    for (int top = 0; top < h; top += bandRows) {
        const int end = std::min(h, top + bandRows);
        std::fill(spans.begin(), spans.end(), TileSpan{});
        bool any = false;
        for (int y = top; y < end; ++y) {
            const uint32_t* a = pixelRow(picture, y);
            const uint32_t* b = pixelRow(next, y);
            if (std::memcmp(a, b, rowBytes) == 0)
                continue;
            any = true;
            for (int t = 0; t < tiles; ++t) {
                const int x0 = t * tileColumns;
                const int x1 = std::min(w, x0 + tileColumns);
                if (std::memcmp(a + x0, b + x0, size_t(x1 - x0) * sizeof(uint32_t)) == 0)
                    continue;
                TileSpan& span = spans[static_cast<size_t>(t)];
                if (span.first < 0) {
                    span.first = y;
                    span.left = x1;
                    span.right = x0 - 1;
                }
                span.last = y;
                // Only columns outside the bounds found so far need a look.
                int x = x0;
                while (x < span.left && a[x] == b[x])
                    ++x;
                span.left = std::min(span.left, x);
                int r = x1 - 1;
                while (r > span.right && a[r] == b[r])
                    --r;
                span.right = std::max(span.right, r);
            }
        }
        if (!any)
            continue;
        for (int t = 0; t < tiles;) {
            if (spans[static_cast<size_t>(t)].first < 0) {
                ++t;
                continue;
            }
            const TileSpan& from = spans[static_cast<size_t>(t)];
            int first = from.first, last = from.last;
            const int left = from.left;
            int right = from.right;
            // A run goes on across tiles whose differences touch.
            while (t + 1 < tiles && spans[static_cast<size_t>(t + 1)].first >= 0 &&
                   spans[static_cast<size_t>(t)].right == (t + 1) * tileColumns - 1 &&
                   spans[static_cast<size_t>(t + 1)].left == (t + 1) * tileColumns) {
                ++t;
                const TileSpan& next = spans[static_cast<size_t>(t)];
                first = std::min(first, next.first);
                last = std::max(last, next.last);
                right = next.right;
            }
            ++t;
            const QRect rect(left, first, right - left + 1, last - first + 1);
            // Join with a rectangle of the band above of the same columns.
            auto above = std::find_if(rects.rbegin(), rects.rend(), [&](const QRect& r) {
                return r.left() == rect.left() && r.right() == rect.right() && r.bottom() + 1 == rect.top();
            });
            if (above != rects.rend() && above->top() < top)
                above->setBottom(rect.bottom());
            else
                rects.push_back(rect);
        }
    }
    return rects;
}

}  // namespace

QImage copyImage(const QImage& image) {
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

// The arrow rule. The back arrow shows from position 2 on: at position 1 it
// hides although back() still steps to the capture at 0, one step early, which
// is how users of the editor know it. The forward arrow shows while a newer
// step exists.
//
// The flags are those of the step last looked at: the editor looks at the
// current step all the time (each frame it composes, the delivery's
// encoding, the copy a tool draws into before it commits), and the arrows it
// shows have always followed that. So the rule runs wherever that view
// changes: in back and forward before they send the flags, in currentCopy
// (the look every commit takes before its push, so a push sends the flags of
// the step it was drawn on, a redo arrow included), and in push right after
// sending, standing in for the frame the editor composes of the new step.
// clear() leaves them alone: a closed editor composes nothing, and the next
// capture's push sends them as they were.
void History::applyArrowRule() {
    canBack = index > 1;
    canForward = index < static_cast<int64_t>(count) - 1;
}

void History::ownPicture() {
    // A picture shared with a caller would be copied by the first write
    // anyway; copying it here gives the copy huge pages.
    if (!picture.isNull() && !picture.isDetached())
        picture = copyImage(picture);
}

void History::swapChange(Change& change) {
    if (change.whole) {
        std::swap(picture, change.other);
        return;
    }
    if (change.patches.empty())
        return;
    ownPicture();
    for (Patch& patch : change.patches) {
        const QRect& r = patch.rect;
        const size_t w = static_cast<size_t>(r.width());
        uint32_t* stored = patch.pixels.get();
        for (int y = r.top(); y <= r.bottom(); ++y, stored += w) {
            uint32_t* line = reinterpret_cast<uint32_t*>(picture.scanLine(y)) + r.left();
            std::swap_ranges(line, line + w, stored);
        }
    }
}

History::Change History::takeDifference(const QImage& next) {
    Change change;
    if (!patchable(picture, next)) {
        change.whole = true;
        change.other = std::move(picture);
        picture = next;
        return change;
    }
    const std::vector<QRect> rects = differingRects(picture, next);
    if (rects.empty())
        return change;
    change.patches.reserve(rects.size());
    for (const QRect& r : rects) {
        const size_t w = static_cast<size_t>(r.width());
        Patch patch{r, std::unique_ptr<uint32_t, FreeDeleter>(allocatePixels(w * size_t(r.height())))};
        uint32_t* stored = patch.pixels.get();
        for (int y = r.top(); y <= r.bottom(); ++y, stored += w)
            std::memcpy(stored, pixelRow(picture, y) + r.left(), w * sizeof(uint32_t));
        change.patches.push_back(std::move(patch));
    }
    // The pushed picture becomes the one kept. It is most often the copy a
    // tool drew into, which nobody else keeps; the old one may be the
    // capture itself, which a copy would double.
    picture = next;
    return change;
}

void History::push(const QImage& image) {
    QImage next = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    if (count == 0) {
        picture = next;
        count = 1;
    } else {
        // The new step follows the newest one, not the one on show: bring
        // the picture up to the newest first.
        while (index < static_cast<int64_t>(count) - 1)
            swapChange(changes[static_cast<size_t>(index++)]);
        Change change = takeDifference(next);
        if (count >= maxSteps)
            changes.pop_front();
        else
            ++count;
        changes.push_back(std::move(change));
    }
    index = static_cast<int32_t>(count) - 1;
    if (count > 1)
        canBack = true;
    updateButtons();
    applyArrowRule();
}

QImage History::back() {
    if (index > 0) {
        --index;
        if (count > 0)
            swapChange(changes[static_cast<size_t>(index)]);
    }
    applyArrowRule();
    updateButtons();
    return picture;
}

QImage History::forward() {
    if (index < static_cast<int64_t>(count) - 1) {
        swapChange(changes[static_cast<size_t>(index)]);
        ++index;
    }
    applyArrowRule();
    updateButtons();
    return picture;
}

const QImage& History::current() const { return picture; }

QImage History::currentCopy() {
    applyArrowRule();
    return copyImage(picture);
}

void History::clear() {
    // Position and the flags stay; the next push sets the position to 0.
    picture = QImage();
    changes.clear();
    count = 0;
}

void History::updateButtons() { emit historyChanged(canBack, canForward); }

size_t History::stepCount() const { return count; }

int32_t History::position() const { return index; }

QImage History::stepPicture(int wanted) const {
    if (wanted < 0 || static_cast<size_t>(wanted) >= count)
        return QImage();
    QImage result = copyImage(picture);
    auto apply = [&result](const Change& change) {
        if (change.whole) {
            result = change.other;
            return;
        }
        for (const Patch& patch : change.patches) {
            const QRect& r = patch.rect;
            const size_t w = static_cast<size_t>(r.width());
            const uint32_t* stored = patch.pixels.get();
            for (int y = r.top(); y <= r.bottom(); ++y, stored += w)
                std::memcpy(reinterpret_cast<uint32_t*>(result.scanLine(y)) + r.left(), stored, w * sizeof(uint32_t));
        }
    };
    // Changes before the current step hold their older side, the rest
    // their newer one.
    for (int k = index - 1; k >= wanted; --k)
        apply(changes[static_cast<size_t>(k)]);
    for (int k = index; k < wanted; ++k)
        apply(changes[static_cast<size_t>(k)]);
    return result;
}

size_t History::storedBytes() const {
    size_t bytes = 0;
    for (const Change& change : changes) {
        if (change.whole)
            bytes += static_cast<size_t>(change.other.sizeInBytes());
        for (const Patch& patch : change.patches)
            bytes += size_t(patch.rect.width()) * size_t(patch.rect.height()) * sizeof(uint32_t);
    }
    return bytes;
}
