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
#include <mutex>

namespace {

constexpr int Base64LineLength = 76;
// A soft break follows the encoded character (or "=XX" escape) that brings
// the line to this length or beyond, whenever more of the same line follows.
// Base64 lines of 76 characters therefore become 70 characters plus "=",
// then the remaining 6; the longest possible encoded line is 69 + 3 + "=" =
// 73 characters, inside the 76 that RFC 2045 allows.
constexpr int QpLineLength = 70;

}  // namespace

QByteArray EncodeBase64Lines(const QByteArray& Bytes) {
    // Encoded in blocks of whole lines (a multiple of 3 bytes, so the result
    // equals encoding everything at once) to skip a second full-size buffer.
    constexpr qsizetype LineBytes = Base64LineLength / 4 * 3;  // 57
    constexpr qsizetype BlockBytes = LineBytes * 64;
    const qsizetype Chars = (Bytes.size() + 2) / 3 * 4;
    QByteArray Out;
    Out.resize(Chars + 2 * (Chars / Base64LineLength));
    char* Dst = Out.data();
    for (qsizetype Start = 0; Start < Bytes.size(); Start += BlockBytes) {
        const QByteArray Block =
            QByteArray::fromRawData(Bytes.constData() + Start, std::min(BlockBytes, Bytes.size() - Start))
                .toBase64();
        const char* Src = Block.constData();
        qsizetype Left = Block.size();
        while (Left >= Base64LineLength) {
            memcpy(Dst, Src, Base64LineLength);
            Dst += Base64LineLength;
            Src += Base64LineLength;
            *Dst++ = '\r';
            *Dst++ = '\n';
            Left -= Base64LineLength;
        }
        memcpy(Dst, Src, Left);  // only the last block has a short line
        Dst += Left;
    }
    Q_ASSERT(Dst == Out.data() + Out.size());
    return Out;
}

namespace {

// Appends the encoded Value to Out.
void AppendQuotedPrintable(QByteArray& Out, const QByteArray& Value) {
    static const char Hex[] = "0123456789ABCDEF";
    // Printable ASCII but "=" passes as it is; spaces and tabs are escaped
    // too, so no encoded line can end in white space.
    static const auto Literal = [] {
        std::array<bool, 256> Table{};
        for (int c = 33; c <= 126; ++c)
            Table[c] = c != '=';
        return Table;
    }();
    const char* In = Value.constData();
    const qsizetype Size = Value.size();
    auto IsLiteral = [&](qsizetype i) { return Literal[static_cast<unsigned char>(In[i])]; };
    auto HardBreakAt = [&](qsizetype i) { return i + 1 < Size && In[i] == '\r' && In[i + 1] == '\n'; };

    // Sized for base64 text (one soft break per 70 characters); grows when
    // other bytes need escapes. Runs of literal characters are copied whole:
    // a 10 MB picture gives a 14 MB text.
    const qsizetype Start = Out.size();
    Out.resize(Start + Size + Size / 35 + 256);
    char* Dst = Out.data() + Start;
    int LineLength = 0;
    qsizetype i = 0;
    while (i < Size) {
        // One pass writes at most a line's worth: 70 + an escape + a break.
        if (Out.data() + Out.size() - Dst < 128) {
            const qsizetype Used = Dst - Out.data();
            Out.resize(Out.size() * 2);
            Dst = Out.data() + Used;
        }
        if (HardBreakAt(i)) {
            *Dst++ = '\r';
            *Dst++ = '\n';
            LineLength = 0;
            i += 2;
            continue;
        }
        // Here LineLength < 70: a full line has just been broken or ended.
        const qsizetype Limit = std::min(Size, i + (QpLineLength - LineLength));
        qsizetype Run = i;
        while (Run < Limit && IsLiteral(Run))
            ++Run;
        memcpy(Dst, In + i, Run - i);
        Dst += Run - i;
        LineLength += static_cast<int>(Run - i);
        i = Run;
        if (i < Size && LineLength < QpLineLength && !HardBreakAt(i)) {
            const unsigned char c = static_cast<unsigned char>(In[i++]);
            *Dst++ = '=';
            *Dst++ = Hex[c >> 4];
            *Dst++ = Hex[c & 15];
            LineLength += 3;
        }
        // The line has reached its length: break it, unless it ends here anyway.
        if (LineLength >= QpLineLength && i < Size && !HardBreakAt(i)) {
            *Dst++ = '=';
            *Dst++ = '\r';
            *Dst++ = '\n';
            LineLength = 0;
        }
    }
    Out.truncate(Dst - Out.data());
}

}  // namespace

