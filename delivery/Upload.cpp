#include "delivery/Upload.h"

#include <QRandomGenerator>
#include <QStringList>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int Base64LineLength = 76;
// A soft break follows the encoded character (or "=XX" escape) that brings
// the line to this length or beyond, whenever more of the same line follows.
// Base64 lines of 76 characters therefore become 70 characters plus "=",
// then the remaining 6; the longest possible encoded line is 69 + 3 + "=" =
// 73 characters, inside the 76 that RFC 2045 allows.
constexpr int QpLineLength = 70;
constexpr int Attempts = 3;
constexpr auto AttemptPause = std::chrono::milliseconds(100);
// Keeps a redirect loop finite; curl 7.88 follows without limit by default.
constexpr long MaxRedirects = 15;

const char* const SystemCaPath = "/etc/ssl/certs";

bool IsHttpsUrl(const std::string& Url) {
    static const char Scheme[] = "https://";
    if (Url.size() <= sizeof(Scheme) - 1)
        return false;
    for (size_t i = 0; i < sizeof(Scheme) - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(Url[i])) != Scheme[i])
            return false;
    return true;
}

QString JoinTexts(const QStringList& Texts) {
    return Texts.join(QStringLiteral("; "));
}

QString NotHttpsError(const std::string& Url) {
    return QStringLiteral("Refusing to upload to \"%1\": only https:// addresses are allowed")
        .arg(QString::fromStdString(Url));
}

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

bool FindReplyLink(const nlohmann::json& Reply, QString& Link) {
    if (!Reply.is_object())
        return false;
    auto Data = Reply.find("data");
    const nlohmann::json& Holder = (Data != Reply.end() && Data->is_object()) ? *Data : Reply;
    auto Found = Holder.find("link");
    // A null link is no address at all; showing or copying "null" would be
    // worse than reporting nothing.
    if (Found == Holder.end() || Found->is_null())
        return false;
    if (Found->is_string())
        Link = QString::fromStdString(Found->get<std::string>());
    else
        Link = QString::fromStdString(Found->dump());
    return true;
}

QString ServiceErrorText(const QByteArray& ReplyBody) {
    const nlohmann::json Reply = nlohmann::json::parse(
        ReplyBody.constBegin(), ReplyBody.constEnd(), nullptr, /*allow_exceptions=*/false);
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
    return JoinTexts(Texts);
}

void InitUploadLibrary() {
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---------------------------------------------------------------------------

struct TUploadClient::TImpl {
    TUploadConfig Config;
    CURL* Handle = nullptr;
    char ErrorText[CURL_ERROR_SIZE] = {};
    QByteArray Reply;
    QByteArray StatusLine;

    static size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
        auto* Self = static_cast<TImpl*>(User);
        Self->Reply.append(Data, static_cast<qsizetype>(Size * Count));
        return Size * Count;
    }

    // Every response of a redirect chain starts with its status line; only
    // the last response's status and body are the reply.
    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
        auto* Self = static_cast<TImpl*>(User);
        const QByteArray Line = QByteArray(Data, static_cast<qsizetype>(Size * Count)).trimmed();
        if (Line.startsWith("HTTP/")) {
            Self->StatusLine = Line;
            Self->Reply.clear();
        }
        return Size * Count;
    }
};

TUploadClient::TUploadClient(TUploadConfig Config) : Impl(std::make_unique<TImpl>()) {
    InitUploadLibrary();
    Impl->Config = std::move(Config);
    Impl->Handle = curl_easy_init();
    if (Impl->Handle)
        curl_easy_setopt(Impl->Handle, CURLOPT_COOKIEFILE, "");  // cookie engine, in memory
}

TUploadClient::~TUploadClient() {
    if (Impl->Handle)
        curl_easy_cleanup(Impl->Handle);
}

