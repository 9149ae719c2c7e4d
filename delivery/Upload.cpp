#include "delivery/Upload.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace {

constexpr int base64LineLength = 76;
// A soft break follows the encoded character (or "=XX" escape) that brings
// the line to this length or beyond, whenever more of the same line follows.
// Base64 lines of 76 characters therefore become 70 characters plus "=",
// then the remaining 6; the longest possible encoded line is 69 + 3 + "=" =
// 73 characters, inside the 76 that RFC 2045 allows.
constexpr int qpLineLength = 70;

}  // namespace

QByteArray encodeBase64Lines(const QByteArray& bytes) {
    // Encoded in blocks of whole lines (a multiple of 3 bytes, so the result
    // equals encoding everything at once) to skip a second full-size buffer.
    constexpr qsizetype lineBytes = base64LineLength / 4 * 3;  // 57
    constexpr qsizetype blockBytes = lineBytes * 64;
    const qsizetype chars = (bytes.size() + 2) / 3 * 4;
    QByteArray out;
    out.resize(chars + 2 * (chars / base64LineLength));
    char* dst = out.data();
    for (qsizetype start = 0; start < bytes.size(); start += blockBytes) {
        const QByteArray block =
            QByteArray::fromRawData(bytes.constData() + start, std::min(blockBytes, bytes.size() - start))
                .toBase64();
        const char* src = block.constData();
        qsizetype left = block.size();
        while (left >= base64LineLength) {
            memcpy(dst, src, base64LineLength);
            dst += base64LineLength;
            src += base64LineLength;
            *dst++ = '\r';
            *dst++ = '\n';
            left -= base64LineLength;
        }
        memcpy(dst, src, left);  // only the last block has a short line
        dst += left;
    }
    Q_ASSERT(dst == out.data() + out.size());
    return out;
}

namespace {

// Appends the encoded value to out.
void appendQuotedPrintable(QByteArray& out, const QByteArray& value) {
    static const char hex[] = "0123456789ABCDEF";
    // Printable ASCII but "=" passes as it is; spaces and tabs are escaped
    // too, so no encoded line can end in white space.
    static const auto literal = [] {
        std::array<bool, 256> table{};
        for (int c = 33; c <= 126; ++c)
            table[c] = c != '=';
        return table;
    }();
    const char* in = value.constData();
    const qsizetype size = value.size();
    auto isLiteral = [&](qsizetype i) { return literal[static_cast<unsigned char>(in[i])]; };
    auto hardBreakAt = [&](qsizetype i) { return i + 1 < size && in[i] == '\r' && in[i + 1] == '\n'; };

    // Sized for base64 text (one soft break per 70 characters); grows when
    // other bytes need escapes. Runs of literal characters are copied whole:
    // a 10 MB picture gives a 14 MB text.
    const qsizetype start = out.size();
    out.resize(start + size + size / 35 + 256);
    char* dst = out.data() + start;
    int lineLength = 0;
    qsizetype i = 0;
    while (i < size) {
        // One pass writes at most a line's worth: 70 + an escape + a break.
        if (out.data() + out.size() - dst < 128) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
        }
        if (hardBreakAt(i)) {
            *dst++ = '\r';
            *dst++ = '\n';
            lineLength = 0;
            i += 2;
            continue;
        }
        // Here lineLength < 70: a full line has just been broken or ended.
        const qsizetype limit = std::min(size, i + (qpLineLength - lineLength));
        qsizetype run = i;
        while (run < limit && isLiteral(run))
            ++run;
        memcpy(dst, in + i, run - i);
        dst += run - i;
        lineLength += static_cast<int>(run - i);
        i = run;
        if (i < size && lineLength < qpLineLength && !hardBreakAt(i)) {
            const unsigned char c = static_cast<unsigned char>(in[i++]);
            *dst++ = '=';
            *dst++ = hex[c >> 4];
            *dst++ = hex[c & 15];
            lineLength += 3;
        }
        // The line has reached its length: break it, unless it ends here anyway.
        if (lineLength >= qpLineLength && i < size && !hardBreakAt(i)) {
            *dst++ = '=';
            *dst++ = '\r';
            *dst++ = '\n';
            lineLength = 0;
        }
    }
    out.truncate(dst - out.data());
}

}  // namespace

QByteArray encodeQuotedPrintable(const QByteArray& value) {
    QByteArray out;
    appendQuotedPrintable(out, value);
    return out;
}

QByteArray makeBoundary(const QByteArray& body) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        QByteArray boundary = "----ClipvaneBoundary";
        for (int i = 0; i < 24; ++i)
            boundary.append(alphabet[QRandomGenerator::system()->bounded(62)]);
        if (!body.contains(boundary))
            return boundary;
    }
}

namespace {

void appendPart(QByteArray& body, const QByteArray& boundary, const char* name,
                const QByteArray& value) {
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n");
    body.append("Content-Type: text/plain\r\n");
    body.append("Content-Transfer-Encoding: quoted-printable\r\n");
    body.append("\r\n");
    appendQuotedPrintable(body, value);
    body.append("\r\n");
}

// Three delimiters are the body's own; any other occurrence of the boundary
// would cut a value short.
bool boundaryOnlyDelimits(const QByteArray& body, const QByteArray& boundary) {
    return body.count(boundary) == 3;
}

}  // namespace

QByteArray buildUploadBody(const QByteArray& base64Text, const QByteArray& boundary) {
    QByteArray body;
    // The encoded text is at most about 3 % longer than the base64 text.
    body.reserve(base64Text.size() + base64Text.size() / 32 + 4 * boundary.size() + 512);
    appendPart(body, boundary, "image", base64Text);
    appendPart(body, boundary, "type", "base64");
    body.append("--").append(boundary).append("--\r\n");
    return body;
}

UploadBody buildUploadBody(const QByteArray& base64Text) {
    UploadBody body;
    // Built straight into the body, then checked: a 14 MB text is not worth
    // encoding twice for a collision that base64 text cannot produce.
    do {
        body.boundary = makeBoundary(QByteArray());
        body.data = buildUploadBody(base64Text, body.boundary);
    } while (!boundaryOnlyDelimits(body.data, body.boundary));
    return body;
}

// ---------------------------------------------------------------------------
// Reading the reply

namespace {

enum class ReplyRead { Ok, TooLarge, TooDeep, Unreadable };

// A first pass over the reply that builds nothing and stops at the first
// container nested deeper than maxReplyDepth. The document tree and its
// printing recurse once per level, so a hostile reply must be refused
// before any tree exists.
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool tooDeep = false;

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
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

private:
    bool enter() {
        tooDeep = ++depth > maxReplyDepth;
        return !tooDeep;
    }
    bool leave() {
        --depth;
        return true;
    }
    int depth = 0;
};

// With repairUtf8, stray bytes that are not UTF-8 become U+FFFD instead of
// making the whole reply unreadable: good enough for an error text that is
// only shown, never for a link, which must be exactly what the host sent.
ReplyRead readReply(const QByteArray& body, nlohmann::json& reply, bool repairUtf8 = false) {
    if (body.size() > maxReplyBytes)
        return ReplyRead::TooLarge;
    const QByteArray utf8 = repairUtf8 ? QString::fromUtf8(body).toUtf8() : body;
    DepthCheck check;
    if (!nlohmann::json::sax_parse(utf8.constBegin(), utf8.constEnd(), &check))
        return check.tooDeep ? ReplyRead::TooDeep : ReplyRead::Unreadable;
    reply = nlohmann::json::parse(utf8.constBegin(), utf8.constEnd(), nullptr,
                                  /*allow_exceptions=*/false);
    return reply.is_discarded() ? ReplyRead::Unreadable : ReplyRead::Ok;
}

// Characters that have no business in an address the user is shown and
// pastes: C0 and C1 controls (NUL, CR and LF among them), DEL, and the
// bidirectional marks, embeddings, overrides and isolates that can make an
// address read differently from where it leads.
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

// The link of a read reply; empty when there is no usable one. Only a
// string can be a link: anything else would have to be printed back into
// text, and a printed number or object is no address anyway.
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
    texts.removeAll(QString());
    return texts.join(QStringLiteral("; "));
}

}  // namespace

QString replyLink(const QByteArray& body) {
    nlohmann::json reply;
    return readReply(body, reply) == ReplyRead::Ok ? linkOf(reply) : QString();
}

QString serviceErrorText(const QByteArray& replyBody) {
    nlohmann::json reply;
    return readReply(replyBody, reply, /*repairUtf8=*/true) == ReplyRead::Ok ? errorTextOf(reply)
                                                                              : QString();
}

// ---------------------------------------------------------------------------
// Limits

UploadLimits UploadLimits::fromEnvironment() {
    UploadLimits limits;
    const QByteArray value = qgetenv("CLIPVANE_UPLOAD_LIMITS");
    const QList<QByteArray> fields = value.split(',');
    if (fields.size() != 3)
        return limits;
    int* const targets[] = {&limits.connectMs, &limits.lowSpeedSeconds, &limits.totalMs};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int number = fields[i].trimmed().toInt(&ok);
        if (ok && number > 0)
            *targets[i] = number;
    }
    return limits;
}

void initUploadLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---------------------------------------------------------------------------
// Where a redirect may lead

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlFree>;

// An absolute address taken apart by libcurl, the parser that would also
// connect to it, so the two cannot disagree about the host; null when it
// does not parse.
ParsedUrl parseUrl(const char* address) {
    ParsedUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK)
        return nullptr;
    return url;
}

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return {};
    std::string value(text);
    curl_free(text);
    return value;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// Empty when a part is missing, which matches nothing.
Origin originOf(CURLU* url) {
    Origin origin{lowerCase(urlPart(url, CURLUPART_SCHEME)), lowerCase(urlPart(url, CURLUPART_HOST)),
                  urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (origin.scheme.empty() || origin.host.empty() || origin.port.empty())
        return {};
    return origin;
}

bool sameOrigin(CURLU* a, CURLU* b) {
    const Origin origin = originOf(a);
    return !origin.host.empty() && origin == originOf(b);
}

// The address a redirect from the configured one may be followed to:
// target without user name, password or fragment (the request carries its
// own authorisation), or empty when it leads anywhere else.
std::string followableAddress(const std::string& configured, const char* target) {
    const ParsedUrl from = parseUrl(configured.c_str());
    const ParsedUrl to = parseUrl(target);
    if (!from || !to || !sameOrigin(from.get(), to.get()))
        return {};
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT})
        curl_url_set(to.get(), part, nullptr, 0);
    return urlPart(to.get(), CURLUPART_URL);
}

}  // namespace

bool isSameOrigin(const std::string& address, const std::string& other) {
    const ParsedUrl a = parseUrl(address.c_str());
    const ParsedUrl b = parseUrl(other.c_str());
    return a && b && sameOrigin(a.get(), b.get());
}

// ---------------------------------------------------------------------------
// One attempt

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int attempts = 3;
constexpr milliseconds attemptPause(100);
// How often a running attempt or a pause looks at the cancel flag. The flag
// is all the caller hands over (nothing to wake a wait with), and libcurl's
// own progress callback may stay silent for a second on an idle connection,
// so the transfer runs through curl_multi_poll in slices this long.
constexpr int cancelCheckMs = 50;
// Keeps a redirect loop finite.
constexpr int maxRedirects = 15;
// Longer redirect addresses are cut in the warning.
constexpr qsizetype maxShownAddress = 200;
// Longer service texts are cut: they end up in a message box.
constexpr qsizetype maxServiceText = 300;

const char* const systemCaPath = "/etc/ssl/certs";

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