QByteArray EncodeQuotedPrintable(const QByteArray& Value) {
    QByteArray Out;
    AppendQuotedPrintable(Out, Value);
    return Out;
}

QByteArray MakeBoundary(const QByteArray& Body) {
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        QByteArray Boundary = "----ClipvaneBoundary";
        for (int i = 0; i < 24; ++i)
            Boundary.append(Alphabet[QRandomGenerator::system()->bounded(62)]);
        if (!Body.contains(Boundary))
            return Boundary;
    }
}

namespace {

void AppendPart(QByteArray& Body, const QByteArray& Boundary, const char* Name,
                const QByteArray& Value) {
    Body.append("--").append(Boundary).append("\r\n");
    Body.append("Content-Disposition: form-data; name=\"").append(Name).append("\"\r\n");
    Body.append("Content-Type: text/plain\r\n");
    Body.append("Content-Transfer-Encoding: quoted-printable\r\n");
    Body.append("\r\n");
    AppendQuotedPrintable(Body, Value);
    Body.append("\r\n");
}

// Three delimiters are the body's own; any other occurrence of the boundary
// would cut a value short.
bool BoundaryOnlyDelimits(const QByteArray& Body, const QByteArray& Boundary) {
    return Body.count(Boundary) == 3;
}

}  // namespace

QByteArray BuildUploadBody(const QByteArray& Base64Text, const QByteArray& Boundary) {
    QByteArray Body;
    // The encoded text is at most about 3 % longer than the base64 text.
    Body.reserve(Base64Text.size() + Base64Text.size() / 32 + 4 * Boundary.size() + 512);
    AppendPart(Body, Boundary, "image", Base64Text);
    AppendPart(Body, Boundary, "type", "base64");
    Body.append("--").append(Boundary).append("--\r\n");
    return Body;
}

TUploadBody BuildUploadBody(const QByteArray& Base64Text) {
    TUploadBody Body;
    // Built straight into the body, then checked: a 14 MB text is not worth
    // encoding twice for a collision that base64 text cannot produce.
    do {
        Body.Boundary = MakeBoundary(QByteArray());
        Body.Data = BuildUploadBody(Base64Text, Body.Boundary);
    } while (!BoundaryOnlyDelimits(Body.Data, Body.Boundary));
    return Body;
}

// ---------------------------------------------------------------------------
// Reading the reply

namespace {

enum class TReplyRead { Ok, TooLarge, TooDeep, Unreadable };

// A first pass over the reply that builds nothing and stops at the first
// container nested deeper than MaxReplyDepth. The document tree and its
// printing recurse once per level, so a hostile reply must be refused
// before any tree exists.
class TDepthCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool TooDeep = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { return Leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

private:
    bool Enter() {
        TooDeep = ++Depth > MaxReplyDepth;
        return !TooDeep;
    }
    bool Leave() {
        --Depth;
        return true;
    }
    int Depth = 0;
};

// With RepairUtf8, stray bytes that are not UTF-8 become U+FFFD instead of
// making the whole reply unreadable: good enough for an error text that is
// only shown, never for a link, which must be exactly what the host sent.
TReplyRead ReadReply(const QByteArray& Body, nlohmann::json& Reply, bool RepairUtf8 = false) {
    if (Body.size() > MaxReplyBytes)
        return TReplyRead::TooLarge;
    const QByteArray Utf8 = RepairUtf8 ? QString::fromUtf8(Body).toUtf8() : Body;
    TDepthCheck Check;
    if (!nlohmann::json::sax_parse(Utf8.constBegin(), Utf8.constEnd(), &Check))
        return Check.TooDeep ? TReplyRead::TooDeep : TReplyRead::Unreadable;
    Reply = nlohmann::json::parse(Utf8.constBegin(), Utf8.constEnd(), nullptr,
                                  /*allow_exceptions=*/false);
    return Reply.is_discarded() ? TReplyRead::Unreadable : TReplyRead::Ok;
}

// Characters that have no business in an address the user is shown and
// pastes: C0 and C1 controls (NUL, CR and LF among them), DEL, and the
// bidirectional marks, embeddings, overrides and isolates that can make an
// address read differently from where it leads.
bool IsHiddenCharacter(char16_t C) {
    return C < 0x20 || (C >= 0x7F && C <= 0x9F) || C == 0x061C || C == 0x200E || C == 0x200F ||
           (C >= 0x202A && C <= 0x202E) || (C >= 0x2066 && C <= 0x2069);
}

bool IsUsableLink(const QString& Link) {
    if (Link.isEmpty())
        return false;
    for (QChar C : Link)
        if (IsHiddenCharacter(C.unicode()))
            return false;
    const QUrl Url(Link, QUrl::StrictMode);
    const QString Scheme = Url.scheme();  // QUrl keeps schemes in lower case
    return Url.isValid() && (Scheme == QLatin1String("http") || Scheme == QLatin1String("https")) &&
           !Url.host().isEmpty();
}

// The link of a read reply; empty when there is no usable one. Only a
// string can be a link: anything else would have to be printed back into
// text, and a printed number or object is no address anyway.
QString LinkOf(const nlohmann::json& Reply) {
    if (!Reply.is_object())
        return {};
    auto Data = Reply.find("data");
    const nlohmann::json& Holder = (Data != Reply.end() && Data->is_object()) ? *Data : Reply;
    auto Found = Holder.find("link");
    if (Found == Holder.end() || !Found->is_string())
        return {};
    const QString Link = QString::fromStdString(Found->get<std::string>());
    return IsUsableLink(Link) ? Link : QString();
}

QString ErrorTextOf(const nlohmann::json& Reply) {
    if (!Reply.is_object())
        return {};
    QStringList Texts;
    auto Data = Reply.find("data");
    if (Data != Reply.end() && Data->is_object()) {
        auto Error = Data->find("error");
        if (Error != Data->end()) {
            if (Error->is_string())
                Texts << QString::fromStdString(Error->get<std::string>());
            else if (Error->is_object()) {
                auto Message = Error->find("message");
                if (Message != Error->end() && Message->is_string())
                    Texts << QString::fromStdString(Message->get<std::string>());
            }
        }
    }
    auto Errors = Reply.find("errors");
    if (Errors != Reply.end() && Errors->is_array()) {
        for (const auto& Item : *Errors) {
            if (Item.is_string()) {
                Texts << QString::fromStdString(Item.get<std::string>());
            } else if (Item.is_object()) {
                for (const char* Key : {"detail", "message"}) {
                    auto Text = Item.find(Key);
                    if (Text != Item.end() && Text->is_string()) {
                        Texts << QString::fromStdString(Text->get<std::string>());
                        break;
                    }
                }
            }
        }
    }
    Texts.removeAll(QString());
    return Texts.join(QStringLiteral("; "));
}

}  // namespace

QString ReplyLink(const QByteArray& Body) {
    nlohmann::json Reply;
    return ReadReply(Body, Reply) == TReplyRead::Ok ? LinkOf(Reply) : QString();
}

QString ServiceErrorText(const QByteArray& ReplyBody) {
    nlohmann::json Reply;
    return ReadReply(ReplyBody, Reply, /*RepairUtf8=*/true) == TReplyRead::Ok ? ErrorTextOf(Reply)
                                                                              : QString();
}

// ---------------------------------------------------------------------------
// Limits

TUploadLimits TUploadLimits::fromEnvironment() {
    TUploadLimits Limits;
    const QByteArray Value = qgetenv("CLIPVANE_UPLOAD_LIMITS");
    const QList<QByteArray> Fields = Value.split(',');
    if (Fields.size() != 3)
        return Limits;
    int* const Targets[] = {&Limits.ConnectMs, &Limits.LowSpeedSeconds, &Limits.TotalMs};
    for (int i = 0; i < 3; ++i) {
        bool Ok = false;
        const int Number = Fields[i].trimmed().toInt(&Ok);
        if (Ok && Number > 0)
            *Targets[i] = Number;
    }
    return Limits;
}

