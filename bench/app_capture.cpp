// Capture, and the pass that makes the read pixels opaque. That pass runs
// anywhere; the screen read needs an X display at least 3840x2160, e.g.
//   Xvfb :77 -screen 0 3840x2160x24 & DISPLAY=:77 build/bench/app_bench
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <memory>
#include <vector>
#include "platform/X11Capture.h"

namespace {

// Times opaqueInto alone on a varied source, so every alpha byte differs from pixel to pixel. The
// stride w * 4 means tightly packed rows, e.g. 7680 bytes for a width of 1920.
void bm_MakeOpaque(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint32_t> source(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint32_t>(i * 2654435761u);
    QImage raw(w, h, QImage::Format_RGB32);
    for (auto _ : state) {
        opaqueInto(reinterpret_cast<const uchar*>(source.data()), w * 4, raw);
        benchmark::DoNotOptimize(raw.constBits());
    }
}
BENCHMARK(bm_MakeOpaque)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// Builds the GUI application once, only when DISPLAY is set, and forces the xcb platform because
// the screen read goes through X. Otherwise it returns null, so bm_Capture skips. argc and argv
// are static because QGuiApplication needs them to outlive it.
QGuiApplication* app() {
    static int argc = 1;
    static char name[] = "clipvane_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app;
    if (!app && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    return app.get();
}

void bm_Capture(benchmark::State& state) {
    if (!app()) {
        state.SkipWithError("no X display");
        return;
    }
    const QRect rect(0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QImage raw;
    // One read before timing checks that the server accepts the rectangle, so a refusal skips the
    // run instead of timing failures.
    if (!captureScreenRect(rect, raw)) {
        state.SkipWithError("the X server refused the read (is the screen large enough?)");
        return;
    }
    for (auto _ : state) {
        // The result goes unchecked here; the same rectangle has already been read once.
        captureScreenRect(rect, raw);
        benchmark::DoNotOptimize(raw.constBits());
    }
}
BENCHMARK(bm_Capture)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace
