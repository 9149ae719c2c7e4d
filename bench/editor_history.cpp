#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QPainter>
#include "editor/History.h"

// The undo history at 3840x2160: what a commit, a bare push and an undo with
// redo cost for a 200-pixel line and for an edit of every pixel, and what
// each step keeps.
namespace {

constexpr int captureW = 3840;
constexpr int captureH = 2160;

enum Edit { SmallLine, FullScreen };

void ensureApplication() {
    static int argc = 1;
    static char name[] = "editor_history_bench";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
    }
}

QImage capture() {
    QImage image(captureW, captureH, QImage::Format_RGB32);
    for (int y = 0; y < captureH; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < captureW; ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return image;
}

// Edit number N, so that consecutive ones differ.
void draw(QImage& image, Edit edit, int64_t n) {
    QPainter p(&image);
    const QColor color(int(n * 37 & 0xFF), int(n * 91 & 0xFF), 200);
    if (edit == SmallLine) {
        const int y = 200 + int(n % 80) * 20;
        p.setPen(QPen(color, 3));
        p.drawLine(1000, y, 1200, y + 40);
    } else {
        p.fillRect(image.rect(), color);
    }
}

// What each step but the current one keeps, on average. The resident size
// is left to bench/memory.py: the runs Google Benchmark repeats blur it.
void reportKept(benchmark::State& state, const History& history) {
    const double steps = double(history.stepCount() > 1 ? history.stepCount() - 1 : 1);
    state.counters["kept_bytes_per_step"] = double(history.storedBytes()) / steps;
}

// What the editor does on a commit: copy the current step, draw, push.
void bm_Commit(benchmark::State& state) {
    ensureApplication();
    const Edit edit = Edit(state.range(0));
    History history;
    history.push(capture());
    int64_t n = 0;
    for (auto _ : state) {
        QImage step = history.currentCopy();
        draw(step, edit, n++);
        history.push(step);
    }
    reportKept(state, history);
}
BENCHMARK(bm_Commit)->ArgName("full_screen")->Arg(SmallLine)->Arg(FullScreen)->Unit(benchmark::kMillisecond);

// The push alone: two prepared pictures pushed in turn.
void bm_Push(benchmark::State& state) {
    ensureApplication();
    const Edit edit = Edit(state.range(0));
    const QImage a = capture();
    QImage b = a.copy();
    draw(b, edit, 1);
    History history;
    history.push(a);
    bool second = true;
    for (auto _ : state) {
        history.push(second ? b : a);
        second = !second;
    }
    reportKept(state, history);
}
BENCHMARK(bm_Push)->ArgName("full_screen")->Arg(SmallLine)->Arg(FullScreen)->Unit(benchmark::kMillisecond);

// Undo and redo over a full history of such edits.
void bm_UndoRedo(benchmark::State& state) {
    ensureApplication();
    const Edit edit = Edit(state.range(0));
    History history;
    history.push(capture());
    for (int i = 0; i < History::maxSteps - 1; ++i) {
        QImage step = history.currentCopy();
        draw(step, edit, i);
        history.push(step);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.back().constBits());
        benchmark::DoNotOptimize(history.forward().constBits());
    }
    reportKept(state, history);
}
BENCHMARK(bm_UndoRedo)->ArgName("full_screen")->Arg(SmallLine)->Arg(FullScreen)->Unit(benchmark::kMillisecond);

}  // namespace