void InitUploadLibrary() {
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---------------------------------------------------------------------------
// One attempt

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int Attempts = 3;
constexpr milliseconds AttemptPause(100);
// How often a running attempt or a pause looks at the cancel flag. The flag
// is all the caller hands over (nothing to wake a wait with), and libcurl's
// own progress callback may stay silent for a second on an idle connection,
// so the transfer runs through curl_multi_poll in slices this long.
constexpr int CancelCheckMs = 50;
// Keeps a redirect loop finite; curl 7.88 follows without limit by default.
constexpr long MaxRedirects = 15;
// Longer service texts are cut: they end up in a message box.
constexpr qsizetype MaxServiceText = 300;

const char* const SystemCaPath = "/etc/ssl/certs";

bool IsCancelled(const std::atomic<bool>* Cancel) {
    return Cancel && Cancel->load();
}

bool IsHttpsUrl(const std::string& Url) {
    static const char Scheme[] = "https://";
    if (Url.size() <= sizeof(Scheme) - 1)
        return false;
    for (size_t i = 0; i < sizeof(Scheme) - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(Url[i])) != Scheme[i])
            return false;
    return true;
}

struct TAttempt {
    CURLcode Code = CURLE_OK;
    long Status = 0;            // final HTTP status, 0 when none arrived
    long OsError = 0;           // errno of a failed connect
    QByteArray Body;            // the final response's body
    qint64 RetryAfterSeconds = -1;  // the final response's Retry-After, -1 when none
    bool TooLarge = false;      // the body passed MaxReplyBytes and was not read on
};

// Seconds to wait from a Retry-After value: a number of seconds or an HTTP
// date; -1 when it is neither.
qint64 RetryAfterSeconds(const QByteArray& Value) {
    if (Value.isEmpty())
        return -1;
    if (std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        bool Ok = false;
        const qint64 Seconds = Value.toLongLong(&Ok);
        return Ok ? Seconds : std::numeric_limits<qint64>::max() / 2;  // beyond any bound
    }
    const time_t When = curl_getdate(Value.constData(), nullptr);
    if (When == -1)
        return -1;
    return std::max<qint64>(0, static_cast<qint64>(When) - static_cast<qint64>(std::time(nullptr)));
}

// One libcurl handle reused across the attempts of one delivery, so
// cookies set by one attempt go with the next.
class TUploadClient {
public:
    explicit TUploadClient(const TUploadConfig& Config) : Config(Config) {
        InitUploadLibrary();
        Handle = curl_easy_init();
        Multi = curl_multi_init();
        if (Handle)
            curl_easy_setopt(Handle, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory
    }
    ~TUploadClient() {
        if (Handle)
            curl_easy_cleanup(Handle);
        if (Multi)
            curl_multi_cleanup(Multi);
    }
    TUploadClient(const TUploadClient&) = delete;
    TUploadClient& operator=(const TUploadClient&) = delete;

    TAttempt Post(const TUploadBody& Body, long TimeoutMs, const std::atomic<bool>* Cancel);

    // Waits until Until; false when cancelled first.
    bool Pause(TClock::time_point Until, const std::atomic<bool>* Cancel) {
        for (;;) {
            if (IsCancelled(Cancel))
                return false;
            const auto Left = std::chrono::duration_cast<milliseconds>(Until - TClock::now()).count();
            if (Left <= 0)
                return true;
            const int Slice = static_cast<int>(std::min<long long>(Left, CancelCheckMs));
            if (!Multi || curl_multi_poll(Multi, nullptr, 0, Slice, nullptr) != CURLM_OK)
                return true;  // no way to wait: go on at once rather than spin
        }
    }

private:
    CURLcode Run(const std::atomic<bool>* Cancel);

    static size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
        auto* Self = static_cast<TUploadClient*>(User);
        const size_t Bytes = Size * Count;
        if (Self->Current.Body.size() + static_cast<qsizetype>(Bytes) > MaxReplyBytes) {
            Self->Current.TooLarge = true;
            return 0;  // ends the attempt with a write error
        }
        Self->Current.Body.append(Data, static_cast<qsizetype>(Bytes));
        return Bytes;
    }

