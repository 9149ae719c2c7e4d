#pragma once
// Inside the upload: the host's reply read once, for the client that takes
// the link from it and for the texts that quote the host's own words.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include "delivery/Upload.h"

namespace UploadDetail {

enum class ReplyRead { Ok, TooLarge, TooDeep, Unreadable };

// With repairUtf8, stray bytes that are not UTF-8 become U+FFFD instead of
// making the whole reply unreadable: good enough for an error text that is
// only shown, never for a link, which must be exactly what the host sent.
// MaxBytes bounds the body (maxReplyBytes for the host's replies).
ReplyRead readReply(const QByteArray& body, nlohmann::json& reply, bool repairUtf8 = false,
                    qsizetype maxBytes = maxReplyBytes);

// Characters that have no business in an address the user is shown and
// pastes: C0 and C1 controls (NUL, CR and LF among them), DEL, and the
// bidirectional marks, embeddings, overrides and isolates that can make an
// address read differently from where it leads.
bool isHiddenCharacter(char16_t c);

// The link of a read reply; empty when there is no usable one. Only a
// string can be a link: anything else would have to be printed back into
// text, and a printed number or object is no address anyway.
QString linkOf(const nlohmann::json& reply);

// An absolute http or https address with a host and no hidden characters.
bool isUsableLink(const QString& link);

// The "deletehash" next to the link (in "data", else at the top level);
// empty unless it is a string that passes isValidDeleteHash.
QString deleteHashOf(const nlohmann::json& reply);

}  // namespace UploadDetail
