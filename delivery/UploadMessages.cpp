// The plain words of a failed upload, as the warning shows them: what
// went wrong in the user's terms, with the host's status and its own text.

#include "delivery/UploadMessages.h"

#include <QCoreApplication>

#include "delivery/Upload.h"
#include "delivery/UploadReplyRead.h"

#include <QStringList>

#include <cerrno>

namespace {
// The texts of this file, in the user's language.
class Texts {
    // Strings below are translated under the context UploadMessages.
    Q_DECLARE_TR_FUNCTIONS(UploadMessages)
};

// Longer redirect addresses are cut in the warning.
constexpr qsizetype maxShownAddress = 200;
// Longer service texts are cut: they end up in a message box.
constexpr qsizetype maxServiceText = 300;

// A redirect's target as the warning shows it: printable ASCII, anything
// else escaped, long ones cut.
QString shownAddress(const QByteArray& address) {
    static const char hex[] = "0123456789ABCDEF";
    QString shown;
    // Each byte is judged alone: 0x21 to 0x7E stays as it is, while a space, a control byte or any
    // byte of 0x7F and above becomes '%' with two upper-case hex digits, high nibble first, so a
    // space shows as %20.
    for (const char byte : address) {
        // The length is checked before each byte, so the mark is added only when bytes remain, and
        // the text can run two characters past 200 when the last piece was an escape.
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

}  // namespace

namespace UploadDetail {

QString shownServiceText(const QByteArray& body) {
    QString text = serviceErrorText(body);
    // Hidden characters become spaces first, so simplified() then folds them, line breaks and
    // other whitespace into single spaces and trims the ends.
    for (QChar& c : text)
        if (isHiddenCharacter(c.unicode()))
            c = QLatin1Char(' ');
    text = text.simplified();
    // The cut comes after simplifying, so the 300 count only what is shown; one added character
    // marks the cut.
    if (text.size() > maxServiceText)
        text = text.left(maxServiceText) + QChar(0x2026);
    return text;
}

QString sentence(const QString& start, long status, const QString& service) {
    QStringList details;
    // Only a positive status is shown. Traced: ("The host refused", 403, "bad key") gives "The
    // host refused (HTTP 403: bad key)."; with 0 and no service text it gives "The host refused.".
    if (status > 0)
        details << QStringLiteral("HTTP %1").arg(status);
    if (!service.isEmpty())
        details << service;
    if (details.isEmpty())
        return start + QLatin1Char('.');
    return start + QStringLiteral(" (") + details.join(QStringLiteral(": ")) + QStringLiteral(").");
}

QString cancelledText() {
    return Texts::tr("The upload was cancelled.");
}

QString notHttpsText(const std::string& url) {
    return Texts::tr("The upload address \"%1\" is not an https:// address, so nothing was sent.")
        .arg(QString::fromStdString(url));
}

QString timedOutText(long status) {
    // No service text is passed, so only the status can appear.
    return sentence(Texts::tr("The image host did not answer in time"), status);
}

QString transportText(const Attempt& attempt) {
    const long status = attempt.status;
    switch (attempt.code) {
    case CURLE_COULDNT_CONNECT:
        // The operating system's error of the failed connect picks the more precise words; any
        // other error gets the general sentence.
        if (attempt.osError == ECONNREFUSED)
            return Texts::tr("The image host could not be reached (connection refused).");
        if (attempt.osError == ENETUNREACH || attempt.osError == EHOSTUNREACH)
            return Texts::tr("The image host could not be reached (no route to it). "
                             "Is the computer online?");
        return Texts::tr("The image host could not be reached.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return Texts::tr("The image host's name could not be found. Is the computer online?");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Texts::tr("The proxy's name could not be found. Is the computer online?");
    case CURLE_OPERATION_TIMEDOUT:
        return timedOutText(status);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return Texts::tr("The image host's certificate could not be verified.");
    case CURLE_SSL_CACERT_BADFILE:
        return Texts::tr("The certificate file named as ca_file could not be read.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return Texts::tr("A secure connection to the image host could not be made.");
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The address itself is checked before any attempt, so only a
        // redirect can lead elsewhere than https.
        return sentence(Texts::tr("The image host redirected the upload to an address that is not secure"),
                        status);
    case CURLE_TOO_MANY_REDIRECTS:
        return sentence(Texts::tr("The image host redirected the upload too many times"), status);
    case CURLE_GOT_NOTHING:
        return Texts::tr("The image host closed the connection without answering.");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return sentence(Texts::tr("The connection to the image host broke off"), status);
    case CURLE_WRITE_ERROR:
        if (attempt.tooLarge)
            return sentence(Texts::tr("The image host's reply was too large to read"), status);
        // A write error without tooLarge falls through to the numbered message below.
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return sentence(Texts::tr("The image host's answer could not be understood"), status);
    case CURLE_URL_MALFORMAT:
        return Texts::tr("The upload address is not a valid address, so nothing was sent.");
    case CURLE_OUT_OF_MEMORY:
        return Texts::tr("There was not enough memory for the upload.");
    case CURLE_ABORTED_BY_CALLBACK:
        return cancelledText();
    default:
        break;
    }
    // Codes with no words of their own end here: the library's code number is shown, with the HTTP
    // status only when one came back.
    if (status > 0)
        return Texts::tr("The upload failed (network error %1, HTTP %2).").arg(int(attempt.code)).arg(status);
    return Texts::tr("The upload failed (network error %1).").arg(int(attempt.code));
}

QString redirectText(const Attempt& attempt) {
    // A target that is not https gets the same words as CURLE_UNSUPPORTED_PROTOCOL in
    // transportText; otherwise the escaped target is named.
    if (!isHttpsUrl(attempt.redirectedTo.toStdString()))
        return sentence(Texts::tr("The image host redirected the upload to an address that is not secure"),
                        attempt.status);
    return Texts::tr("The image host redirected the upload to another address (%1), which Clipvane does "
                     "not follow.")
        .arg(shownAddress(attempt.redirectedTo));
}

QString mayHaveArrivedText(const Attempt& attempt) {
    // Adds " (HTTP n)" only for a positive status, then the doubt clause, so a timeout after the
    // whole picture with status 0 reads "...after receiving the picture; it may have been uploaded
    // anyway.".
    const auto maybe = [&](const QString& start) {
        QString text = start;
        if (attempt.status > 0)
            text += QStringLiteral(" (HTTP %1)").arg(attempt.status);
        return text + Texts::tr("; it may have been uploaded anyway.");
    };
    switch (attempt.code) {
    case CURLE_OPERATION_TIMEDOUT:
        // wholePictureSent tells a wait for the answer apart from a stall while the picture was
        // still going out.
        return maybe(attempt.wholePictureSent
                         ? Texts::tr("The image host did not answer in time after receiving the picture")
                         : Texts::tr("The upload stalled part of the way through the picture"));
    case CURLE_GOT_NOTHING:
        return maybe(Texts::tr("The image host closed the connection without answering after it received "
                               "the picture"));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return maybe(attempt.wholePictureSent
                         ? Texts::tr("The connection to the image host broke off after it received the picture")
                         : Texts::tr("The connection to the image host broke off while the picture was being "
                                     "sent"));
    default:
        // Other codes keep transportText's full sentence, which already ends in a period, and add
        // the doubt as a sentence of its own.
        return transportText(attempt) + Texts::tr(" It may have been uploaded anyway.");
    }
}

QString waitText(qint64 seconds, long status, const QString& service) {
    QString start = Texts::tr("The image host is busy and asked to wait");
    // Minutes round up from 120 seconds on: 150 gives (150 + 59) / 60 = 3 minutes; 2 to 119 are
    // shown in seconds, 0 and 1 as "a second", and a negative value adds no time at all.
    if (seconds >= 120)
        start += Texts::tr(" %1 minutes").arg((seconds + 59) / 60);
    else if (seconds > 1)
        start += Texts::tr(" %1 seconds").arg(seconds);
    else if (seconds >= 0)
        start += Texts::tr(" a second");
    return sentence(start + Texts::tr(" before the next upload"), status, service);
}

QString refusedText(long status, const QString& service) {
    // A status of 500 and above reads as the host failing; anything lower, 0 included, reads as a
    // refusal.
    return sentence(status >= 500 ? Texts::tr("The image host could not take the upload")
                                  : Texts::tr("The image host refused the upload"),
                    status, service);
}

QString missingClientIdText() {
    return Texts::tr("No client_id is set: add your image host client id as client_id in the "
                     "[Pictures] section of clipvane.ini.");
}

QString notDeletedText(const QString& reason) {
    // The reason follows after one space, as a second sentence.
    return Texts::tr("The picture was not deleted from the image host.") + QLatin1Char(' ') + reason;
}

}  // namespace UploadDetail
