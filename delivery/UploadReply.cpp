// Reading the host's reply: bounded in size and depth before anything is
// built from it, and only a usable address taken as the link.

#include "delivery/Upload.h"
#include "delivery/UploadReplyRead.h"

#include <QStringList>
#include <QUrl>

#include <string>

using namespace UploadDetail;

namespace {

// A first pass over the reply that builds nothing and stops at the first
// container nested deeper than maxReplyDepth. The document tree and its
// printing recurse once per level, so a hostile reply must be refused
// before any tree exists.
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Set by enter(); lets readReply tell a reply refused for depth (TooDeep) from one with a
    // syntax error (Unreadable), since both make sax_parse return false.
    bool tooDeep = false;

    // Scalars, keys and binary values are accepted and dropped: only nesting is counted, so this
    // pass holds no more than one counter.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // Stops the pass on a syntax error; tooDeep stays false, so readReply reports Unreadable.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

private:
    // With maxReplyDepth at 2, "[[[1]]]" reaches depth 3 at its third '[', sets tooDeep and
    // returns false, which ends the parse there.
    bool enter() {
        tooDeep = ++depth > maxReplyDepth;
        return !tooDeep;
    }
    // The parser calls an end only after its matching start, so depth never goes below zero.
    bool leave() {
        --depth;
        return true;
    }
    int depth = 0;
};

// Gathers every message the reply carries: data.error as a string or as an object's "message",
// then each entry of "errors". For {"errors":[{"detail":"a","message":"b"},"c"]} the result is "a;
// c".
QString errorTextOf(const nlohmann::json& reply) {
    if (!reply.is_object())
        return {};
    QStringList texts;
    auto data = reply.find("data");
    if (data != reply.end() && data->is_object()) {
        auto error = data->find("error");
        if (error != data->end()) {
            if (error->is_string())
                texts << QString::fromStdString(error->get<std::string>());
            else if (error->is_object()) {
                auto message = error->find("message");
                if (message != error->end() && message->is_string())
                    texts << QString::fromStdString(message->get<std::string>());
            }
        }
    }
    auto errors = reply.find("errors");
    if (errors != reply.end() && errors->is_array()) {
        for (const auto& item : *errors) {
            if (item.is_string()) {
                texts << QString::fromStdString(item.get<std::string>());
            } else if (item.is_object()) {
                // "detail" is tried before "message"; the first string found is the only one taken
                // from that entry.
                for (const char* key : {"detail", "message"}) {
                    auto text = item.find(key);
                    if (text != item.end() && text->is_string()) {
                        texts << QString::fromStdString(text->get<std::string>());
                        break;
                    }
                }
            }
        }
    }
    // Empty strings compare equal to QString(), so they go too and the join never yields "a; ; c".
    texts.removeAll(QString());
    return texts.join(QStringLiteral("; "));
}

}  // namespace

namespace UploadDetail {

// The size check comes before any parsing, so an oversized body costs nothing; the real tree is
// built only after the depth pass has let the body through.
ReplyRead readReply(const QByteArray& body, nlohmann::json& reply, bool repairUtf8, qsizetype maxBytes) {
    if (body.size() > maxBytes)
        return ReplyRead::TooLarge;
    // The round trip through QString replaces bytes that are not UTF-8 with U+FFFD.
    const QByteArray utf8 = repairUtf8 ? QString::fromUtf8(body).toUtf8() : body;
    DepthCheck check;
    if (!nlohmann::json::sax_parse(utf8.constBegin(), utf8.constEnd(), &check))
        return check.tooDeep ? ReplyRead::TooDeep : ReplyRead::Unreadable;
    // Parsed without exceptions: a failure yields a discarded value, mapped to Unreadable rather
    // than thrown.
    reply = nlohmann::json::parse(utf8.constBegin(), utf8.constEnd(), nullptr,
                                  /*allow_exceptions=*/false);
    return reply.is_discarded() ? ReplyRead::Unreadable : ReplyRead::Ok;
}

// Judged one UTF-16 unit at a time: surrogate halves fall in none of these ranges, so characters
// outside the Basic Multilingual Plane pass.
bool isHiddenCharacter(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isUsableLink(const QString& link) {
    if (link.isEmpty())
        return false;
    for (QChar c : link)
        if (isHiddenCharacter(c.unicode()))
            return false;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString deleteHashOf(const nlohmann::json& reply) {
    if (!reply.is_object())
        return {};
    auto data = reply.find("data");
    // A "data" that is missing or not an object sends the search to the top level instead.
    const nlohmann::json& holder = (data != reply.end() && data->is_object()) ? *data : reply;
    auto found = holder.find("deletehash");
    if (found == holder.end() || !found->is_string())
        return {};
    const QString hash = QString::fromStdString(found->get<std::string>());
    return isValidDeleteHash(hash) ? hash : QString();
}

QString linkOf(const nlohmann::json& reply) {
    if (!reply.is_object())
        return {};
    auto data = reply.find("data");
    const nlohmann::json& holder = (data != reply.end() && data->is_object()) ? *data : reply;
    auto found = holder.find("link");
    if (found == holder.end() || !found->is_string())
        return {};
    const QString link = QString::fromStdString(found->get<std::string>());
    return isUsableLink(link) ? link : QString();
}

}  // namespace UploadDetail

// One to maxDeleteHashLength characters, each an ASCII letter, digit, '-' or '_': "ab-9_" passes,
// "ab.9" fails.
bool isValidDeleteHash(const QString& text) {
    if (text.isEmpty() || text.size() > maxDeleteHashLength)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                             u == '-' || u == '_';
        if (!allowed)
            return false;
    }
    return true;
}

// Strict UTF-8 and the default size bound: any read other than Ok gives an empty link.
QString replyLink(const QByteArray& body) {
    nlohmann::json reply;
    return readReply(body, reply) == ReplyRead::Ok ? linkOf(reply) : QString();
}

// Repairs stray bytes so one bad byte does not lose the host's whole message.
QString serviceErrorText(const QByteArray& replyBody) {
    nlohmann::json reply;
    return readReply(replyBody, reply, /*repairUtf8=*/true) == ReplyRead::Ok ? errorTextOf(reply)
                                                                              : QString();
}
