// The pixelate tool's redaction of a whole 4K rectangle. Width 1 gives the
// smallest squares (8 pixels) and so the most of them: 480 x 270.
#include <benchmark/benchmark.h>

#include <QImage>

#include "editor/History.h"
#include "editor/Pixelation.h"
#include "editor/tools/PixelateTool.h"
#include "tests/unit/editor_tool_drive.h"

namespace {

constexpr int w = 3840, h = 2160;

QImage noise(uint32_t seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return img;
}

// The squares alone, over the whole picture, at a stroke width step. The
// work does not depend on the pixels, so the picture is pixelated again
// each round.
void bm_Pixelate4K(benchmark::State& st) {
    QImage picture = noise(7);
    const int32_t side = pixelBlockSide(int32_t(st.range(0)));
    for (auto _ : st) {
        pixelate(picture, PixelRect{0, 0, w, h}, side);
        benchmark::ClobberMemory();
    }
    st.counters["side"] = side;
    st.SetBytesProcessed(int64_t(st.iterations()) * w * h * 4);
}
BENCHMARK(bm_Pixelate4K)->Arg(1)->Arg(10)->ArgName("width")->Unit(benchmark::kMillisecond);

// The whole release as the user makes it: a copy of the current step, the
// squares over a selection of the whole monitor, and the push that keeps
// what changed.
void bm_CommitPixelate4K(benchmark::State& st) {
    ToolRig rig;
    const QImage step = noise(11);
    rig.history.rawCapture = step;
    rig.history.push(step);
    rig.selStart = {0, 0};
    rig.selEnd = {w, h};
    rig.width = 1;
    PixelateTool tool;
    for (auto _ : st) {
        // Back to the noise, or the squares would find nothing left to change.
        st.PauseTiming();
        rig.history.push(step);
        st.ResumeTiming();
        rig.lastPoint = {0, 0};
        drawWith(tool, rig, {w, h}, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_CommitPixelate4K)->Unit(benchmark::kMillisecond);

}  // namespace
