#pragma once
// The image host upload: the request body (UploadBody.cpp), the reading of
// the host's reply (UploadReply.cpp), the attempts of one delivery
// (UploadClient.cpp) and the words of its failures (UploadMessages.cpp).
// UploadQueue.h runs them in the background.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <string>

// Time limits of one delivery's upload.
struct UploadLimits {
    int connectMs = 15000;       // to open a connection, per attempt
    int lowSpeedBytes = 1024;    // an attempt moving less than this per second...
    int lowSpeedSeconds = 20;    // ...for this long is given up
    int totalMs = 110000;        // all attempts and pauses together

    // The defaults, shortened by CLIPVANE_UPLOAD_LIMITS =
    // "connect_ms,low_speed_seconds,total_ms" (for tests). A field that is
    // not a positive whole number keeps its default; a value without
    // exactly three fields is ignored.
    static UploadLimits fromEnvironment();
};

// Where and as whom to upload. Filled by the caller from the settings at the
// moment of the delivery; the worker reads nothing else.
struct UploadConfig {
    std::string url;  // the host's address, as the settings give it ("api_url")
    std::string clientId;
    // PEM bundle trusted in addition to the system store; empty = system only.
    std::string caFile;
    UploadLimits limits = UploadLimits::fromEnvironment();
};

enum class UploadResult {
    Nothing,  // empty JPEG: nothing was sent
    Link,     // the reply held a usable link (text)
    Failed,   // no link came back; text says why in plain words
};

struct UploadOutcome {
    UploadResult kind = UploadResult::Nothing;
    QString text;     // the link for Link, a plain-language description for Failed
    long status = 0;  // the last attempt's HTTP status, 0 when none arrived
    // With Link: what the host wants back to remove the picture again; empty
    // when the reply had none that passes isValidDeleteHash. A secret of the
    // uploader: never shown, logged or put on the clipboard.
    QString deleteHash;
};

// Whether text can go into the path of a delete request as it is: 1 to
// maxDeleteHashLength letters, digits, '-' or '_', nothing that could end
// the path segment, climb out of it or start a query.
constexpr qsizetype maxDeleteHashLength = 64;
bool isValidDeleteHash(const QString& text);

// What came of asking the host to remove a picture.
struct DeleteOutcome {
    bool deleted = false;
    QString text;     // why not, in plain words, when not deleted
    long status = 0;  // the HTTP status, 0 when none arrived
};

// DELETE {config.url}/{deleteHash} with the upload's authorisation, TLS
// rules and time limits, on the calling (worker) thread: one attempt, as
// the user is there to try again. An invalid hash or a non-https address
// sends nothing. Setting *cancel ends it within about 50 ms.
DeleteOutcome deleteUpload(const QString& deleteHash, const UploadConfig& config,
                           const std::atomic<bool>* cancel = nullptr);

// Standard base64 with CR LF after every 76 output characters, the last
// full line included; no other breaks.
QByteArray encodeBase64Lines(const QByteArray& bytes);

// Quoted-printable form of a multipart part value (see UploadBody.cpp for the
// soft line break rule).
QByteArray encodeQuotedPrintable(const QByteArray& value);

// A fresh random boundary that does not occur in body.
QByteArray makeBoundary(const QByteArray& body);

// The multipart/form-data body with the parts "image" = base64Text and
// "type" = "base64", under a fresh boundary that occurs nowhere in it.
struct UploadBody {
    QByteArray boundary;
    QByteArray data;
};
UploadBody buildUploadBody(const QByteArray& base64Text);

// The same with a given boundary, which must not occur in the encoded values.
QByteArray buildUploadBody(const QByteArray& base64Text, const QByteArray& boundary);

// The largest reply body that is read at all, and the deepest nesting of
// arrays and objects a readable reply may have.
constexpr qsizetype maxReplyBytes = 1024 * 1024;
constexpr int maxReplyDepth = 64;

// The link in a raw reply body: the string "data"."link" when "data" is an
// object, else the top-level string "link". Empty unless it is an absolute
// http or https address with a host and without control characters or
// bidirectional formatting characters, and the body is readable JSON of at
// most maxReplyBytes and maxReplyDepth.
QString replyLink(const QByteArray& body);

// The service's own error text in a reply ("data"."error" or its
// "message", and the "errors" list's "detail" or "message"); empty when the
// reply carries none or is not readable JSON.
QString serviceErrorText(const QByteArray& replyBody);

// Whether two absolute addresses share scheme, host and port: the only
// place a redirect of the upload is followed to. Hosts compare without
// regard to case, and a port left out is the scheme's own (443 for https).
// False when either does not parse.
bool isSameOrigin(const std::string& address, const std::string& other);

// libcurl's global set-up. Call once from the main thread at start; the
// client calls it again (guarded) in case nobody did.
void initUploadLibrary();

// The whole upload of one delivery, on the calling (worker) thread: up to
// three attempts within config.limits.totalMs. Another attempt follows only
// when the picture cannot have reached the host (no connection, no secure
// channel) or when the host answered and asking again may help; once the
// picture has gone out and the answer fails to come, the upload ends, as the
// host may hold it already. Redirects are followed within the address's own
// scheme, host and port only. Setting *cancel ends it within about 50 ms
// with a Failed outcome.
UploadOutcome uploadRegion(const QByteArray& jpeg, const UploadConfig& config,
                            const std::atomic<bool>* cancel = nullptr);