bool isHttpsUrl(const std::string& url) {
    static const char scheme[] = "https://";
    if (url.size() <= sizeof(scheme) - 1)
        return false;
    for (size_t i = 0; i < sizeof(scheme) - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

struct Attempt {
    CURLcode code = CURLE_OK;
    long status = 0;            // final HTTP status, 0 when none arrived
    long osError = 0;           // errno of a failed connect
    QByteArray body;            // the final response's body
    qint64 retryAfterSeconds = -1;  // the final response's Retry-After, -1 when none
    bool tooLarge = false;      // the body passed maxReplyBytes and was not read on
    // Some of the picture went out on the last request (or the host took it
    // and pointed elsewhere for the result): the host may hold it whatever
    // happened next.
    bool pictureSent = false;
    bool wholePictureSent = false;
    // A redirect that leads off the configured address, not followed.
    QByteArray redirectedTo;
};

// Seconds to wait from a Retry-After value: a number of seconds or an HTTP
// date; -1 when it is neither.
qint64 retryAfterSeconds(const QByteArray& value) {
    if (value.isEmpty())
        return -1;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        bool ok = false;
        const qint64 seconds = value.toLongLong(&ok);
        return ok ? seconds : std::numeric_limits<qint64>::max() / 2;  // beyond any bound
    }
    const time_t when = curl_getdate(value.constData(), nullptr);
    if (when == -1)
        return -1;
    return std::max<qint64>(0, static_cast<qint64>(when) - static_cast<qint64>(std::time(nullptr)));
}

// One libcurl handle reused across the attempts of one delivery, so
// cookies set by one attempt go with the next.
class UploadClient {
public:
    explicit UploadClient(const UploadConfig& settings) : config(settings) {
        initUploadLibrary();
        handle = curl_easy_init();
        multi = curl_multi_init();
        if (handle)
            curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory
    }
    ~UploadClient() {
        if (handle)
            curl_easy_cleanup(handle);
        if (multi)
            curl_multi_cleanup(multi);
    }
    UploadClient(const UploadClient&) = delete;
    UploadClient& operator=(const UploadClient&) = delete;

    Attempt post(const UploadBody& body, long timeoutMs, const std::atomic<bool>* cancel);

    // Waits until the time point until; false when cancelled first.
    bool pause(Clock::time_point until, const std::atomic<bool>* cancel) {
        for (;;) {
            if (isCancelled(cancel))
                return false;
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return true;
            const int slice = static_cast<int>(std::min<long long>(left, cancelCheckMs));
            if (!multi || curl_multi_poll(multi, nullptr, 0, slice, nullptr) != CURLM_OK)
                return true;  // no way to wait: go on at once rather than spin
        }
    }

private:
    CURLcode run(const std::atomic<bool>* cancel);

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<UploadClient*>(user);
        const size_t bytes = size * count;
        if (self->current.body.size() + static_cast<qsizetype>(bytes) > maxReplyBytes) {
            self->current.tooLarge = true;
            return 0;  // ends the attempt with a write error
        }
        self->current.body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }

    // Every response of a redirect chain starts with its status line; only
    // the last response's body and headers are the reply.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<UploadClient*>(user);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            self->current.body.clear();
            self->current.retryAfterSeconds = -1;
        } else {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "retry-after")
                self->current.retryAfterSeconds = retryAfterSeconds(line.mid(colon + 1).trimmed());
        }
        return size * count;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return isCancelled(static_cast<const std::atomic<bool>*>(user)) ? 1 : 0;
    }

    const UploadConfig& config;
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    Attempt current;
};

