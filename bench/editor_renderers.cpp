// Shape previews and commits on a 4K surface. A preview runs once per frame
// after a full selection view, so a width-10 line or arrow (196 antialiased
// copies) has to stay well inside 16 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <cstring>

#include "editor/FrameComposer.h"
#include "editor/Rasterizer.h"
#include "editor/tools/StrokeOffsets.h"
#include "tests/unit/editor_tool_drive.h"

namespace {

constexpr int w = 3840, h = 2160;

// The selection view draws its size labels, which need fonts and so an
// application object.
void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "editor_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

QImage picture(uint32_t seed) {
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

EditorSession& state() {
    // Made once and kept: the state is a QObject, so it is set up in place.
    static EditorSession* session = [] {
        ensureApplication();
        auto* e = new EditorSession;
        const QImage step = picture(1);
        e->history.rawCapture = step;
        e->history.push(step);
        e->damage.setEnabled(false);  // whole frames, as the figures have always been
        e->surface = QImage(w, h, QImage::Format_RGB32);
        e->selStart = {200, 150};
        e->selEnd = {3600, 2000};
        e->setColor(0x2040F0);
        e->setWidth(10);
        return e;
    }();
    return *session;
}

// A drag from near one corner to near the other: the longest stroke the
// surface holds.
void Drag(EditorSession& session) {
    session.setWidth(10);
    session.lastPoint = {60, 40};
}

void bm_LinePreview(benchmark::State& st) {
    EditorSession& session = state();
    for (auto _ : st) {
        Drag(session);
        drawLine(session, w - 60, h - 40, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_LinePreview)->Unit(benchmark::kMillisecond);

void bm_ArrowPreview(benchmark::State& st) {
    EditorSession& session = state();
    for (auto _ : st) {
        Drag(session);
        drawArrow(session, w - 60, h - 40, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_ArrowPreview)->Unit(benchmark::kMillisecond);

// The frame a preview starts from, to tell its cost from the shape's.
void bm_SelectionViewOnly(benchmark::State& st) {
    EditorSession& session = state();
    for (auto _ : st) {
        paintSelection(session, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_SelectionViewOnly)->Unit(benchmark::kMillisecond);

// The 196 antialiased copies of a width-10 diagonal alone, each time on a
// fresh picture as in a frame (over its own earlier pixels most blends
// would find the line colour already there and cost nothing).
void bm_ThickAntialiasedStroke(benchmark::State& st) {
    EditorSession& session = state();
    const QImage fresh = session.history.rawCapture;
    QImage canvas = fresh.copy();
    const std::vector<QPoint> offsets = strokeOffsets(10);
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(canvas.bits(), fresh.constBits(), size_t(fresh.sizeInBytes()));
        st.ResumeTiming();
        for (const QPoint& o : offsets)
            antialiasedLine(canvas, 60 + o.x(), 40 + o.y(), w - 60 + o.x(), h - 40 + o.y(), 0x2040F0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_ThickAntialiasedStroke)->Unit(benchmark::kMillisecond);

// What every commit costs before it draws anything: a whole copy of the
// current step becoming a new one.
void bm_StepCopyAndPushOnly(benchmark::State& st) {
    EditorSession& session = state();
    for (auto _ : st) {
        QImage step = session.history.current().copy();
        session.history.push(step);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_StepCopyAndPushOnly)->Unit(benchmark::kMillisecond);

template <void (*Draw)(EditorSession&, int32_t, int32_t, bool)>
void bm_Commit(benchmark::State& st) {
    EditorSession& session = state();
    for (auto _ : st) {
        Drag(session);
        Draw(session, w - 60, h - 40, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(bm_Commit, drawLine)->Name("BM_CommitLine")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_Commit, drawArrow)->Name("BM_CommitArrow")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_Commit, drawRectangle)->Name("BM_CommitRectangle")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_Commit, drawEllipse)->Name("BM_CommitEllipse")->Unit(benchmark::kMillisecond);

void bm_CommitPencil(benchmark::State& st) {
    EditorSession& session = state();
    for (auto _ : st) {
        // A press gives the pencil its own copy of the current step.
        st.PauseTiming();
        session.pencilBuffer = session.history.current().copy();
        st.ResumeTiming();
        Drag(session);
        drawPencil(session, w - 60, h - 40, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_CommitPencil)->Unit(benchmark::kMillisecond);

void bm_CommitScissorsFrame(benchmark::State& st) {
    EditorSession& session = state();
    session.scissors.snapshot = session.history.current().copy();
    for (auto _ : st) {
        session.lastPoint = {60, 40};
        session.scissors.sourceRect = {100, 100, 1900, 1000};
        session.scissors.destRect = {1500, 900, 3300, 1800};
        session.scissors.startRect = session.scissors.destRect;
        drawScissors(session, w - 60, h - 40, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_CommitScissorsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
