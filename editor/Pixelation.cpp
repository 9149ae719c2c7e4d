/*
 * Pixelates a rectangle of a picture: pixelBlockSide turns a stroke width into a block side,
 * clippedToPicture cuts the area to the picture, and pixelate averages each block. pixelate walks
 * the cut area in horizontal bands one block tall. For each band it first sums every block over
 * all the band's rows, then takes the means, and only then writes them back, so each mean comes
 * from unaltered pixels.
 */
#include "editor/Pixelation.h"

#include <algorithm>
#include <climits>
#include <vector>

int32_t pixelBlockSide(int32_t width) {
    // The product is taken in 64 bits so a huge width cannot overflow before the clamp; width 1
    // gives 6, raised to 8, and width 3 gives 18.
    return int32_t(std::clamp<int64_t>(6 * int64_t(width), 8, INT32_MAX));
}

PixelRect clippedToPicture(const PixelRect& area, const QSize& picture) {
    const PixelRect cut{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, picture.width()),
                        std::min(area.bottom, picture.height())};
    return cut.isEmpty() ? PixelRect{} : cut;
}

namespace {

// Channel sums of one square while its rows are read. A square from a wide
// hand-edited width can cover a whole 8K picture, whose 255s add up past
// what 32 bits count.
struct Sums {
    uint64_t red = 0, green = 0, blue = 0;
};

// The rounded mean of sum over count pixels, ties up: floor(sum / count + 1/2).
uint32_t roundedMean(uint64_t sum, uint64_t count) { return uint32_t((2 * sum + count) / (2 * count)); }

}  // namespace

void pixelate(QImage& picture, const PixelRect& area, int32_t blockSide) {
    // Rows are read and written as 32-bit QRgb values, which is why only Format_RGB32 is accepted.
    if (picture.isNull() || picture.format() != QImage::Format_RGB32 || blockSide < 1)
        return;
    const PixelRect cut = clippedToPicture(area, picture.size());
    if (cut.isEmpty())
        return;
    // The coordinates are widened to 64 bits so that x0 + side cannot overflow when the side is as
    // large as INT32_MAX.
    const int64_t side = blockSide;
    const int64_t left = cut.left, right = cut.right;
    // Squares per band, rounded up: a cut 20 wide with side 8 gives 3 squares, the last one only 4
    // wide.
    const size_t squares = size_t((right - left + side - 1) / side);
    std::vector<Sums> sums(squares);
    std::vector<QRgb> means(squares);

    for (int64_t top = cut.top; top < cut.bottom; top += side) {
        const int64_t bottom = std::min<int64_t>(cut.bottom, top + side);
        std::fill(sums.begin(), sums.end(), Sums{});
        // One pass down the band's rows, adding each pixel to its square.
        for (int64_t y = top; y < bottom; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(int(y)));
            for (size_t s = 0; s < squares; ++s) {
                const int64_t x0 = left + int64_t(s) * side;
                const int64_t x1 = std::min(right, x0 + side);
                uint64_t r = 0, g = 0, b = 0;
                for (int64_t x = x0; x < x1; ++x) {
                    const QRgb p = row[x];
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
                sums[s].red += r;
                sums[s].green += g;
                sums[s].blue += b;
            }
        }
        for (size_t s = 0; s < squares; ++s) {
            const int64_t x0 = left + int64_t(s) * side;
            // The count is never zero, because x0 < right and bottom > top; a 4-wide last square
            // in an 8-row band counts 32 pixels.
            const uint64_t count = uint64_t(std::min(right, x0 + side) - x0) * uint64_t(bottom - top);
            means[s] = qRgb(int(roundedMean(sums[s].red, count)), int(roundedMean(sums[s].green, count)),
                            int(roundedMean(sums[s].blue, count)));
        }
        for (int64_t y = top; y < bottom; ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(int(y)));
            for (size_t s = 0; s < squares; ++s) {
                const int64_t x0 = left + int64_t(s) * side;
                std::fill(row + x0, row + std::min(right, x0 + side), means[s]);
            }
        }
    }
}
