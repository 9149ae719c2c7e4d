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
#include "editor/tools/ArrowTool.h"
#include "editor/tools/EllipseTool.h"
#include "editor/tools/LineTool.h"
#include "editor/tools/PencilTool.h"
#include "editor/tools/RectangleTool.h"
#include "editor/tools/ScissorsTool.h"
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

// Made once and kept: a 4K picture takes a while to make.
ToolRig& state() {
    static ToolRig* rig = [] {
        ensureApplication();
        auto* r = new ToolRig;
        const QImage step = picture(1);
        r->history.rawCapture = step;
        r->history.push(step);
        r->frames.damage().setEnabled(false);  // whole frames, as the figures have always been
        r->surface() = QImage(w, h, QImage::Format_RGB32);
        r->selStart = {200, 150};
        r->selEnd = {3600, 2000};
        r->color = 0x2040F0;
        r->width = 10;
        return r;
    }();
    return *rig;
}

// A drag from near one corner to near the other: the longest stroke the
// surface holds.
void Drag(ToolRig& rig) {
    rig.width = 10;
    rig.lastPoint = {60, 40};
}

// One frame of a shape's drag as the editor makes it: the selection view
// the shape tools ask for, then the shape over it.
void previewFrame(ToolRig& rig, AnnotationTool& tool) {
    rig.composeSelection(rig.history.current());
    drawWith(tool, rig, {w - 60, h - 40}, false);
}

void bm_LinePreview(benchmark::State& st) {
    ToolRig& rig = state();
    LineTool line;
    for (auto _ : st) {
        Drag(rig);
        previewFrame(rig, line);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_LinePreview)->Unit(benchmark::kMillisecond);

void bm_ArrowPreview(benchmark::State& st) {
    ToolRig& rig = state();
    ArrowTool arrow;
    for (auto _ : st) {
        Drag(rig);
        previewFrame(rig, arrow);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_ArrowPreview)->Unit(benchmark::kMillisecond);

// The frame a preview starts from, to tell its cost from the shape's.
void bm_SelectionViewOnly(benchmark::State& st) {
    ToolRig& rig = state();
    for (auto _ : st) {
        rig.composeSelection(rig.history.current());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_SelectionViewOnly)->Unit(benchmark::kMillisecond);

// The 196 antialiased copies of a width-10 diagonal alone, each time on a
// fresh picture as in a frame (over its own earlier pixels most blends
// would find the line colour already there and cost nothing).
void bm_ThickAntialiasedStroke(benchmark::State& st) {
    ToolRig& rig = state();
    const QImage fresh = rig.history.rawCapture;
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
    ToolRig& rig = state();
    for (auto _ : st) {
        QImage step = rig.history.current().copy();
        rig.history.push(step);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_StepCopyAndPushOnly)->Unit(benchmark::kMillisecond);

template <class Shape>
void bm_Commit(benchmark::State& st) {
    ToolRig& rig = state();
    Shape shape;
    for (auto _ : st) {
        Drag(rig);
        drawWith(shape, rig, {w - 60, h - 40}, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(bm_Commit, LineTool)->Name("BM_CommitLine")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_Commit, ArrowTool)->Name("BM_CommitArrow")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_Commit, RectangleTool)->Name("BM_CommitRectangle")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(bm_Commit, EllipseTool)->Name("BM_CommitEllipse")->Unit(benchmark::kMillisecond);

void bm_CommitPencil(benchmark::State& st) {
    ToolRig& rig = state();
    PencilTool pencil;
    for (auto _ : st) {
        // A press gives the pencil its own copy of the current step.
        st.PauseTiming();
        pressTool(pencil, rig, {60, 40});
        st.ResumeTiming();
        Drag(rig);
        drawWith(pencil, rig, {w - 60, h - 40}, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_CommitPencil)->Unit(benchmark::kMillisecond);

// The release of a region's move: the region shown at its new place, the
// drag's frame drawn into the snapshot and the 1800 x 900 region copied
// there. A drag from the region's top-left corner to its bottom-right one
// marks the same region again, so every round moves the same.
void bm_CommitScissorsFrame(benchmark::State& st) {
    ToolRig& rig = state();
    ScissorsTool scissors;
    selectTool(scissors, rig);
    const PixelPoint corner{100, 100}, across{1900, 1000};
    pressTool(scissors, rig, corner);
    drawWith(scissors, rig, across, true);
    for (auto _ : st) {
        st.PauseTiming();
        pressTool(scissors, rig, corner);  // inside: a move
        st.ResumeTiming();
        drawWith(scissors, rig, across, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_CommitScissorsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
