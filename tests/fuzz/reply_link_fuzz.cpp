// The image host's reply parser on arbitrary bodies: whatever comes back,
// a link it hands on is one the program may show, copy and open.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "delivery/Upload.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr qsizetype largestBody = 1024 * 1024;

// Characters that would hide or reorder what the pop-up and the clipboard
// show: the bidirectional marks, embeddings, overrides and isolates.
bool bidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void checkShowable(const QString& link) {
    for (char32_t c : link.toUcs4()) {
        FUZZ_CHECK(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F));
        FUZZ_CHECK(!bidiControl(c));
    }
    const QUrl url(link, QUrl::StrictMode);
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    FUZZ_CHECK(!url.host().isEmpty());
}

constexpr int deepestNesting = 64;

// A link comes out of a reply that is JSON: the string "data"."link" when
// "data" is an object, else the top-level string "link".
void checkFromBody(const QByteArray& body, const QString& link) {
    const auto reply = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr,
                                             /*allow_exceptions=*/false);
    FUZZ_CHECK(!reply.is_discarded());
    FUZZ_CHECK(reply.is_object());
    const auto data = reply.find("data");
    const nlohmann::json& holder = data != reply.end() && data->is_object() ? *data : reply;
    const auto value = holder.find("link");
    FUZZ_CHECK(value != holder.end() && value->is_string());
    FUZZ_CHECK(value->get<std::string>() == link.toStdString());
}

// The reply (an object, as checkFromBody has shown) with one more member
// that nests arrays levels deep inside it. The JSON reader takes a NUL byte
// for the end of the text, so whatever follows one is no part of the reply.
QByteArray withNestedMember(const QByteArray& body, int levels) {
    const qsizetype nul = body.indexOf('\0');
    const qsizetype close = body.lastIndexOf('}', nul < 0 ? -1 : nul);
    return body.left(close) + ",\"nested\":" + QByteArray(levels, '[') + QByteArray(levels, ']') +
           body.mid(close);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString link = replyLink(body);
    FUZZ_CHECK(replyLink(body) == link);
    if (link.isEmpty())
        return 0;
    checkShowable(link);
    checkFromBody(body, link);
    // Past the size or the nesting limit the same reply yields nothing,
    // however good its link; at the nesting limit it still yields the link.
    FUZZ_CHECK(replyLink(body + QByteArray(largestBody + 1 - body.size(), ' ')).isEmpty());
    FUZZ_CHECK(replyLink(withNestedMember(body, deepestNesting - 1)) == link);
    FUZZ_CHECK(replyLink(withNestedMember(body, deepestNesting)).isEmpty());
    return 0;
}