TPostResult TUploadClient::Post(const QByteArray& Body, const QByteArray& Boundary) {
    TPostResult Result;
    const TUploadConfig& Config = Impl->Config;
    if (!IsHttpsUrl(Config.Url)) {
        Result.Error = NotHttpsError(Config.Url);
        return Result;
    }
    CURL* H = Impl->Handle;
    if (!H) {
        Result.Error = QStringLiteral("The HTTP client could not be created");
        return Result;
    }

    const std::string Authorization = "Authorization: Client-ID " + Config.ClientId;
    const std::string ContentType =
        "Content-Type: multipart/form-data; boundary=" + Boundary.toStdString();
    curl_slist* Headers = nullptr;
    for (const char* Line : {Authorization.c_str(),
                             "User-Agent: Mozilla/3.0 (compatible; Imgur client)",
                             "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                             "Cache-control: no-cache",
                             "Connection: close",
                             ContentType.c_str(),
                             "Expect:"})
        Headers = curl_slist_append(Headers, Line);

    Impl->ErrorText[0] = '\0';
    Impl->Reply.clear();
    Impl->StatusLine.clear();

    curl_easy_setopt(H, CURLOPT_URL, Config.Url.c_str());
    curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(H, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(H, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(H, CURLOPT_MAXREDIRS, MaxRedirects);
    // A moved endpoint must still receive the upload, not an empty GET.
    curl_easy_setopt(H, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    curl_easy_setopt(H, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(H, CURLOPT_POST, 1L);
    curl_easy_setopt(H, CURLOPT_POSTFIELDS, Body.constData());
    curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Body.size()));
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
    curl_easy_setopt(H, CURLOPT_ERRORBUFFER, Impl->ErrorText);
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &TImpl::OnBody);
    curl_easy_setopt(H, CURLOPT_WRITEDATA, Impl.get());
    curl_easy_setopt(H, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
    curl_easy_setopt(H, CURLOPT_HEADERDATA, Impl.get());

    const CURLcode Code = curl_easy_perform(H);
    curl_easy_setopt(H, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(H, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(Headers);

    long Status = 0;
    curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Status);
    Result.Status = Status;
    Result.Body = Impl->Reply;

    if (Code != CURLE_OK) {
        Result.Error = QString::fromUtf8(Impl->ErrorText[0] ? Impl->ErrorText : curl_easy_strerror(Code));
        return Result;
    }
    if (Status >= 400) {
        QString Text = Impl->StatusLine.isEmpty()
                           ? QStringLiteral("HTTP status %1").arg(Status)
                           : QString::fromUtf8(Impl->StatusLine);
        const QString Service = ServiceErrorText(Impl->Reply);
        if (!Service.isEmpty())
            Text += QStringLiteral(": ") + Service;
        Result.Error = Text;
        return Result;
    }
    Result.Ok = true;
    return Result;
}

// ---------------------------------------------------------------------------

TUploadOutcome UploadRegion(const QByteArray& Jpeg, const TUploadConfig& Config) {
    TUploadOutcome Outcome;
    if (Jpeg.isEmpty())
        return Outcome;  // Nothing
    Outcome.Kind = TUploadResult::Failed;
    if (!IsHttpsUrl(Config.Url)) {
        // No attempt could go anywhere else, so none is retried.
        Outcome.Text = NotHttpsError(Config.Url);
        return Outcome;
    }

    const TUploadBody Body = BuildUploadBody(EncodeBase64Lines(Jpeg));

    TUploadClient Client(Config);
    for (int Attempt = 1; Attempt <= Attempts; ++Attempt) {
        if (Attempt > 1)
            std::this_thread::sleep_for(AttemptPause);
        const TPostResult Post = Client.Post(Body.Data, Body.Boundary);
        if (!Post.Ok) {
            Outcome.Text = Post.Error;
            continue;
        }
        // The reply is text; stray bytes that are not UTF-8 become U+FFFD
        // instead of making the whole reply unreadable.
        const QByteArray Utf8 = QString::fromUtf8(Post.Body).toUtf8();
        nlohmann::json Reply;
        try {
            Reply = nlohmann::json::parse(Utf8.constBegin(), Utf8.constEnd());
        } catch (const nlohmann::json::exception& Error) {
            Outcome.Text = QStringLiteral("The reply (HTTP %1) is not valid JSON: %2")
                               .arg(Post.Status)
                               .arg(QString::fromUtf8(Error.what()));
            continue;
        }
        QString Link;
        if (FindReplyLink(Reply, Link)) {
            Outcome.Kind = TUploadResult::Link;
            Outcome.Text = Link;
        } else {
            Outcome.Kind = TUploadResult::NoLink;
            Outcome.Text.clear();
        }
        return Outcome;
    }
    return Outcome;
}

// ---------------------------------------------------------------------------

namespace {

// Lets a worker know whether its user-interface object still exists. The
// object's destroyed() clears it under the lock, and a worker posts to the
// object only while holding the lock, so it never posts to a freed object.
struct TUiGate {
    std::mutex Lock;
    QObject* Context = nullptr;
};

// Signalled when the posted hand-over has run or has been discarded unrun
// (its receiver was destroyed with the call still queued).
struct THandOver {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;

    void Finish() {
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Finished = true;
        }
        Done.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> Guard(Lock);
        Done.wait(Guard, [this] { return Finished; });
    }
};

struct TFinishOnDestroy {
    std::shared_ptr<THandOver> HandOver;
    ~TFinishOnDestroy() { HandOver->Finish(); }
};

// One worker per delivery, with its own copy of the picture and its own
// client; it frees itself when Execute returns.
class TUploadThread {
public:
    TUploadThread(QByteArray Jpeg, TUploadConfig Config, std::shared_ptr<TUiGate> Gate,
                  QMetaObject::Connection GateConnection, TFinishUpload FinishUpload)
        : Jpeg(std::move(Jpeg)), Config(std::move(Config)), Gate(std::move(Gate)),
          GateConnection(GateConnection), FinishUpload(std::move(FinishUpload)) {}

    void Start() {
        std::thread([this] {
            Execute();
            delete this;
        }).detach();
    }

private:
    void Execute() {
        const TUploadOutcome Outcome = UploadRegion(Jpeg, Config);
        auto HandOver = std::make_shared<THandOver>();
        {
            auto Signal = std::make_shared<TFinishOnDestroy>(TFinishOnDestroy{HandOver});
            std::lock_guard<std::mutex> Guard(Gate->Lock);
            if (Gate->Context) {
                // Runs on the context's thread, so disconnecting there is safe.
                QMetaObject::invokeMethod(
                    Gate->Context,
                    [Signal, Outcome, Jpeg = Jpeg, Finish = FinishUpload,
                     Connection = GateConnection]() {
                        QObject::disconnect(Connection);
                        if (Finish)
                            Finish(Outcome, Jpeg);
                    },
                    Qt::QueuedConnection);
            }
        }  // our reference to Signal goes here: only the posted call holds it now
        HandOver->Wait();
    }

    QByteArray Jpeg;
    TUploadConfig Config;
    std::shared_ptr<TUiGate> Gate;
    QMetaObject::Connection GateConnection;
    TFinishUpload FinishUpload;
};

}  // namespace

void StartUpload(QByteArray Jpeg, TUploadConfig Config, QObject* UiContext,
                 TFinishUpload FinishUpload) {
    InitUploadLibrary();
    auto Gate = std::make_shared<TUiGate>();
    QMetaObject::Connection Connection;
    if (UiContext) {
        Gate->Context = UiContext;
        Connection = QObject::connect(UiContext, &QObject::destroyed, [Gate] {
            std::lock_guard<std::mutex> Guard(Gate->Lock);
            Gate->Context = nullptr;
        });
    }
    // A deep copy: the worker shares no buffer with the caller.
    QByteArray Own(Jpeg.constData(), Jpeg.size());
    (new TUploadThread(std::move(Own), std::move(Config), std::move(Gate), Connection,
                       std::move(FinishUpload)))
        ->Start();
}
