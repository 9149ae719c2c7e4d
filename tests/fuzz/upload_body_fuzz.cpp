// The upload body's three encoders on arbitrary bytes, each read back by a
// decoder written here straight from the MIME rules (RFC 2045, 2046), so a
// slip in the encoder's line bookkeeping cannot hide behind the same slip in
// a shared helper.

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "delivery/Upload.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr qsizetype maxLine = 76;

// The pieces between CR LF pairs; nullopt when a CR or LF stands alone.
std::optional<QList<QByteArray>> crlfLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.append(text.mid(start, i - start));
            start = i + 2;
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            return std::nullopt;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict standard base64: whole quads, "=" only as the last one or two
// characters, and the unused bits of the last digit zero.
std::optional<QByteArray> decodeBase64(const QByteArray& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray out;
    for (qsizetype q = 0; q < text.size(); q += 4) {
        const bool last = q + 4 == text.size();
        const int pad = (text[q + 3] == '=') + (text[q + 2] == '=' && text[q + 3] == '=');
        if (pad > 0 && !last)
            return std::nullopt;
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = k >= 4 - pad ? 0 : base64Digit(text[q + k]);
            if (d < 0)
                return std::nullopt;
            bits = bits << 6 | static_cast<uint32_t>(d);
        }
        if ((pad == 1 && (bits & 0xFF)) || (pad == 2 && (bits & 0xFFFF)))
            return std::nullopt;
        out.append(static_cast<char>(bits >> 16));
        if (pad < 2)
            out.append(static_cast<char>(bits >> 8 & 0xFF));
        if (pad < 1)
            out.append(static_cast<char>(bits & 0xFF));
    }
    return out;
}

int upperHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Quoted-printable as a receiver reads it, refusing what RFC 2045 forbids
// an encoder to write: lines over 76 characters, white space at a line end,
// control characters, "=" other than before two upper-case hex digits or as
// a soft break at the end of a line.
std::optional<QByteArray> decodeQuotedPrintable(const QByteArray& text) {
    const auto lines = crlfLines(text);
    if (!lines)
        return std::nullopt;
    QByteArray out;
    for (qsizetype n = 0; n < lines->size(); ++n) {
        const QByteArray& line = lines->at(n);
        if (line.size() > maxLine)
            return std::nullopt;
        if (!line.isEmpty() && (line.back() == ' ' || line.back() == '\t'))
            return std::nullopt;
        bool soft = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c == '=') {
                if (i + 1 == line.size()) {
                    soft = true;
                    break;
                }
                if (i + 2 >= line.size())
                    return std::nullopt;
                const int hi = upperHexDigit(line[i + 1]);
                const int lo = upperHexDigit(line[i + 2]);
                if (hi < 0 || lo < 0)
                    return std::nullopt;
                out.append(static_cast<char>(hi << 4 | lo));
                i += 2;
            } else if ((c >= 33 && c <= 126) || c == ' ' || c == '\t') {
                out.append(static_cast<char>(c));
            } else {
                return std::nullopt;
            }
        }
        const bool lastLine = n + 1 == lines->size();
        if (soft && lastLine)
            return std::nullopt;  // a soft break promises more text
        if (!soft && !lastLine)
            out.append("\r\n");
    }
    return out;
}

void checkBase64Lines(const QByteArray& bytes) {
    const QByteArray encoded = encodeBase64Lines(bytes);
    const auto lines = crlfLines(encoded);
    FUZZ_CHECK(lines.has_value());
    // A break after every full line, the last one included, and nowhere else.
    for (qsizetype n = 0; n + 1 < lines->size(); ++n)
        FUZZ_CHECK(lines->at(n).size() == maxLine);
    FUZZ_CHECK(lines->back().size() < maxLine);
    const auto decoded = decodeBase64(lines->join());
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(*decoded == bytes);
}

void checkQuotedPrintable(const QByteArray& bytes) {
    const auto decoded = decodeQuotedPrintable(encodeQuotedPrintable(bytes));
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(*decoded == bytes);
}

// One form-data part: its headers and its decoded value.
struct Part {
    QList<QByteArray> headers;
    QByteArray value;
};

std::optional<Part> readPart(const QByteArray& raw) {
    const qsizetype gap = raw.indexOf("\r\n\r\n");
    if (gap < 0)
        return std::nullopt;
    const auto headers = crlfLines(raw.left(gap));
    const auto value = decodeQuotedPrintable(raw.mid(gap + 4));
    if (!headers || !value)
        return std::nullopt;
    return Part{*headers, *value};
}

bool describes(const Part& part, const char* name) {
    const QByteArray disposition = QByteArray("Content-Disposition: form-data; name=\"") + name + '"';
    return part.headers.contains(disposition) &&
           part.headers.contains("Content-Transfer-Encoding: quoted-printable");
}

void checkUploadBody(const QByteArray& text) {
    const UploadBody body = buildUploadBody(text);
    const QByteArray& b = body.boundary;
    const QByteArray& data = body.data;

    // RFC 2046: 1 to 70 characters, none that would need quoting.
    FUZZ_CHECK(!b.isEmpty() && b.size() <= 70);
    for (char c : b)
        FUZZ_CHECK(QByteArray("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?").contains(c));

    // The boundary stands at the three delimiters and nowhere else.
    const QByteArray first = "--" + b + "\r\n";
    const QByteArray middle = "\r\n--" + b + "\r\n";
    const QByteArray close = "\r\n--" + b + "--\r\n";
    FUZZ_CHECK(data.count(b) == 3);
    FUZZ_CHECK(data.startsWith(first));
    FUZZ_CHECK(data.endsWith(close));
    const qsizetype split = data.indexOf(middle);
    FUZZ_CHECK(split > 0);

    const auto lines = crlfLines(data);
    FUZZ_CHECK(lines.has_value());
    for (const QByteArray& line : *lines)
        FUZZ_CHECK(line.size() <= maxLine);

    const auto image = readPart(data.mid(first.size(), split - first.size()));
    const qsizetype secondStart = split + middle.size();
    const auto type = readPart(data.mid(secondStart, data.size() - close.size() - secondStart));
    FUZZ_CHECK(image.has_value() && type.has_value());
    FUZZ_CHECK(describes(*image, "image"));
    FUZZ_CHECK(describes(*type, "type"));
    FUZZ_CHECK(image->value == text);
    FUZZ_CHECK(type->value == "base64");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkBase64Lines(bytes);
    checkQuotedPrintable(bytes);
    // The program sends base64 text; any bytes at all must survive as well.
    checkUploadBody(bytes);
    checkUploadBody(encodeBase64Lines(bytes));
    return 0;
}
