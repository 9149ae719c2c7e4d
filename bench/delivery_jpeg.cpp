// encodeRegion on full-monitor captures, next to libjpeg-turbo's own cjpeg at
// quality 100 on the same pixels. cjpeg runs as a process reading a PPM; its
// figure is the CPU time the child used (user + system, from wait4), so the
// comparison holds on a busy machine: compare it with encodeRegion's "CPU"
// column. Its start-up and the PPM read are measured on their own as well, to
// be taken off:  cjpeg encode ~ Cjpeg - CjpegStartup - PpmRead.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include "delivery/Export.h"

extern char** environ;

namespace {

// Gradients, soft waves and sensor-like noise: about as hard to compress as a
// photograph on the screen, unlike a flat or purely random picture.
QImage photoLike(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t seed = 0x9E3779B9u;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int noise = static_cast<int>(seed & 15) - 8;
            const double wave = 40.0 * std::sin(x * 0.013) * std::cos(y * 0.021);
            auto clamp = [](double v) { return static_cast<int>(std::fmin(255.0, std::fmax(0.0, v))); };
            row[x] = qRgb(clamp(255.0 * x / w + wave + noise), clamp(200.0 * y / h - wave + noise),
                          clamp(128.0 + 60.0 * std::sin((x + y) * 0.004) + noise));
        }
    }
    return img;
}

const QImage& Capture(int w, int h) {
    static std::map<std::pair<int, int>, QImage> cache;
    auto& img = cache[{w, h}];
    if (img.isNull())
        img = photoLike(w, h);
    return img;
}

QString writePpm(const QImage& img, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(img.width()).arg(img.height()).toLatin1());
    QByteArray row(img.width() * 3, 0);
    for (int y = 0; y < img.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            row[x * 3] = static_cast<char>(qRed(p[x]));
            row[x * 3 + 1] = static_cast<char>(qGreen(p[x]));
            row[x * 3 + 2] = static_cast<char>(qBlue(p[x]));
        }
        f.write(row);
    }
    return path;
}

// Returns the child's CPU seconds, or a negative value when it failed.
double runCjpeg(const QByteArray& cjpeg, const QByteArray& ppm) {
    const char* argv[] = {cjpeg.constData(), "-quality", "100", "-outfile", "/dev/null", ppm.constData(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void bm_EncodeRegion(benchmark::State& state) {
    const QImage& img = Capture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const QRect sel = img.rect();
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray jpeg = encodeRegion(img, sel);
        bytes = static_cast<size_t>(jpeg.size());
        benchmark::DoNotOptimize(jpeg.constData());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(img.width()) * img.height() / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void bm_Cjpeg(benchmark::State& state) {
    const QByteArray cjpeg = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("cjpeg")));
    if (cjpeg.isEmpty()) {
        state.SkipWithError("cjpeg is not installed");
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const QByteArray ppm = QFile::encodeName(
        writePpm(w == 1 ? QImage(1, 1, QImage::Format_RGB32) : Capture(w, h),
                 QStringLiteral("/tmp/clipvane-bench-%1x%2.ppm").arg(w).arg(h)));
    for (auto _ : state) {
        const double cpu = runCjpeg(cjpeg, ppm);
        if (cpu < 0) {
            state.SkipWithError("cjpeg failed");
            break;
        }
        state.SetIterationTime(cpu);
    }
    QFile::remove(QFile::decodeName(ppm));
}

// What cjpeg spends reading its input: the PPM file read from the page cache
// through a small buffer, as cjpeg's stdio reads do.
void bm_PpmRead(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const QString path = writePpm(Capture(w, h), QStringLiteral("/tmp/clipvane-bench-read-%1x%2.ppm").arg(w).arg(h));
    for (auto _ : state) {
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!f) {
            state.SkipWithError("cannot read the PPM");
            break;
        }
        static char buffer[65536];
        while (std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer)
            benchmark::DoNotOptimize(buffer);
        std::fclose(f);
    }
    QFile::remove(path);
}

}  // namespace

BENCHMARK(bm_EncodeRegion)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(bm_Cjpeg)->Name("BM_CjpegStartup")->Args({1, 1})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(bm_Cjpeg)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(bm_PpmRead)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
