#pragma once
// The image host upload: the request body, one HTTPS client per worker,
// the attempts of one delivery and the background worker that hands the
// outcome back to the user-interface thread.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

// Where and as whom to upload. Filled by the caller from the settings at the
// moment of the delivery; the worker reads nothing else.
struct TUploadConfig {
    std::string Url = "https://api.imgur.com/3/image";
    std::string ClientId;
    // PEM bundle trusted in addition to the system store; empty = system only.
    std::string CaFile;
};

enum class TUploadResult {
    Nothing,  // empty JPEG: nothing was sent
    Link,     // the reply held a link (Text, possibly empty)
    NoLink,   // the reply parsed but held no link
    Failed,   // every attempt failed; Text describes the last error
};

struct TUploadOutcome {
    TUploadResult Kind = TUploadResult::Nothing;
    QString Text;  // the link for Link, the error description for Failed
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

// The link of a parsed reply: "data"."link" when "data" is an object, else
// the top-level "link". False when there is none.
bool FindReplyLink(const nlohmann::json& Reply, QString& Link);

// The service's own error text in an error reply ("data"."error", or the
// "errors" list); empty when the reply carries none or is not JSON.
QString ServiceErrorText(const QByteArray& ReplyBody);

// libcurl's global set-up. Call once from the main thread at start; the
// client calls it again (guarded) in case nobody did.
void InitUploadLibrary();

// One attempt's result.
struct TPostResult {
    bool Ok = false;
    long Status = 0;        // final HTTP status, 0 when none arrived
    QByteArray Body;        // the final reply's body
    QString Error;          // why the attempt failed, when !Ok
};

// An HTTPS client for one worker: one libcurl handle reused across the
// attempts, so connections' cookies carry over from one attempt to the next.
class TUploadClient {
public:
    explicit TUploadClient(TUploadConfig Config);
    ~TUploadClient();
    TUploadClient(const TUploadClient&) = delete;
    TUploadClient& operator=(const TUploadClient&) = delete;

    // POSTs Body with the given boundary; fails on no connection, TLS
    // errors, refused redirects and HTTP status >= 400.
    TPostResult Post(const QByteArray& Body, const QByteArray& Boundary);

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// The whole upload of one delivery, on the calling (worker) thread: up to
// three attempts, 100 ms apart.
TUploadOutcome UploadRegion(const QByteArray& Jpeg, const TUploadConfig& Config);

using TFinishUpload = std::function<void(const TUploadOutcome&, const QByteArray&)>;

// Starts a detached worker that runs UploadRegion on its own copy of Jpeg and
// then runs FinishUpload(outcome, Jpeg) on UiContext's thread, waiting until
// it has run. If UiContext is destroyed first (the program exits without
// waiting for workers), FinishUpload is dropped and the worker just ends; so
// UiContext should outlive whatever FinishUpload touches. A null UiContext
// drops the result.
void StartUpload(QByteArray Jpeg, TUploadConfig Config, QObject* UiContext,
                 TFinishUpload FinishUpload);
