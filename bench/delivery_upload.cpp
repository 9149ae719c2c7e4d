// Building the upload body of a 10 MB picture: base64 lines, quoted-printable
// and the multipart layout, as UploadRegion does before its first attempt.
#include "delivery/Upload.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

QByteArray RandomPicture(qsizetype Size) {
    QByteArray Bytes(Size, '\0');
    QRandomGenerator Random(42);
    Random.fillRange(reinterpret_cast<quint32*>(Bytes.data()), Size / 4);
    return Bytes;
}

void BM_UploadBody10MB(benchmark::State& State) {
    const QByteArray Jpeg = RandomPicture(10 * 1024 * 1024);
    for (auto _ : State) {
        TUploadBody Body = BuildUploadBody(EncodeBase64Lines(Jpeg));
        benchmark::DoNotOptimize(Body.Data.data());
    }
    State.SetBytesProcessed(State.iterations() * Jpeg.size());
}
BENCHMARK(BM_UploadBody10MB)->Unit(benchmark::kMillisecond);

void BM_Base64Lines10MB(benchmark::State& State) {
    const QByteArray Jpeg = RandomPicture(10 * 1024 * 1024);
    for (auto _ : State) {
        QByteArray Text = EncodeBase64Lines(Jpeg);
        benchmark::DoNotOptimize(Text.data());
    }
    State.SetBytesProcessed(State.iterations() * Jpeg.size());
}
BENCHMARK(BM_Base64Lines10MB)->Unit(benchmark::kMillisecond);

void BM_QuotedPrintable10MB(benchmark::State& State) {
    const QByteArray Text = EncodeBase64Lines(RandomPicture(10 * 1024 * 1024));
    for (auto _ : State) {
        QByteArray Out = EncodeQuotedPrintable(Text);
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetBytesProcessed(State.iterations() * Text.size());
}
BENCHMARK(BM_QuotedPrintable10MB)->Unit(benchmark::kMillisecond);
}  // namespace
