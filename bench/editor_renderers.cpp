// Shape previews and commits on a 4K surface. A preview runs once per frame
// after a full selection view, so a width-10 line or arrow (196 antialiased
// copies) has to stay well inside 16 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <cstring>

#include "editor/Painting.h"
#include "editor/Rasterizer.h"
#include "editor/Renderers.h"

namespace {

constexpr int W = 3840, H = 2160;

// The selection view draws its size labels, which need fonts and so an
// application object.
void EnsureApplication() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "editor_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

QImage Picture(uint32_t seed) {
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return img;
}

TEditorState& State() {
    // Made once and kept: the state is a QObject, so it is set up in place.
    static TEditorState* E = [] {
        EnsureApplication();
        auto* e = new TEditorState;
        const QImage step = Picture(1);
        e->History.RawCapture = step;
        e->History.Dimmed = Picture(2);
        e->History.Push(step);
        e->Surface = QImage(W, H, QImage::Format_RGB32);
        e->SelStart = {200, 150};
        e->SelEnd = {3600, 2000};
        e->ToolColor = 0x2040F0;
        e->ToolWidth = 10;
        return e;
    }();
    return *E;
}

// A drag from near one corner to near the other: the longest stroke the
// surface holds.
void Drag(TEditorState& E) {
    E.ToolWidth = 10;
    E.LastPoint = {60, 40};
}

void BM_LinePreview(benchmark::State& st) {
    TEditorState& E = State();
    for (auto _ : st) {
        Drag(E);
        DrawLine(E, W - 60, H - 40, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LinePreview)->Unit(benchmark::kMillisecond);

void BM_ArrowPreview(benchmark::State& st) {
    TEditorState& E = State();
    for (auto _ : st) {
        Drag(E);
        DrawArrow(E, W - 60, H - 40, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ArrowPreview)->Unit(benchmark::kMillisecond);

// The frame a preview starts from, to tell its cost from the shape's.
void BM_SelectionViewOnly(benchmark::State& st) {
    TEditorState& E = State();
    for (auto _ : st) {
        PaintSelection(E, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SelectionViewOnly)->Unit(benchmark::kMillisecond);

// The 196 antialiased copies of a width-10 diagonal alone, each time on a
// fresh picture as in a frame (over its own earlier pixels most blends
// would find the line colour already there and cost nothing).
void BM_ThickAntialiasedStroke(benchmark::State& st) {
    TEditorState& E = State();
    const QImage fresh = E.History.Dimmed;
    QImage canvas = fresh.copy();
    const std::vector<QPoint> offsets = StrokeOffsets(10);
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(canvas.bits(), fresh.constBits(), size_t(fresh.sizeInBytes()));
        st.ResumeTiming();
        for (const QPoint& o : offsets)
            AntialiasedLine(canvas, 60 + o.x(), 40 + o.y(), W - 60 + o.x(), H - 40 + o.y(), 0x2040F0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThickAntialiasedStroke)->Unit(benchmark::kMillisecond);

// What every commit costs before it draws anything: a whole copy of the
// current step becoming a new one.
void BM_StepCopyAndPushOnly(benchmark::State& st) {
    TEditorState& E = State();
    for (auto _ : st) {
        QImage step = E.History.Current().copy();
        E.History.Push(step);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StepCopyAndPushOnly)->Unit(benchmark::kMillisecond);

template <void (*Draw)(TEditorState&, int32_t, int32_t, bool)>
void BM_Commit(benchmark::State& st) {
    TEditorState& E = State();
    for (auto _ : st) {
        Drag(E);
        Draw(E, W - 60, H - 40, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(BM_Commit, DrawLine)->Name("BM_CommitLine")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Commit, DrawArrow)->Name("BM_CommitArrow")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Commit, DrawRectangle)->Name("BM_CommitRectangle")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Commit, DrawEllipse)->Name("BM_CommitEllipse")->Unit(benchmark::kMillisecond);

void BM_CommitPencil(benchmark::State& st) {
    TEditorState& E = State();
    for (auto _ : st) {
        // A press gives the pencil its own copy of the current step.
        st.PauseTiming();
        E.PencilBuffer = E.History.Current().copy();
        st.ResumeTiming();
        Drag(E);
        DrawPencil(E, W - 60, H - 40, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CommitPencil)->Unit(benchmark::kMillisecond);

void BM_CommitScissorsFrame(benchmark::State& st) {
    TEditorState& E = State();
    E.Scissors.Snapshot = E.History.Current().copy();
    for (auto _ : st) {
        E.LastPoint = {60, 40};
        E.Scissors.SourceRect = {100, 100, 1900, 1000};
        E.Scissors.DestRect = {1500, 900, 3300, 1800};
        DrawScissorsFrame(E, W - 60, H - 40, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CommitScissorsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
