// Building the upload body of a 10 MB picture: base64 lines, quoted-printable
// and the multipart layout, as UploadRegion does before its first attempt;
// and reading the largest replies the client accepts.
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

// A reply of exactly the size limit with its link in front, the rest padding
// in a string: the most a reply can cost to read.
void BM_ReplyLinkLargestReply(benchmark::State& State) {
    const QByteArray Head = R"({"data":{"link":"https://i.imgur.com/abc.jpg"},"pad":")";
    const QByteArray Reply = Head + QByteArray(MaxReplyBytes - Head.size() - 2, 'x') + "\"}";
    for (auto _ : State)
        benchmark::DoNotOptimize(ReplyLink(Reply));
    State.SetBytesProcessed(State.iterations() * Reply.size());
}
BENCHMARK(BM_ReplyLinkLargestReply)->Unit(benchmark::kMillisecond);

// A hostile reply just under the size limit, nested as deep as it can be:
// refused at the depth limit without reading on.
void BM_ReplyLinkDeepReply(benchmark::State& State) {
    const qsizetype Levels = (MaxReplyBytes - 32) / 2;
    const QByteArray Reply =
        R"({"data":{"link":)" + QByteArray(Levels, '[') + QByteArray(Levels, ']') + "}}";
    for (auto _ : State)
        benchmark::DoNotOptimize(ReplyLink(Reply));
    State.SetBytesProcessed(State.iterations() * Reply.size());
}
BENCHMARK(BM_ReplyLinkDeepReply)->Unit(benchmark::kMicrosecond);
}  // namespace
