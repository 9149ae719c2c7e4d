// Building the upload body of a 10 MB picture: base64 lines, quoted-printable
// and the multipart layout, as uploadRegion does before its first attempt;
// and reading the largest replies the client accepts.
#include "delivery/Upload.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

QByteArray randomPicture(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void bm_UploadBody10MB(benchmark::State& state) {
    const QByteArray jpeg = randomPicture(10 * 1024 * 1024);
    for (auto _ : state) {
        UploadBody body = buildUploadBody(encodeBase64Lines(jpeg));
        benchmark::DoNotOptimize(body.data.data());
    }
    state.SetBytesProcessed(state.iterations() * jpeg.size());
}
BENCHMARK(bm_UploadBody10MB)->Unit(benchmark::kMillisecond);

void bm_Base64Lines10MB(benchmark::State& state) {
    const QByteArray jpeg = randomPicture(10 * 1024 * 1024);
    for (auto _ : state) {
        QByteArray text = encodeBase64Lines(jpeg);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * jpeg.size());
}
BENCHMARK(bm_Base64Lines10MB)->Unit(benchmark::kMillisecond);

void bm_QuotedPrintable10MB(benchmark::State& state) {
    const QByteArray text = encodeBase64Lines(randomPicture(10 * 1024 * 1024));
    for (auto _ : state) {
        QByteArray Out = encodeQuotedPrintable(text);
        benchmark::DoNotOptimize(Out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(bm_QuotedPrintable10MB)->Unit(benchmark::kMillisecond);

// A reply of exactly the size limit with its link in front, the rest padding
// in a string: the most a reply can cost to read.
void bm_ReplyLinkLargestReply(benchmark::State& state) {
    const QByteArray head = R"({"data":{"link":"https://i.imgur.com/abc.jpg"},"pad":")";
    const QByteArray reply = head + QByteArray(maxReplyBytes - head.size() - 2, 'x') + "\"}";
    for (auto _ : state)
        benchmark::DoNotOptimize(replyLink(reply));
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(bm_ReplyLinkLargestReply)->Unit(benchmark::kMillisecond);

// A hostile reply just under the size limit, nested as deep as it can be:
// refused at the depth limit without reading on.
void bm_ReplyLinkDeepReply(benchmark::State& state) {
    const qsizetype levels = (maxReplyBytes - 32) / 2;
    const QByteArray reply =
        R"({"data":{"link":)" + QByteArray(levels, '[') + QByteArray(levels, ']') + "}}";
    for (auto _ : state)
        benchmark::DoNotOptimize(replyLink(reply));
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(bm_ReplyLinkDeepReply)->Unit(benchmark::kMicrosecond);
}  // namespace
