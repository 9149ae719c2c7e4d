#pragma once
// The image host upload: the request body, the reading of the host's reply
// and the attempts of one delivery. UploadQueue.h runs them in the
// background.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <string>

// Time limits of one delivery's upload.
struct TUploadLimits {
    int ConnectMs = 15000;       // to open a connection, per attempt
    int LowSpeedBytes = 1024;    // an attempt moving less than this per second...
    int LowSpeedSeconds = 20;    // ...for this long is given up
    int TotalMs = 110000;        // all attempts and pauses together

    // The defaults, shortened by CLIPVANE_UPLOAD_LIMITS =
    // "connect_ms,low_speed_seconds,total_ms" (for tests). A field that is
    // not a positive whole number keeps its default; a value without
    // exactly three fields is ignored.
    static TUploadLimits fromEnvironment();
};

// Where and as whom to upload. Filled by the caller from the settings at the
// moment of the delivery; the worker reads nothing else.
struct TUploadConfig {
    std::string Url = "https://api.imgur.com/3/image";
    std::string ClientId;
    // PEM bundle trusted in addition to the system store; empty = system only.
    std::string CaFile;
    TUploadLimits Limits = TUploadLimits::fromEnvironment();
};

enum class TUploadResult {
    Nothing,  // empty JPEG: nothing was sent
    Link,     // the reply held a usable link (Text)
    Failed,   // no link came back; Text says why in plain words
};

struct TUploadOutcome {
    TUploadResult Kind = TUploadResult::Nothing;
    QString Text;     // the link for Link, a plain-language description for Failed
    long Status = 0;  // the last attempt's HTTP status, 0 when none arrived
};

// Standard base64 with CR LF after every 76 output characters, the last
// full line included; no other breaks.
QByteArray EncodeBase64Lines(const QByteArray& Bytes);

// Quoted-printable form of a multipart part value (see Upload.cpp for the
// soft line break rule).
QByteArray EncodeQuotedPrintable(const QByteArray& Value);

// A fresh random boundary that does not occur in Body.
QByteArray MakeBoundary(const QByteArray& Body);

// The multipart/form-data body with the parts "image" = Base64Text and
// "type" = "base64", under a fresh boundary that occurs nowhere in it.
struct TUploadBody {
    QByteArray Boundary;
    QByteArray Data;
};
TUploadBody BuildUploadBody(const QByteArray& Base64Text);

// The same with a given boundary, which must not occur in the encoded values.
QByteArray BuildUploadBody(const QByteArray& Base64Text, const QByteArray& Boundary);

// The largest reply body that is read at all, and the deepest nesting of
// arrays and objects a readable reply may have.
constexpr qsizetype MaxReplyBytes = 1024 * 1024;
constexpr int MaxReplyDepth = 64;

// The link in a raw reply body: the string "data"."link" when "data" is an
// object, else the top-level string "link". Empty unless it is an absolute
// http or https address with a host and without control characters or
// bidirectional formatting characters, and the body is readable JSON of at
// most MaxReplyBytes and MaxReplyDepth.
QString ReplyLink(const QByteArray& Body);

// The service's own error text in a reply ("data"."error" or its
// "message", and the "errors" list's "detail" or "message"); empty when the
// reply carries none or is not readable JSON.
QString ServiceErrorText(const QByteArray& ReplyBody);

// libcurl's global set-up. Call once from the main thread at start; the
// client calls it again (guarded) in case nobody did.
void InitUploadLibrary();

// The whole upload of one delivery, on the calling (worker) thread: up to
// three attempts within Config.Limits.TotalMs. Setting *Cancel ends it
// within about 50 ms with a Failed outcome.
TUploadOutcome UploadRegion(const QByteArray& Jpeg, const TUploadConfig& Config,
                            const std::atomic<bool>* Cancel = nullptr);
