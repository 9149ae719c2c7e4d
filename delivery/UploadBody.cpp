// The multipart/form-data body of an upload: the picture as base64 lines,
// quoted-printable, under a boundary that occurs nowhere else.

#include "delivery/Upload.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int base64LineLength = 76;
// A soft break follows the encoded character (or "=XX" escape) that brings
// the line to this length or beyond, whenever more of the same line follows.
// Base64 lines of 76 characters therefore become 70 characters plus "=",
// then the remaining 6; the longest possible encoded line is 69 + 3 + "=" =
// 73 characters, inside the 76 that RFC 2045 allows.
constexpr int qpLineLength = 70;

}  // namespace

QByteArray encodeBase64Lines(const QByteArray& bytes) {
    // Encoded in blocks of whole lines (a multiple of 3 bytes, so the result
    // equals encoding everything at once) to skip a second full-size buffer.
    constexpr qsizetype lineBytes = base64LineLength / 4 * 3;  // 57
    constexpr qsizetype blockBytes = lineBytes * 64;
    const qsizetype chars = (bytes.size() + 2) / 3 * 4;
    QByteArray out;
    out.resize(chars + 2 * (chars / base64LineLength));
    char* dst = out.data();
    for (qsizetype start = 0; start < bytes.size(); start += blockBytes) {
        const QByteArray block =
            QByteArray::fromRawData(bytes.constData() + start, std::min(blockBytes, bytes.size() - start))
                .toBase64();
        const char* src = block.constData();
        qsizetype left = block.size();
        while (left >= base64LineLength) {
            memcpy(dst, src, base64LineLength);
            dst += base64LineLength;
            src += base64LineLength;
            *dst++ = '\r';
            *dst++ = '\n';
            left -= base64LineLength;
        }
        memcpy(dst, src, left);  // only the last block has a short line
        dst += left;
    }
    Q_ASSERT(dst == out.data() + out.size());
    return out;
}

namespace {

// Appends the encoded value to out.
void appendQuotedPrintable(QByteArray& out, const QByteArray& value) {
    static const char hex[] = "0123456789ABCDEF";
    // Printable ASCII but "=" passes as it is; spaces and tabs are escaped
    // too, so no encoded line can end in white space.
    static const auto literal = [] {
        std::array<bool, 256> table{};
        for (int c = 33; c <= 126; ++c)
            table[c] = c != '=';
        return table;
    }();
    const char* in = value.constData();
    const qsizetype size = value.size();
    auto isLiteral = [&](qsizetype i) { return literal[static_cast<unsigned char>(in[i])]; };
    auto hardBreakAt = [&](qsizetype i) { return i + 1 < size && in[i] == '\r' && in[i + 1] == '\n'; };

    // Sized for base64 text (one soft break per 70 characters); grows when
    // other bytes need escapes. Runs of literal characters are copied whole:
    // a 10 MB picture gives a 14 MB text.
    const qsizetype start = out.size();
    out.resize(start + size + size / 35 + 256);
    char* dst = out.data() + start;
    int lineLength = 0;
    qsizetype i = 0;
    while (i < size) {
        // One pass writes at most a line's worth: 70 + an escape + a break.
        if (out.data() + out.size() - dst < 128) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
        }
        if (hardBreakAt(i)) {
            *dst++ = '\r';
            *dst++ = '\n';
            lineLength = 0;
            i += 2;
            continue;
        }
        // Here lineLength < 70: a full line has just been broken or ended.
        const qsizetype limit = std::min(size, i + (qpLineLength - lineLength));
        qsizetype run = i;
        while (run < limit && isLiteral(run))
            ++run;
        memcpy(dst, in + i, run - i);
        dst += run - i;
        lineLength += static_cast<int>(run - i);
        i = run;
        if (i < size && lineLength < qpLineLength && !hardBreakAt(i)) {
            const unsigned char c = static_cast<unsigned char>(in[i++]);
            *dst++ = '=';
            *dst++ = hex[c >> 4];
            *dst++ = hex[c & 15];
            lineLength += 3;
        }
        // The line has reached its length: break it, unless it ends here anyway.
        if (lineLength >= qpLineLength && i < size && !hardBreakAt(i)) {
            *dst++ = '=';
            *dst++ = '\r';
            *dst++ = '\n';
            lineLength = 0;
        }
    }
    out.truncate(dst - out.data());
}

}  // namespace

QByteArray encodeQuotedPrintable(const QByteArray& value) {
    QByteArray out;
    appendQuotedPrintable(out, value);
    return out;
}

QByteArray makeBoundary(const QByteArray& body) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        QByteArray boundary = "----ClipvaneBoundary";
        for (int i = 0; i < 24; ++i)
            boundary.append(alphabet[QRandomGenerator::system()->bounded(62)]);
        if (!body.contains(boundary))
            return boundary;
    }
}

namespace {

void appendPart(QByteArray& body, const QByteArray& boundary, const char* name,
                const QByteArray& value) {
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n");
    body.append("Content-Type: text/plain\r\n");
    body.append("Content-Transfer-Encoding: quoted-printable\r\n");
    body.append("\r\n");
    appendQuotedPrintable(body, value);
    body.append("\r\n");
}

// Three delimiters are the body's own; any other occurrence of the boundary
// would cut a value short.
bool boundaryOnlyDelimits(const QByteArray& body, const QByteArray& boundary) {
    return body.count(boundary) == 3;
}

}  // namespace

QByteArray buildUploadBody(const QByteArray& base64Text, const QByteArray& boundary) {
    QByteArray body;
    // The encoded text is at most about 3 % longer than the base64 text.
    body.reserve(base64Text.size() + base64Text.size() / 32 + 4 * boundary.size() + 512);
    appendPart(body, boundary, "image", base64Text);
    appendPart(body, boundary, "type", "base64");
    body.append("--").append(boundary).append("--\r\n");
    return body;
}

UploadBody buildUploadBody(const QByteArray& base64Text) {
    UploadBody body;
    // Built straight into the body, then checked: a 14 MB text is not worth
    // encoding twice for a collision that base64 text cannot produce.
    do {
        body.boundary = makeBoundary(QByteArray());
        body.data = buildUploadBody(base64Text, body.boundary);
    } while (!boundaryOnlyDelimits(body.data, body.boundary));
    return body;
}