    // Every response of a redirect chain starts with its status line; only
    // the last response's body and headers are the reply.
    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
        auto* Self = static_cast<TUploadClient*>(User);
        const QByteArray Line = QByteArray(Data, static_cast<qsizetype>(Size * Count)).trimmed();
        if (Line.startsWith("HTTP/")) {
            Self->Current.Body.clear();
            Self->Current.RetryAfterSeconds = -1;
        } else {
            const qsizetype Colon = Line.indexOf(':');
            if (Colon > 0 && Line.left(Colon).trimmed().toLower() == "retry-after")
                Self->Current.RetryAfterSeconds = RetryAfterSeconds(Line.mid(Colon + 1).trimmed());
        }
        return Size * Count;
    }

    static int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return IsCancelled(static_cast<const std::atomic<bool>*>(User)) ? 1 : 0;
    }

    const TUploadConfig& Config;
    CURL* Handle = nullptr;
    CURLM* Multi = nullptr;
    TAttempt Current;
};

TAttempt TUploadClient::Post(const TUploadBody& Body, long TimeoutMs, const std::atomic<bool>* Cancel) {
    Current = TAttempt();
    CURL* H = Handle;
    if (!H || !Multi) {
        Current.Code = CURLE_FAILED_INIT;
        return Current;
    }

    const std::string Authorization = "Authorization: Client-ID " + Config.ClientId;
    const std::string ContentType =
        "Content-Type: multipart/form-data; boundary=" + Body.Boundary.toStdString();
    curl_slist* Headers = nullptr;
    for (const char* Line : {Authorization.c_str(),
                             "User-Agent: Mozilla/3.0 (compatible; Imgur client)",
                             "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                             "Cache-control: no-cache",
                             "Connection: close",
                             ContentType.c_str(),
                             "Expect:"})
        Headers = curl_slist_append(Headers, Line);

    curl_easy_setopt(H, CURLOPT_URL, Config.Url.c_str());
    curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(H, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(H, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(H, CURLOPT_MAXREDIRS, MaxRedirects);
    // A moved endpoint must still receive the upload, not an empty GET.
    curl_easy_setopt(H, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    curl_easy_setopt(H, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(H, CURLOPT_POST, 1L);
    curl_easy_setopt(H, CURLOPT_POSTFIELDS, Body.Data.constData());
    curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Body.Data.size()));
    curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(H, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!Config.CaFile.empty()) {
        // The extra bundle is added to the system's trust, not put in its place.
        curl_easy_setopt(H, CURLOPT_CAINFO, Config.CaFile.c_str());
        curl_easy_setopt(H, CURLOPT_CAPATH, SystemCaPath);
    }
    curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);  // worker threads must not get SIGALRM
    curl_easy_setopt(H, CURLOPT_CONNECTTIMEOUT_MS, long(Config.Limits.ConnectMs));
    curl_easy_setopt(H, CURLOPT_LOW_SPEED_LIMIT, long(Config.Limits.LowSpeedBytes));
    curl_easy_setopt(H, CURLOPT_LOW_SPEED_TIME, long(Config.Limits.LowSpeedSeconds));
    curl_easy_setopt(H, CURLOPT_TIMEOUT_MS, TimeoutMs);
    curl_easy_setopt(H, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(H, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(H, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(Cancel));
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(H, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(H, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(H, CURLOPT_HEADERDATA, this);

    Current.Code = Run(Cancel);
    curl_easy_setopt(H, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(H, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(Headers);

    curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Current.Status);
    curl_easy_getinfo(H, CURLINFO_OS_ERRNO, &Current.OsError);
    return Current;
}

CURLcode TUploadClient::Run(const std::atomic<bool>* Cancel) {
    if (curl_multi_add_handle(Multi, Handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode Result = CURLE_FAILED_INIT;
    for (;;) {
        int Running = 0;
        if (curl_multi_perform(Multi, &Running) != CURLM_OK)
            break;
        bool Done = false;
        int Queued = 0;
        while (CURLMsg* Message = curl_multi_info_read(Multi, &Queued)) {
            if (Message->msg == CURLMSG_DONE && Message->easy_handle == Handle) {
                Result = Message->data.result;
                Done = true;
            }
        }
        if (Done || Running == 0)
            break;
        if (IsCancelled(Cancel)) {
            Result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(Multi, nullptr, 0, CancelCheckMs, nullptr) != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(Multi, Handle);  // also drops an unfinished transfer
    return Result;
}

// ---------------------------------------------------------------------------
// Plain texts

// The service's text cut to a readable length, with no line breaks or
// hidden characters of its own.
QString ShownServiceText(const QByteArray& Body) {
    QString Text = ServiceErrorText(Body);
    for (QChar& C : Text)
        if (IsHiddenCharacter(C.unicode()))
            C = QLatin1Char(' ');
    Text = Text.simplified();
    if (Text.size() > MaxServiceText)
        Text = Text.left(MaxServiceText) + QChar(0x2026);
    return Text;
}

// "Start (HTTP 403: service text)." with whatever of the two there is.
QString Sentence(const QString& Start, long Status, const QString& Service = {}) {
    QStringList Details;
    if (Status > 0)
        Details << QStringLiteral("HTTP %1").arg(Status);
    if (!Service.isEmpty())
        Details << Service;
    if (Details.isEmpty())
        return Start + QLatin1Char('.');
    return Start + QStringLiteral(" (") + Details.join(QStringLiteral(": ")) + QStringLiteral(").");
}

QString CancelledText() {
    return QStringLiteral("The upload was cancelled.");
}

QString NotHttpsText(const std::string& Url) {
    return QStringLiteral("The upload address \"%1\" is not an https:// address, so nothing was sent.")
        .arg(QString::fromStdString(Url));
}

QString TimedOutText(long Status) {
    return Sentence(QStringLiteral("The image host did not answer in time"), Status);
}

QString TransportText(const TAttempt& Attempt) {
    const long Status = Attempt.Status;
    switch (Attempt.Code) {
    case CURLE_COULDNT_CONNECT:
        if (Attempt.OsError == ECONNREFUSED)
            return QStringLiteral("The image host could not be reached (connection refused).");
        if (Attempt.OsError == ENETUNREACH || Attempt.OsError == EHOSTUNREACH)
            return QStringLiteral("The image host could not be reached (no route to it). "
                                  "Is the computer online?");
        return QStringLiteral("The image host could not be reached.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The image host's name could not be found. Is the computer online?");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("The proxy's name could not be found. Is the computer online?");
    case CURLE_OPERATION_TIMEDOUT:
        return TimedOutText(Status);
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
        return Sentence(QStringLiteral("The image host redirected the upload to an address that is not secure"),
                        Status);
    case CURLE_TOO_MANY_REDIRECTS:
        return Sentence(QStringLiteral("The image host redirected the upload too many times"), Status);
    case CURLE_GOT_NOTHING:
        return QStringLiteral("The image host closed the connection without answering.");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Sentence(QStringLiteral("The connection to the image host broke off"), Status);
    case CURLE_WRITE_ERROR:
        if (Attempt.TooLarge)
            return Sentence(QStringLiteral("The image host's reply was too large to read"), Status);
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return Sentence(QStringLiteral("The image host's answer could not be understood"), Status);
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("The upload address is not a valid address, so nothing was sent.");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("There was not enough memory for the upload.");
    case CURLE_ABORTED_BY_CALLBACK:
        return CancelledText();
    default:
        break;
    }
    if (Status > 0)
        return QStringLiteral("The upload failed (network error %1, HTTP %2).").arg(int(Attempt.Code)).arg(Status);
    return QStringLiteral("The upload failed (network error %1).").arg(int(Attempt.Code));
}

QString WaitText(qint64 Seconds, long Status, const QString& Service) {
    QString Start = QStringLiteral("The image host is busy and asked to wait");
    if (Seconds >= 120)
        Start += QStringLiteral(" %1 minutes").arg((Seconds + 59) / 60);
    else if (Seconds > 1)
        Start += QStringLiteral(" %1 seconds").arg(Seconds);
    else if (Seconds >= 0)
        Start += QStringLiteral(" a second");
    return Sentence(Start + QStringLiteral(" before the next upload"), Status, Service);
}

QString RefusedText(long Status, const QString& Service) {
    return Sentence(Status >= 500 ? QStringLiteral("The image host could not take the upload")
                                  : QStringLiteral("The image host refused the upload"),
                    Status, Service);
}

QString MissingClientIdText() {
    return QStringLiteral("No client_id is set: add your image host client id as client_id in the "
                          "[Pictures] section of clipvane.ini.");
}

bool IsBlank(const std::string& Text) {
    return std::all_of(Text.begin(), Text.end(), [](unsigned char C) { return std::isspace(C); });
}

}  // namespace

// ---------------------------------------------------------------------------

TUploadOutcome UploadRegion(const QByteArray& Jpeg, const TUploadConfig& Config,
                            const std::atomic<bool>* Cancel) {
    TUploadOutcome Outcome;
    if (Jpeg.isEmpty())
        return Outcome;  // Nothing
    Outcome.Kind = TUploadResult::Failed;
    const auto Fail = [&](const QString& Text) {
        Outcome.Text = Text;
        // The usual reason a default set-up fails; say how to fix it.
        if (IsBlank(Config.ClientId))
            Outcome.Text += QLatin1Char('\n') + MissingClientIdText();
        return Outcome;
    };
    const auto Cancelled = [&] {
        Outcome.Text = CancelledText();
        return Outcome;
    };
    if (!IsHttpsUrl(Config.Url))
        return Fail(NotHttpsText(Config.Url));  // no attempt could go anywhere else
    if (IsCancelled(Cancel))
        return Cancelled();

    const TClock::time_point Deadline = TClock::now() + milliseconds(std::max(0, Config.Limits.TotalMs));
    const TUploadBody Body = BuildUploadBody(EncodeBase64Lines(Jpeg));
    TUploadClient Client(Config);
    QString Text = TimedOutText(0);
    milliseconds Pause = AttemptPause;
    for (int Attempt = 1; Attempt <= Attempts; ++Attempt) {
        if (Attempt > 1) {
            if (TClock::now() + Pause >= Deadline)
                break;
            if (!Client.Pause(TClock::now() + Pause, Cancel))
                return Cancelled();
        }
        Pause = AttemptPause;
        const long Left = static_cast<long>(
            std::chrono::duration_cast<milliseconds>(Deadline - TClock::now()).count());
        if (Left <= 0)
            break;

        const TAttempt Reply = Client.Post(Body, Left, Cancel);
        Outcome.Status = Reply.Status;
        if (Reply.Code == CURLE_ABORTED_BY_CALLBACK || IsCancelled(Cancel))
            return Cancelled();
        if (Reply.Code != CURLE_OK) {
            Text = TransportText(Reply);
            // A host that took the upload but answers with more than can be
            // read has the picture already: asking again only leaves copies.
            if (Reply.TooLarge && Reply.Status >= 200 && Reply.Status < 300)
                return Fail(Text);
            continue;
        }
        if (Reply.Status == 429) {
            // Asking again sooner than the host allows only prolongs the
            // wait; with no time given, or more than is left, stop here.
            Text = WaitText(Reply.RetryAfterSeconds, Reply.Status, ShownServiceText(Reply.Body));
            if (Reply.RetryAfterSeconds < 0)
                break;
            const milliseconds Wait = std::max<milliseconds>(
                AttemptPause, milliseconds(std::min<qint64>(Reply.RetryAfterSeconds, 1000000) * 1000));
            if (TClock::now() + Wait >= Deadline)
                break;
            Pause = Wait;
            continue;
        }
        if (Reply.Status >= 400) {
            Text = RefusedText(Reply.Status, ShownServiceText(Reply.Body));
            continue;
        }
        nlohmann::json Read;
        switch (ReadReply(Reply.Body, Read)) {
        case TReplyRead::Unreadable:
            // Likely a proxy's or gateway's page in the host's place; another
            // attempt may reach the host itself.
            Text = Sentence(QStringLiteral("The image host's reply could not be read"), Reply.Status);
            continue;
        case TReplyRead::Ok:
            if (const QString Link = LinkOf(Read); !Link.isEmpty()) {
                Outcome.Kind = TUploadResult::Link;
                Outcome.Text = Link;
                return Outcome;
            }
            return Fail(Sentence(QStringLiteral("The image host sent no link in the reply"), Reply.Status,
                                 ShownServiceText(Reply.Body)));
        case TReplyRead::TooDeep:
        case TReplyRead::TooLarge:
            break;
        }
        // The host took the upload but sent nothing usable back; uploading
        // again would only leave more copies there.
        return Fail(Sentence(QStringLiteral("The image host sent no link in the reply"), Reply.Status));
    }
    return Fail(Text);
}
