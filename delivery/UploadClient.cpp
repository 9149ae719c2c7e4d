// The upload of one delivery: the time limits, the libcurl client with its
// redirects kept to the configured address, and the attempts and pauses
// between them.

#include "delivery/Upload.h"

#include <QCoreApplication>
#include "delivery/UploadAttempt.h"
#include "delivery/UploadMessages.h"
#include "delivery/UploadReplyRead.h"

#include <QList>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(UploadClient)
};
}  // namespace

using namespace UploadDetail;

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
// Target without user name, password or fragment (the request carries its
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

const char* const systemCaPath = "/etc/ssl/certs";

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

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
    // One DELETE of url; a redirect is not followed but answered as it is.
    Attempt remove(const std::string& url, long timeoutMs, const std::atomic<bool>* cancel);

    // Waits until Until; false when cancelled first.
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
    curl_slist* requestHeaders(std::initializer_list<const char*> extra) const;
    void applyTransferOptions(curl_slist* headers, const std::atomic<bool>* cancel);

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

curl_slist* UploadClient::requestHeaders(std::initializer_list<const char*> extra) const {
    const std::string authorization = "Authorization: Client-ID " + config.clientId;
    curl_slist* headers = nullptr;
    for (const char* line : {authorization.c_str(),
                             "User-Agent: Mozilla/3.0 (compatible; Imgur client)",
                             "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                             "Cache-control: no-cache",
                             "Connection: close"})
        headers = curl_slist_append(headers, line);
    for (const char* line : extra)
        headers = curl_slist_append(headers, line);
    return headers;
}

// What every request of the client shares: https only, the certificate
// checks, the time limits and the reading of the reply.
void UploadClient::applyTransferOptions(curl_slist* headers, const std::atomic<bool>* cancel) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed below, where their target can be checked
    // before anything is sent to it; libcurl would take any https host.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0l);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    // TLS 1.2 at the least, and whatever newer the host and library share.
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_DEFAULT));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1l);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2l);
    if (!config.caFile.empty()) {
        // The extra bundle is added to the system's trust, not put in its place.
        curl_easy_setopt(handle, CURLOPT_CAINFO, config.caFile.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, systemCaPath);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1l);  // worker threads must not get SIGALRM
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(config.limits.connectMs));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, long(config.limits.lowSpeedBytes));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(config.limits.lowSpeedSeconds));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0l);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);

}

Attempt UploadClient::remove(const std::string& url, long timeoutMs, const std::atomic<bool>* cancel) {
    current = Attempt();
    if (!handle || !multi) {
        current.code = CURLE_FAILED_INIT;
        return current;
    }
    curl_slist* headers = requestHeaders({});
    applyTransferOptions(headers, cancel);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1l);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, std::max(1l, timeoutMs));
    current.code = run(cancel);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &current.status);
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &current.osError);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return current;
}

Attempt UploadClient::post(const UploadBody& body, long timeoutMs, const std::atomic<bool>* cancel) {
    current = Attempt();
    CURL* h = handle;
    if (!h || !multi) {
        current.code = CURLE_FAILED_INIT;
        return current;
    }

    const std::string contentType =
        "Content-Type: multipart/form-data; boundary=" + body.boundary.toStdString();
    curl_slist* headers = requestHeaders({contentType.c_str(), "Expect:"});
    applyTransferOptions(headers, cancel);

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

// Failures the host caused on purpose, with an answer that another attempt
// may change: they are tried again like a refusal, even though the picture
// went out.
bool isAnswer(const Attempt& attempt) {
    return attempt.code == CURLE_TOO_MANY_REDIRECTS || attempt.tooLarge;
}

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

namespace UploadDetail {

bool isHttpsUrl(const std::string& url) {
    static const char scheme[] = "https://";
    if (url.size() <= sizeof(scheme) - 1)
        return false;
    for (size_t i = 0; i < sizeof(scheme) - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

}  // namespace UploadDetail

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
            text = sentence(Texts::tr("The image host's reply could not be read"), reply.status);
            continue;
        case ReplyRead::Ok:
            if (const QString link = linkOf(read); !link.isEmpty()) {
                outcome.kind = UploadResult::Link;
                outcome.text = link;
                outcome.deleteHash = deleteHashOf(read);
                return outcome;
            }
            return fail(sentence(Texts::tr("The image host sent no link in the reply"), reply.status,
                                 shownServiceText(reply.body)));
        case ReplyRead::TooDeep:
        case ReplyRead::TooLarge:
            break;
        }
        // The host took the upload but sent nothing usable back; uploading
        // again would only leave more copies there.
        return fail(sentence(Texts::tr("The image host sent no link in the reply"), reply.status));
    }
    return fail(text);
}

DeleteOutcome deleteUpload(const QString& deleteHash, const UploadConfig& config,
                           const std::atomic<bool>* cancel) {
    DeleteOutcome outcome;
    const auto fail = [&](const QString& reason) {
        outcome.text = notDeletedText(reason);
        return outcome;
    };
    // Checked again here, where it becomes part of an address: a hash that
    // could leave its path segment must never reach the host.
    if (!isValidDeleteHash(deleteHash))
        return fail(Texts::tr("Clipvane has no usable delete code for this picture."));
    if (!isHttpsUrl(config.url))
        return fail(notHttpsText(config.url));
    if (isCancelled(cancel))
        return fail(cancelledText());
    std::string url = config.url;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += '/' + deleteHash.toStdString();

    UploadClient client(config);
    const Attempt reply = client.remove(url, std::max(1, config.limits.totalMs), cancel);
    outcome.status = reply.status;
    if (reply.code == CURLE_ABORTED_BY_CALLBACK || isCancelled(cancel))
        return fail(cancelledText());
    if (reply.code != CURLE_OK)
        return fail(transportText(reply));
    const QString service = shownServiceText(reply.body);
    if (reply.status == 429)
        return fail(sentence(Texts::tr("The image host is busy; try again later"), reply.status, service));
    if (reply.status == 404)
        return fail(sentence(Texts::tr("The image host does not know this picture; it may have been deleted "
                                       "already"),
                             reply.status, service));
    if (reply.status >= 500)
        return fail(sentence(Texts::tr("The image host could not delete it just now"), reply.status, service));
    if (reply.status < 200 || reply.status > 299)
        return fail(sentence(Texts::tr("The image host refused to delete it"), reply.status, service));
    // A host that says in so many words that it did not delete is believed.
    nlohmann::json read;
    if (readReply(reply.body, read) == ReplyRead::Ok && read.is_object()) {
        const auto success = read.find("success");
        if (success != read.end() && success->is_boolean() && !success->get<bool>())
            return fail(sentence(Texts::tr("The image host refused to delete it"), reply.status, service));
    }
    outcome.deleted = true;
    return outcome;
}
