#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <cstring>
#include "editor/EditorModel.h"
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

QImage makeCapture(int w, int h) {
    ensureApplication();
    QImage capture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(capture.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return capture;
}

// Frames composed alone: the raw capture, dimmed as frames copy it, the
// current step as a picture of its own, a selection 100 pixels in from each
// edge and the pointer inside it.
struct Frames {
    QImage capture;
    QImage step;
    FrameComposer composer;
    PixelPoint selStart, selEnd, pointer;

    Frames(int w, int h)
        : capture(makeCapture(w, h)), step(capture.copy()), selStart{100, 100}, selEnd{w - 100, h - 100},
          pointer{w - 150, h - 120} {
        composer.surface() = QImage(w, h, QImage::Format_RGB32);
        // Whole frames: the same frame again would otherwise cost nothing.
        composer.damage().setEnabled(false);
    }
};

// An edit of a capture of the given size with that selection dragged, the
// pointer still at its second corner and the left button standing held.
void openEdit(EditorModel& model, int w, int h) {
    model.captureBuffer() = makeCapture(w, h);
    model.startEdit(QRect(0, 0, w, h));
    // Whole frames: the same frame again would otherwise cost nothing.
    model.setDamageTracking(false);
    model.pressAt(Qt::LeftButton, Qt::NoModifier, {100, 100});
    model.dragTo(Qt::LeftButton, Qt::NoModifier, {w - 100, h - 100});
    model.releaseAt(Qt::LeftButton, Qt::NoModifier, {w - 100, h - 100});
}

// follow: the second corner at the pointer, as while a selection is dragged.
void bm_PaintSelection(benchmark::State& state) {
    Frames f(int(state.range(0)), int(state.range(1)));
    const PixelPoint corner = state.range(2) != 0 ? f.pointer : f.selEnd;
    for (auto _ : state) {
        f.composer.paintSelection(f.capture, f.step, f.selStart, corner);
        benchmark::DoNotOptimize(f.composer.surface().constBits());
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
    EditorModel model;
    openEdit(model, int(state.range(0)), int(state.range(1)));
    model.restoreLastPickedTool(Tool::Arrow);
    model.dragTo(Qt::NoButton, Qt::NoModifier, {500, 500});
    for (auto _ : state) {
        model.composeFrame();
        benchmark::DoNotOptimize(model.surface().constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_Painter)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// One frame of a selection drag as the editor composes it: only what
// differs from the last frame, the pointer two pixels further on each time.
void bm_DragFrame(benchmark::State& state) {
    EditorModel model;
    openEdit(model, int(state.range(0)), int(state.range(1)));
    model.setDamageTracking(true);
    int step = 0;
    for (auto _ : state) {
        model.dragTo(Qt::LeftButton, Qt::NoModifier, {300 + (step % 400) * 2, 200 + (step % 400)});
        ++step;
        model.composeFrame();
        benchmark::DoNotOptimize(model.surface().constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_DragFrame)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void bm_GuideView(benchmark::State& state) {
    Frames f(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        f.composer.paintGuideView(f.capture, f.selStart, f.pointer);
        benchmark::DoNotOptimize(f.composer.surface().constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_GuideView)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The floor: one plain copy of the capture onto the surface, to read the
// frame figures against on a busy machine.
void bm_BareCopyBaseline(benchmark::State& state) {
    Frames f(int(state.range(0)), int(state.range(1)));
    QImage& surface = f.composer.surface();
    for (auto _ : state) {
        std::memcpy(surface.bits(), f.capture.constBits(), size_t(surface.sizeInBytes()));
        benchmark::DoNotOptimize(surface.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_BareCopyBaseline)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}  // namespace