Attempt UploadClient::post(const UploadBody& body, long timeoutMs, const std::atomic<bool>* cancel) {
    current = Attempt();
    CURL* h = handle;
    if (!h || !multi) {
        current.code = CURLE_FAILED_INIT;
        return current;
    }

    const std::string authorization = "Authorization: Client-ID " + config.clientId;
    const std::string contentType =
        "Content-Type: multipart/form-data; boundary=" + body.boundary.toStdString();
    curl_slist* headers = nullptr;
    for (const char* line : {authorization.c_str(),
                             "User-Agent: Mozilla/3.0 (compatible; Imgur client)",
                             "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                             "Cache-control: no-cache",
                             "Connection: close",
                             contentType.c_str(),
                             "Expect:"})
        headers = curl_slist_append(headers, line);

    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed below, where their target can be checked
    // before anything is sent to it; libcurl would take any https host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0l);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // TLS 1.2 at the least, and whatever newer the host and library share.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_DEFAULT));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1l);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2l);
    if (!config.caFile.empty()) {
        // The extra bundle is added to the system's trust, not put in its place.
        curl_easy_setopt(h, CURLOPT_CAINFO, config.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, systemCaPath);
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1l);  // worker threads must not get SIGALRM
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(config.limits.connectMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(config.limits.lowSpeedBytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(config.limits.lowSpeedSeconds));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0l);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);

    const Clock::time_point end = Clock::now() + milliseconds(timeoutMs);
    std::string url = config.url;
    bool fetchResult = false;  // after a 303: the host has the picture
    for (int redirects = 0;; ++redirects) {
        current = Attempt();
        const long left =
            static_cast<long>(std::chrono::duration_cast<milliseconds>(end - Clock::now()).count());
        if (left <= 0) {
            current.code = CURLE_OPERATION_TIMEDOUT;
            current.pictureSent = current.wholePictureSent = fetchResult;
            break;
        }
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        if (fetchResult) {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1l);
        } else {
            curl_easy_setopt(h, CURLOPT_POST, 1l);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data.constData());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.data.size()));
        }
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left);

        current.code = run(cancel);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &current.status);
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &current.osError);
        // Body bytes libcurl handed to the connection on this request; none
        // while connecting or in the TLS handshake.
        curl_off_t sent = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
        current.pictureSent = fetchResult || sent > 0;
        current.wholePictureSent = fetchResult || sent >= curl_off_t(body.data.size());
        if (current.code != CURLE_OK || current.status < 300 || current.status > 399)
            break;
        char* target = nullptr;  // resolved against the request's address
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target)
            break;  // no Location: the reply is read as it is
        const std::string next = followableAddress(config.url, target);
        if (next.empty()) {
            current.redirectedTo = QByteArray(target);
            break;
        }
        if (redirects == maxRedirects) {
            current.code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        url = next;
        // 301 and 302 keep the POST, as 307 and 308 do: a moved endpoint
        // must still receive the upload, not an empty GET. A 303 names
        // where the result is to be fetched.
        fetchResult = fetchResult || current.status == 303;
    }

    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
    return current;
}

CURLcode UploadClient::run(const std::atomic<bool>* cancel) {
    if (curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        if (isCancelled(cancel)) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, cancelCheckMs, nullptr) != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(multi, handle);  // also drops an unfinished transfer
    return result;
}

// ---------------------------------------------------------------------------
// Plain texts

// The service's text cut to a readable length, with no line breaks or
// hidden characters of its own.
QString shownServiceText(const QByteArray& body) {
    QString text = serviceErrorText(body);
    for (QChar& c : text)
        if (isHiddenCharacter(c.unicode()))
            c = QLatin1Char(' ');
    text = text.simplified();
    if (text.size() > maxServiceText)
        text = text.left(maxServiceText) + QChar(0x2026);
    return text;
}

// start, then " (HTTP 403: service text)." with whatever of the status and
// service there is.
QString sentence(const QString& start, long status, const QString& service = {}) {
    QStringList details;
    if (status > 0)
        details << QStringLiteral("HTTP %1").arg(status);
    if (!service.isEmpty())
        details << service;
    if (details.isEmpty())
        return start + QLatin1Char('.');
    return start + QStringLiteral(" (") + details.join(QStringLiteral(": ")) + QStringLiteral(").");
}

QString cancelledText() {
    return QStringLiteral("The upload was cancelled.");
}

QString notHttpsText(const std::string& url) {
    return QStringLiteral("The upload address \"%1\" is not an https:// address, so nothing was sent.")
        .arg(QString::fromStdString(url));
}

QString timedOutText(long status) {
    return sentence(QStringLiteral("The image host did not answer in time"), status);
}

