#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QPainter>
#include <fstream>
#include <string>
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

size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

void reportKept(benchmark::State& state, const History& history, size_t residentBefore) {
    const double steps = double(history.stepCount() > 1 ? history.stepCount() - 1 : 1);
    state.counters["kept_bytes_per_step"] = double(history.storedBytes()) / steps;
    state.counters["rss_growth_MiB"] = (double(residentBytes()) - double(residentBefore)) / (1024.0 * 1024.0);
}

// What the editor does on a commit: copy the current step, draw, push.
void bm_Commit(benchmark::State& state) {
    ensureApplication();
    const Edit edit = Edit(state.range(0));
    History history;
    history.push(capture());
    const size_t before = residentBytes();
    int64_t n = 0;
    for (auto _ : state) {
        QImage step = history.currentCopy();
        draw(step, edit, n++);
        history.push(step);
    }
    reportKept(state, history, before);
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
    const size_t before = residentBytes();
    bool second = true;
    for (auto _ : state) {
        history.push(second ? b : a);
        second = !second;
    }
    reportKept(state, history, before);
}
BENCHMARK(bm_Push)->ArgName("full_screen")->Arg(SmallLine)->Arg(FullScreen)->Unit(benchmark::kMillisecond);

// Undo and redo over a full history of such edits.
void bm_UndoRedo(benchmark::State& state) {
    ensureApplication();
    const Edit edit = Edit(state.range(0));
    History history;
    history.push(capture());
    const size_t before = residentBytes();
    for (int i = 0; i < History::maxSteps - 1; ++i) {
        QImage step = history.currentCopy();
        draw(step, edit, i);
        history.push(step);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.back().constBits());
        benchmark::DoNotOptimize(history.forward().constBits());
    }
    reportKept(state, history, before);
}
BENCHMARK(bm_UndoRedo)->ArgName("full_screen")->Arg(SmallLine)->Arg(FullScreen)->Unit(benchmark::kMillisecond);

}  // namespace
