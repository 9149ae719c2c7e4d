#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <cstring>
#include "editor/EditorSession.h"
#include "editor/FrameComposer.h"

namespace {

// Fonts need an application object; the offscreen platform needs no display.
void ensureApplication() {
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
void setUpCapture(EditorSession& session, int w, int h) {
    ensureApplication();
    QImage capture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(capture.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    // As a capture stands: the raw picture, dimmed as frames copy it.
    session.history.rawCapture = capture;
    session.history.push(capture.copy());
    // Whole frames: the same frame again would otherwise cost nothing.
    session.damage.setEnabled(false);
    session.surface = QImage(w, h, QImage::Format_RGB32);
    session.captureMonitor = QRect(0, 0, w, h);
    session.selStart = {100, 100};
    session.selEnd = {w - 100, h - 100};
    session.pressPoint = session.selStart;
    session.pointerX = w - 150;
    session.pointerY = h - 120;
}

void bm_PaintSelection(benchmark::State& state) {
    EditorSession session;
    setUpCapture(session, int(state.range(0)), int(state.range(1)));
    const bool follow = state.range(2) != 0;
    for (auto _ : state) {
        paintSelection(session, follow);
        benchmark::DoNotOptimize(session.surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_PaintSelection)
    ->ArgNames({"w", "h", "follow"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond);

// A whole frame as the widget asks for one, pointer inside the selection.
void bm_Painter(benchmark::State& state) {
    EditorSession session;
    setUpCapture(session, int(state.range(0)), int(state.range(1)));
    session.tools.prevTool = Tool::Arrow;
    session.pointerX = 500;
    session.pointerY = 500;
    for (auto _ : state) {
        painter(session);
        benchmark::DoNotOptimize(session.surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_Painter)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// One frame of a selection drag as the editor composes it: only what
// differs from the last frame, the pointer two pixels further on each time.
void bm_DragFrame(benchmark::State& state) {
    EditorSession session;
    const int w = int(state.range(0)), h = int(state.range(1));
    setUpCapture(session, w, h);
    session.damage.setEnabled(true);
    session.pointerButtons = Qt::LeftButton;
    int step = 0;
    for (auto _ : state) {
        session.pointerX = 300 + (step % 400) * 2;
        session.pointerY = 200 + (step % 400);
        ++step;
        painter(session);
        benchmark::DoNotOptimize(session.surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_DragFrame)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void bm_GuideView(benchmark::State& state) {
    EditorSession session;
    setUpCapture(session, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        paintGuideView(session);
        benchmark::DoNotOptimize(session.surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_GuideView)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The floor: one plain copy of the capture onto the surface, to read the
// frame figures against on a busy machine.
void bm_BareCopyBaseline(benchmark::State& state) {
    EditorSession session;
    setUpCapture(session, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        std::memcpy(session.surface.bits(), session.history.rawCapture.constBits(), size_t(session.surface.sizeInBytes()));
        benchmark::DoNotOptimize(session.surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_BareCopyBaseline)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}  // namespace