QString transportText(const Attempt& attempt) {
    const long status = attempt.status;
    switch (attempt.code) {
    case CURLE_COULDNT_CONNECT:
        if (attempt.osError == ECONNREFUSED)
            return QStringLiteral("The image host could not be reached (connection refused).");
        if (attempt.osError == ENETUNREACH || attempt.osError == EHOSTUNREACH)
            return QStringLiteral("The image host could not be reached (no route to it). "
                                  "Is the computer online?");
        return QStringLiteral("The image host could not be reached.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The image host's name could not be found. Is the computer online?");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("The proxy's name could not be found. Is the computer online?");
    case CURLE_OPERATION_TIMEDOUT:
        return timedOutText(status);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return QStringLiteral("The image host's certificate could not be verified.");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("The certificate file named as ca_file could not be read.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("A secure connection to the image host could not be made.");
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The address itself is checked before any attempt, so only a
        // redirect can lead elsewhere than https.
        return sentence(QStringLiteral("The image host redirected the upload to an address that is not secure"),
                        status);
    case CURLE_TOO_MANY_REDIRECTS:
        return sentence(QStringLiteral("The image host redirected the upload too many times"), status);
    case CURLE_GOT_NOTHING:
        return QStringLiteral("The image host closed the connection without answering.");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return sentence(QStringLiteral("The connection to the image host broke off"), status);
    case CURLE_WRITE_ERROR:
        if (attempt.tooLarge)
            return sentence(QStringLiteral("The image host's reply was too large to read"), status);
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return sentence(QStringLiteral("The image host's answer could not be understood"), status);
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("The upload address is not a valid address, so nothing was sent.");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("There was not enough memory for the upload.");
    case CURLE_ABORTED_BY_CALLBACK:
        return cancelledText();
    default:
        break;
    }
    if (status > 0)
        return QStringLiteral("The upload failed (network error %1, HTTP %2).").arg(int(attempt.code)).arg(status);
    return QStringLiteral("The upload failed (network error %1).").arg(int(attempt.code));
}

// A redirect's target as the warning shows it: printable ASCII, anything
// else escaped, long ones cut.
QString shownAddress(const QByteArray& address) {
    static const char hex[] = "0123456789ABCDEF";
    QString shown;
    for (const char byte : address) {
        if (shown.size() >= maxShownAddress)
            return shown + QChar(0x2026);
        const auto c = static_cast<unsigned char>(byte);
        if (c > 0x20 && c < 0x7F) {
            shown += QLatin1Char(byte);
        } else {
            shown += QLatin1Char('%');
            shown += QLatin1Char(hex[c >> 4]);
            shown += QLatin1Char(hex[c & 15]);
        }
    }
    return shown;
}

QString redirectText(const Attempt& attempt) {
    if (!isHttpsUrl(attempt.redirectedTo.toStdString()))
        return sentence(QStringLiteral("The image host redirected the upload to an address that is not secure"),
                        attempt.status);
    return QStringLiteral("The image host redirected the upload to another address (%1), which Clipvane does "
                          "not follow.")
        .arg(shownAddress(attempt.redirectedTo));
}

// Failures the host caused on purpose, with an answer that another attempt
// may change: they are tried again like a refusal, even though the picture
// went out.
bool isAnswer(const Attempt& attempt) {
    return attempt.code == CURLE_TOO_MANY_REDIRECTS || attempt.tooLarge;
}

// The picture went out, then the connection failed: the host may have it.
QString mayHaveArrivedText(const Attempt& attempt) {
    const auto maybe = [&](const QString& start) {
        QString text = start;
        if (attempt.status > 0)
            text += QStringLiteral(" (HTTP %1)").arg(attempt.status);
        return text + QStringLiteral("; it may have been uploaded anyway.");
    };
    switch (attempt.code) {
    case CURLE_OPERATION_TIMEDOUT:
        return maybe(attempt.wholePictureSent
                         ? QStringLiteral("The image host did not answer in time after receiving the picture")
                         : QStringLiteral("The upload stalled part of the way through the picture"));
    case CURLE_GOT_NOTHING:
        return maybe(QStringLiteral("The image host closed the connection without answering after it received "
                                    "the picture"));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return maybe(attempt.wholePictureSent
                         ? QStringLiteral("The connection to the image host broke off after it received the picture")
                         : QStringLiteral("The connection to the image host broke off while the picture was being "
                                          "sent"));
    default:
        return transportText(attempt) + QStringLiteral(" It may have been uploaded anyway.");
    }
}

QString waitText(qint64 seconds, long status, const QString& service) {
    QString start = QStringLiteral("The image host is busy and asked to wait");
    if (seconds >= 120)
        start += QStringLiteral(" %1 minutes").arg((seconds + 59) / 60);
    else if (seconds > 1)
        start += QStringLiteral(" %1 seconds").arg(seconds);
    else if (seconds >= 0)
        start += QStringLiteral(" a second");
    return sentence(start + QStringLiteral(" before the next upload"), status, service);
}

QString refusedText(long status, const QString& service) {
    return sentence(status >= 500 ? QStringLiteral("The image host could not take the upload")
                                  : QStringLiteral("The image host refused the upload"),
                    status, service);
}

QString missingClientIdText() {
    return QStringLiteral("No client_id is set: add your image host client id as client_id in the "
                          "[Pictures] section of clipvane.ini.");
}

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

// ---------------------------------------------------------------------------

UploadOutcome uploadRegion(const QByteArray& jpeg, const UploadConfig& config,
                            const std::atomic<bool>* cancel) {
    UploadOutcome outcome;
    if (jpeg.isEmpty())
        return outcome;  // Nothing
    outcome.kind = UploadResult::Failed;
    const auto fail = [&](const QString& text) {
        outcome.text = text;
        // The usual reason a default set-up fails; say how to fix it.
        if (isBlank(config.clientId))
            outcome.text += QLatin1Char('\n') + missingClientIdText();
        return outcome;
    };
    const auto cancelled = [&] {
        outcome.text = cancelledText();
        return outcome;
    };
    if (!isHttpsUrl(config.url))
        return fail(notHttpsText(config.url));  // no attempt could go anywhere else
    if (isCancelled(cancel))
        return cancelled();

    const Clock::time_point deadline = Clock::now() + milliseconds(std::max(0, config.limits.totalMs));
    const UploadBody body = buildUploadBody(encodeBase64Lines(jpeg));
    UploadClient client(config);
    QString text = timedOutText(0);
    milliseconds pause = attemptPause;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            if (Clock::now() + pause >= deadline)
                break;
            if (!client.pause(Clock::now() + pause, cancel))
                return cancelled();
        }
        pause = attemptPause;
        const long left = static_cast<long>(
            std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;

        const Attempt reply = client.post(body, left, cancel);
        outcome.status = reply.status;
        if (reply.code == CURLE_ABORTED_BY_CALLBACK || isCancelled(cancel))
            return cancelled();
        if (reply.code != CURLE_OK) {
            text = transportText(reply);
            // A host that took the upload but answers with more than can be
            // read has the picture already: asking again only leaves copies.
            if (reply.tooLarge && reply.status >= 200 && reply.status < 300)
                return fail(text);
            // So may a host that went silent or hung up once the picture was
            // on its way, and an anonymous upload is public: one copy too
            // many cannot be taken back, a saved picture can be sent again.
            if (reply.pictureSent && !isAnswer(reply))
                return fail(mayHaveArrivedText(reply));
            continue;
        }
        if (!reply.redirectedTo.isEmpty()) {
            text = redirectText(reply);
            continue;
        }
        if (reply.status == 429) {
            // Asking again sooner than the host allows only prolongs the
            // wait; with no time given, or more than is left, stop here.
            text = waitText(reply.retryAfterSeconds, reply.status, shownServiceText(reply.body));
            if (reply.retryAfterSeconds < 0)
                break;
            const milliseconds wait = std::max<milliseconds>(
                attemptPause, milliseconds(std::min<qint64>(reply.retryAfterSeconds, 1000000) * 1000));
            if (Clock::now() + wait >= deadline)
                break;
            pause = wait;
            continue;
        }
        if (reply.status >= 400) {
            text = refusedText(reply.status, shownServiceText(reply.body));
            continue;
        }
        nlohmann::json read;
        switch (readReply(reply.body, read)) {
        case ReplyRead::Unreadable:
            // Likely a proxy's or gateway's page in the host's place; another
            // attempt may reach the host itself.
            text = sentence(QStringLiteral("The image host's reply could not be read"), reply.status);
            continue;
        case ReplyRead::Ok:
            if (const QString link = linkOf(read); !link.isEmpty()) {
                outcome.kind = UploadResult::Link;
                outcome.text = link;
                return outcome;
            }
            return fail(sentence(QStringLiteral("The image host sent no link in the reply"), reply.status,
                                 shownServiceText(reply.body)));
        case ReplyRead::TooDeep:
        case ReplyRead::TooLarge:
            break;
        }
        // The host took the upload but sent nothing usable back; uploading
        // again would only leave more copies there.
        return fail(sentence(QStringLiteral("The image host sent no link in the reply"), reply.status));
    }
    return fail(text);
}
