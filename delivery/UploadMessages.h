#pragma once
// Inside the upload: the plain words a failed upload is told in, for the
// warning the user reads.

#include <QByteArray>
#include <QString>

#include <string>

#include "delivery/UploadAttempt.h"

namespace UploadDetail {

// The service's text cut to a readable length, with no line breaks or
// hidden characters of its own.
QString shownServiceText(const QByteArray& body);
// "Start (HTTP 403: service text)." with whatever of the two there is.
QString sentence(const QString& start, long status, const QString& service = {});
QString cancelledText();
QString notHttpsText(const std::string& url);
QString timedOutText(long status);
QString transportText(const Attempt& attempt);
QString redirectText(const Attempt& attempt);
// The picture went out, then the connection failed: the host may have it.
QString mayHaveArrivedText(const Attempt& attempt);
QString waitText(qint64 seconds, long status, const QString& service);
QString refusedText(long status, const QString& service);
QString missingClientIdText();
// "The picture was not deleted from the image host." and the reason.
QString notDeletedText(const QString& reason);

}  // namespace UploadDetail
