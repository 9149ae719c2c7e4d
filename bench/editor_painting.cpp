#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <cstring>
#include "editor/EditorState.h"
#include "editor/Painting.h"

namespace {

// Fonts need an application object; the offscreen platform needs no display.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "editor_painting_bench";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
    }
}

// A capture of the given size with a selection 100 pixels in from each edge.
void SetUpCapture(TEditorState& E, int w, int h) {
    EnsureApplication();
    QImage capture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(capture.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    E.History.Dimmed = capture.copy();
    E.History.Push(capture);
    E.Surface = QImage(w, h, QImage::Format_RGB32);
    E.CaptureMonitor = QRect(0, 0, w, h);
    E.SelStart = {100, 100};
    E.SelEnd = {w - 100, h - 100};
    E.PressPoint = E.SelStart;
    E.PointerX = w - 150;
    E.PointerY = h - 120;
}

void BM_PaintSelection(benchmark::State& state) {
    TEditorState E;
    SetUpCapture(E, int(state.range(0)), int(state.range(1)));
    const bool follow = state.range(2) != 0;
    for (auto _ : state) {
        PaintSelection(E, follow);
        benchmark::DoNotOptimize(E.Surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintSelection)
    ->ArgNames({"w", "h", "follow"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond);

// A whole frame as the widget asks for one, pointer inside the selection.
void BM_Painter(benchmark::State& state) {
    TEditorState E;
    SetUpCapture(E, int(state.range(0)), int(state.range(1)));
    E.Tools.PrevTool = ToolArrow;
    E.PointerX = 500;
    E.PointerY = 500;
    for (auto _ : state) {
        Painter(E);
        benchmark::DoNotOptimize(E.Surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Painter)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_GuideView(benchmark::State& state) {
    TEditorState E;
    SetUpCapture(E, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        PaintGuideView(E);
        benchmark::DoNotOptimize(E.Surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GuideView)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The floor: one plain copy of the capture onto the surface, to read the
// frame figures against on a busy machine.
void BM_BareCopyBaseline(benchmark::State& state) {
    TEditorState E;
    SetUpCapture(E, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        std::memcpy(E.Surface.bits(), E.History.Dimmed.constBits(), size_t(E.Surface.sizeInBytes()));
        benchmark::DoNotOptimize(E.Surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareCopyBaseline)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}  // namespace
