#pragma once
// Inside the upload: what one attempt of the client brought back, as the
// client decides on the next attempt and the texts tell the user of it.

#include <QByteArray>

#include <curl/curl.h>

#include <string>

namespace UploadDetail {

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

bool isHttpsUrl(const std::string& url);

}  // namespace UploadDetail
