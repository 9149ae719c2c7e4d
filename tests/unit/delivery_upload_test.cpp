// The upload body and the reply reading: no network here.
#include "delivery/Upload.h"
#include "tests/unit/delivery_test_bytes.h"
#include "tests/unit/scoped_env.h"

#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a byte array of count copies of c, used to construct inputs and expected outputs whose
// length is the point of the case.
QByteArray repeat(char c, int count) { return QByteArray(count, c); }

// ---- encodeBase64Lines ------------------------------------------------------

TEST(encodeBase64Lines, WorkedExamples) {
    // Short input gives one line shorter than 76 characters, and such a final line gets no CR LF,
    // so "abc" is exactly its four base64 characters and empty input stays empty.
    EXPECT_EQ(encodeBase64Lines("abc"), QByteArray("YWJj"));
    EXPECT_EQ(encodeBase64Lines(QByteArray()), QByteArray());

    // 57 bytes encode to exactly 76 characters (57 / 3 * 4), a full line, so a CR LF follows even
    // at the very end: 76 + 2 = 78.
    const QByteArray line57 = encodeBase64Lines(repeat('x', 57));
    ASSERT_EQ(line57.size(), 78);
    EXPECT_EQ(line57.left(76), repeat('x', 57).toBase64());
    EXPECT_EQ(line57.right(2), QByteArray("\r\n"));

    // One byte past a full line: the first 57 bytes fill 76 characters plus CR LF, and the 58th
    // byte becomes a padded group of 4 with no trailing break, 82 in all.
    const QByteArray line58 = encodeBase64Lines(repeat('x', 58));
    ASSERT_EQ(line58.size(), 76 + 2 + 4);
    EXPECT_EQ(line58.mid(76, 2), QByteArray("\r\n"));
    EXPECT_TRUE(line58.endsWith("eA=="));
}

// Every length class around the line size: a CR LF after each 76 characters
// (also at the very end), nothing else, and the same characters as encoding
// the whole input at once.
TEST(encodeBase64Lines, BreaksEveryLineOf76AroundTheBoundaries) {
    // Sizes cluster around multiples of 57 bytes (one 76-character line), so 57, 114 and 570 end
    // exactly on a line, while their neighbours leave a partial last line or fall one byte short.
    for (int size : {1, 2, 3, 51, 52, 53, 55, 56, 57, 58, 59, 113, 114, 115, 116, 510, 511, 570, 571}) {
        SCOPED_TRACE(size);
        const QByteArray input = randomBytes(size, size);
        const QByteArray Reference = input.toBase64();
        const QByteArray text = encodeBase64Lines(input);

        // Walks the output line by line, joining the pieces between CR LF pairs so they can be
        // compared with one unbroken encoding of the same input.
        QByteArray joined;
        qsizetype pos = 0;
        int fullLines = 0;
        while (pos < text.size()) {
            const qsizetype lineEnd = text.indexOf("\r\n", pos);
            // No further CR LF means this is the final partial line; a full 76-character line here
            // would show a missing break.
            if (lineEnd < 0) {
                EXPECT_LT(text.size() - pos, 76) << "last line without CR LF must be short";
                joined += text.mid(pos);
                break;
            }
            EXPECT_EQ(lineEnd - pos, 76) << "line " << fullLines;
            joined += text.mid(pos, lineEnd - pos);
            ++fullLines;
            pos = lineEnd + 2;
        }
        EXPECT_EQ(joined, Reference);
        // Full lines equal whole 76-character groups of the unbroken encoding: for 58 bytes the
        // reference is 80 characters, so 80 / 76 gives 1 line.
        EXPECT_EQ(fullLines, Reference.size() / 76);
    }
}

// ---- encodeQuotedPrintable --------------------------------------------------

struct QpCase {
    // Trace label for the case, shown when an expectation fails.
    const char* Name;
    QByteArray Value;
    QByteArray expected;
};

// Soft breaks follow the character (or escape) that brings a line to 70,
// when more of that line follows.
TEST(encodeQuotedPrintable, SoftBreaksAndEscapes) {
    // A soft line break is an equals sign followed by CR LF, which a decoder drops.
    const QByteArray soft = "=\r\n";
    // Escapes are never split, and the break comes after the escape. With 67 letters, "=3D" ends
    // at 70. With 68 letters, it ends at 71. With 66 letters, "=3D" ends at 69 and the next letter
    // reaches 70. Each of these is followed by a soft break only because more of the line follows.
    // A literal CR LF passes through as a hard break and restarts the count. Bytes such as space,
    // tab, lone CR or LF, and 0xFF are escaped as two uppercase hex digits.
    const std::vector<QpCase> cases = {
        {"short", "base64", "base64"},
        {"pad", "YQ==", "YQ=3D=3D"},
        {"69", repeat('A', 69), repeat('A', 69)},
        {"70 ends there", repeat('A', 70), repeat('A', 70)},
        {"71", repeat('A', 71), repeat('A', 70) + soft + "A"},
        {"140", repeat('A', 140), repeat('A', 70) + soft + repeat('A', 70)},
        {"141", repeat('A', 141), repeat('A', 70) + soft + repeat('A', 70) + soft + "A"},
        {"escape reaching 70", repeat('A', 67) + "=B", repeat('A', 67) + "=3D" + soft + "B"},
        {"escape passing 70", repeat('A', 68) + "=B", repeat('A', 68) + "=3D" + soft + "B"},
        {"escape at 69", repeat('A', 66) + "=BC", repeat('A', 66) + "=3DB" + soft + "C"},
        {"escape ends value", repeat('A', 68) + "=", repeat('A', 68) + "=3D"},
        {"hard break at 70", repeat('A', 70) + "\r\nB", repeat('A', 70) + "\r\nB"},
        {"base64 line", repeat('A', 76) + "\r\n" + "AB==",
         repeat('A', 70) + soft + repeat('A', 6) + "\r\nAB=3D=3D"},
        {"line ends with CR LF", repeat('A', 76) + "\r\n", repeat('A', 70) + soft + repeat('A', 6) + "\r\n"},
        {"other bytes", QByteArray("a b\tc\nd\re\xff", 10), "a=20b=09c=0Ad=0De=FF"},
    };
    // SCOPED_TRACE tags any failing expectation with the case name so the table row can be found.
    for (const auto& Case : cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(encodeQuotedPrintable(Case.Value), Case.expected);
    }
}

// ---- The multipart body, read back by a parser of the test's own ------------

struct Part {
    // Header lines of one part, CR removed, in the order they appear.
    std::vector<QByteArray> headers;
    QByteArray Value;  // still encoded
};

// Splits body at the boundary delimiters of RFC 2046; fails the test on any
// structural fault.
std::vector<Part> parseMultipart(const QByteArray& body, const QByteArray& boundary) {
    // Returns the parts found so far whenever the structure breaks, after recording a failed
    // expectation.
    std::vector<Part> parts;
    // The first boundary starts the body with no CR LF before it, while every later delimiter
    // includes the CR LF that ends the previous part's content.
    const QByteArray first = "--" + boundary + "\r\n";
    const QByteArray delimiter = "\r\n--" + boundary;
    EXPECT_TRUE(body.startsWith(first));
    if (!body.startsWith(first))
        return parts;
    // Each loop round takes one part: the bytes up to the next delimiter, split at the first blank
    // line into headers and content.
    qsizetype pos = first.size();
    for (;;) {
        const qsizetype end = body.indexOf(delimiter, pos);
        EXPECT_GE(end, 0) << "missing delimiter";
        if (end < 0)
            return parts;
        const QByteArray chunk = body.mid(pos, end - pos);
        const qsizetype headerEnd = chunk.indexOf("\r\n\r\n");
        EXPECT_GE(headerEnd, 0);
        Part Part;
        // Splitting on LF and chopping a trailing CR turns "A\r\nB" into the header lines "A" and
        // "B".
        for (const QByteArray& line : chunk.left(headerEnd).split('\n'))
            Part.headers.push_back(line.endsWith('\r') ? line.chopped(1) : line);
        Part.Value = chunk.mid(headerEnd + 4);
        parts.push_back(Part);
        pos = end + delimiter.size();
        // After a delimiter, "--\r\n" must be the whole rest of the body to close it; anything
        // else must start with CR LF that leads into the next part.
        if (body.mid(pos) == "--\r\n")
            return parts;
        EXPECT_EQ(body.mid(pos, 2), "\r\n");
        pos += 2;
    }
}

// Decoding used only to check the encoder's output: soft breaks vanish, and each "=XX" becomes the
// byte with hex value XX. For example, "AQI=3D" becomes "AQI=".
QByteArray decodeQuotedPrintable(const QByteArray& encoded) {
    QByteArray Out;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '=') {
            Out += encoded[i];
        } else if (encoded.mid(i + 1, 2) == "\r\n") {
            // Skips the CR LF; together with the loop's increment this consumes all three
            // characters of the soft break.
            i += 2;
        } else {
            bool Ok = false;
            // Takes the two hex digits after the equals sign, and the loop's increment after i +=
            // 2 moves past the whole escape.
            Out += static_cast<char>(encoded.mid(i + 1, 2).toInt(&Ok, 16));
            EXPECT_TRUE(Ok) << "bad escape at " << i;
            i += 2;
        }
    }
    return Out;
}

// The three headers every part must carry, in this order, with the given form field name quoted.
const std::vector<QByteArray> expectedHeaders(const char* Name) {
    return {QByteArray("Content-Disposition: form-data; name=\"") + Name + "\"",
            "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"};
}

TEST(UploadBody, ParsesBackToTheJpeg) {
    // Sizes span a single padded group through many 76-character lines, so the content crosses
    // both the base64 and the quoted-printable line limits.
    for (int size : {1, 2, 3, 57, 1000, 100000}) {
        SCOPED_TRACE(size);
        const QByteArray jpeg = randomBytes(size, 1000 + size);
        const QByteArray text = encodeBase64Lines(jpeg);
        const UploadBody built = buildUploadBody(text);
        const QByteArray& boundary = built.boundary;
        const QByteArray& body = built.data;
        // The boundary appears three times: before each of the two parts and in the closing
        // delimiter. Any further occurrence would mean it leaked into the content.
        EXPECT_EQ(body.count(boundary), 3);

        const auto parts = parseMultipart(body, boundary);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].headers, expectedHeaders("image"));
        EXPECT_EQ(parts[1].headers, expectedHeaders("type"));
        // The second part names the encoding of the first, and "base64" needs no escaping.
        EXPECT_EQ(parts[1].Value, QByteArray("base64"));

        // No encoded line may pass the RFC's limit of 76.
        for (const QByteArray& line : parts[0].Value.split('\n'))
            EXPECT_LE(line.size(), 77);  // 76 plus the CR

        // The round trip checks each layer: undoing quoted-printable restores the base64 lines
        // exactly, and decoding these in strict mode after removing line breaks restores the
        // original bytes.
        const QByteArray decoded = decodeQuotedPrintable(parts[0].Value);
        EXPECT_EQ(decoded, text);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray(decoded).replace("\r\n", ""),
                                         QByteArray::AbortOnBase64DecodingErrors),
                  jpeg);
    }
}

TEST(UploadBody, TwoBytePictureCarriesEscapedPad) {
    // Two bytes give one padded group, so the pad character must reach the body as the escape =3D.
    const QByteArray text = encodeBase64Lines("\x01\x02");
    ASSERT_EQ(text, QByteArray("AQI="));
    const QByteArray body = buildUploadBody(text, "XYZ");
    // Content follows the blank line after the headers and ends right before the CR LF of the next
    // delimiter with the fixed boundary "XYZ". The body ends with the closing delimiter and CR LF,
    // and no filename or charset parameter appears.
    EXPECT_TRUE(body.contains("\r\n\r\nAQI=3D\r\n--XYZ\r\n")) << body.constData();
    EXPECT_TRUE(body.endsWith("\r\n--XYZ--\r\n"));
    EXPECT_FALSE(body.contains("filename"));
    EXPECT_FALSE(body.contains("charset"));
}

TEST(UploadBody, BoundaryIsFreshAndAbsentFromTheContent) {
    // Content is generated the way the upload body gets it, so the boundary check covers realistic
    // encoded text.
    const QByteArray content = encodeQuotedPrintable(encodeBase64Lines(randomBytes(5000, 7)));
    const QByteArray a = makeBoundary(content);
    const QByteArray b = makeBoundary(content);
    // Two calls on the same content must differ, so the boundary is not derived from the content
    // alone.
    EXPECT_NE(a, b);
    EXPECT_FALSE(content.contains(a));
    EXPECT_LE(a.size(), 70);  // RFC 2046's limit
}

// ---- Reading the reply ----------------------------------------------------------

struct LinkCase {
    const char* Name;
    QByteArray reply;
    // Expected link as UTF-8; comparing with the reply's result as a QString also checks the
    // decoding.
    const char* Link;  // empty: no link
};

void expectLinks(const std::vector<LinkCase>& cases) {
    for (const auto& Case : cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(replyLink(Case.reply), QString::fromUtf8(Case.Link));
    }
}

// When "data" is an object, the link is looked for only inside it, even if a top-level link
// exists. Otherwise the top level is used. The link must be a non-empty string. Any reply that is
// not exactly one JSON object, or holds an invalid UTF-8 byte anywhere, gives no link.
TEST(replyLink, WhereTheLinkIsTaken) {
    expectLinks({
        {"host's reply", R"({"data":{"link":"https://i.imgur.com/a.jpg"},"success":true,"status":200})",
         "https://i.imgur.com/a.jpg"},
        {"top level", R"({"link":"https://h.example/L"})", "https://h.example/L"},
        {"data not an object", R"({"data":"x","link":"https://h.example/top"})", "https://h.example/top"},
        {"data is where to look", R"({"data":{"id":"1"},"link":"https://h.example/top"})", ""},
        {"escaped slashes", R"({"data":{"link":"https:\/\/i.imgur.com\/a.jpg"}})", "https://i.imgur.com/a.jpg"},
        {"http", R"({"link":"http://h.example/a.jpg"})", "http://h.example/a.jpg"},
        {"capitals kept as sent", R"({"link":"HTTPS://H.EXAMPLE/A.JPG"})", "HTTPS://H.EXAMPLE/A.JPG"},
        {"non-ASCII path", "{\"link\":\"https://h.example/p\xc3\xa4th\"}", "https://h.example/p\xc3\xa4th"},
        {"port and query", R"({"link":"https://h.example:8443/a.jpg?x=1#f"})", "https://h.example:8443/a.jpg?x=1#f"},
        {"empty link", R"({"data":{"link":""}})", ""},
        {"number", R"({"data":{"link":42}})", ""},
        {"object", R"({"data":{"link":{"u":"https://h.example/"}}})", ""},
        {"array", R"({"data":{"link":["https://h.example/"]}})", ""},
        {"null", R"({"data":{"link":null}})", ""},
        {"boolean", R"({"data":{"link":true}})", ""},
        {"no link", R"({"success":true})", ""},
        {"top-level array", R"(["link"])", ""},
        {"top-level string", R"("https://h.example/")", ""},
        {"not JSON", "<html>https://h.example/</html>", ""},
        {"empty body", "", ""},
        {"trailing garbage", R"({"link":"https://h.example/"} x)", ""},
        {"two documents", R"({"link":"https://h.example/"}{"link":"https://h.example/"})", ""},
        // A link must be exactly what the host sent: no repaired bytes.
        {"stray byte elsewhere", "{\"link\":\"https://h.example/\",\"x\":\"\xff\"}", ""},
    });
}

// What the pop-up shows and the clipboard gets must read as the address it
// leads to and be one a browser opens as a web page.
TEST(replyLink, OnlyPlainWebAddresses) {
    // Escapes in these strings are JSON escapes, decoded by the parser. Refused links contain
    // control characters, bidirectional formatting marks, schemes other than http and https,
    // relative forms, a missing host, spaces, an out-of-range port or a malformed percent escape.
    const std::pair<const char*, const char*> refused[] = {
        {"CR LF", R"(https://i.imgur.com/a.jpg\r\nX: y)"},
        {"LF", R"(https://i.imgur.com/a.jpg\n)"},
        {"NUL", R"(https://i.imgur.com/a\u0000.jpg)"},
        {"tab", R"(https://i.imgur.com/a\t.jpg)"},
        {"DEL", R"(https://i.imgur.com/a\u007f.jpg)"},
        {"C1 next line", R"(https://i.imgur.com/a\u0085.jpg)"},
        {"C1 CSI", R"(https://i.imgur.com/a\u009b.jpg)"},
        {"right-to-left override", R"(https://i.imgur.com/\u202egpj.exe)"},
        {"left-to-right embedding", R"(https://i.imgur.com/\u202aa.jpg)"},
        {"first strong isolate", R"(https://i.imgur.com/\u2068a.jpg)"},
        {"pop directional isolate", R"(https://i.imgur.com/a\u2069.jpg)"},
        {"left-to-right mark", R"(https://i.imgur.com/\u200ea.jpg)"},
        {"right-to-left mark", R"(https://i.imgur.com/\u200fa.jpg)"},
        {"Arabic letter mark", R"(https://i.imgur.com/\u061ca.jpg)"},
        {"override in the host", R"(https://i.img\u202eur.com/a.jpg)"},
        {"javascript", "javascript:alert(1)"},
        {"javascript with slashes", "javascript://h.example/%0Aalert(1)"},
        {"ftp", "ftp://h.example/a.jpg"},
        {"file", "file:///etc/passwd"},
        {"data", "data:text/html,<b>x</b>"},
        {"relative path", "/a.jpg"},
        {"scheme-relative", "//i.imgur.com/a.jpg"},
        {"no host", "https://"},
        {"no slashes", "https:i.imgur.com/a.jpg"},
        {"leading space", " https://i.imgur.com/a.jpg"},
        {"space inside", "https://i.imgur.com/a b.jpg"},
        {"port out of range", "https://i.imgur.com:99999/a.jpg"},
        {"bad escape", "https://i.imgur.com/%zz"},
    };
    for (const auto& [Name, Link] : refused) {
        SCOPED_TRACE(Name);
        // Each link is tried both inside "data" and at the top level, so refusal does not depend
        // on where the link was found.
        EXPECT_EQ(replyLink(QByteArray(R"({"data":{"link":")") + Link + "\"}}"), QString());
        EXPECT_EQ(replyLink(QByteArray(R"({"link":")") + Link + "\"}"), QString());
    }
}

// Builds a reply whose deepest nesting is the given depth, counting the reply object as level 1,
// hence depth - 1 for the pad.
QByteArray withNesting(int depth) {
    // The reply object is level 1, the pad's outermost array level 2.
    return R"({"data":{"link":"https://i.imgur.com/a.jpg"},"pad":)" + nestedArrays(depth - 1) + "}";
}

// Trailing spaces are valid JSON whitespace, so only the byte count changes. Callers pass sizes no
// smaller than the reply itself.
QByteArray paddedTo(qsizetype size) {
    QByteArray reply = R"({"data":{"link":"https://i.imgur.com/a.jpg"}})";
    return reply + QByteArray(size - reply.size(), ' ');
}

// Each limit is checked as accepted at the limit and refused one step past it, both for nesting
// depth and for reply size in bytes.
TEST(replyLink, SizeAndNestingLimits) {
    expectLinks({
        {"nesting at the limit", withNesting(maxReplyDepth), "https://i.imgur.com/a.jpg"},
        {"one level deeper", withNesting(maxReplyDepth + 1), ""},
        {"objects one level deeper",
         R"({"data":{"link":"https://i.imgur.com/a.jpg"},"pad":)" +
             QByteArray(maxReplyDepth, '{').replace("{", R"({"a":)") + "1" + QByteArray(maxReplyDepth, '}') + "}",
         ""},
        {"body at the size limit", paddedTo(maxReplyBytes), "https://i.imgur.com/a.jpg"},
        {"one byte more", paddedTo(maxReplyBytes + 1), ""},
    });
}

// Printing or even freeing a document this deep recursed once per level and
// overflowed the stack.
TEST(replyLink, HostileNestingEndsWithoutACrash) {
    // Far beyond maxReplyDepth, so passing means the depth refusal happens without recursing once
    // per level.
    constexpr int deep = 200000;
    expectLinks({
        {"link nested deep", R"({"data":{"link":)" + nestedArrays(deep) + "}}", ""},
        {"pad nested deep", R"({"data":{"link":"https://i.imgur.com/a.jpg"},"pad":)" + nestedArrays(deep) + "}",
         ""},
        {"never closed", R"({"data":{"link":)" + QByteArray(deep, '['), ""},
        {"objects", QByteArray(deep, '{').replace("{", R"({"a":)") + "1" + QByteArray(deep, '}'), ""},
    });
    // The error reader gets the same deep nesting and must also give up with empty text rather
    // than crash.
    EXPECT_EQ(serviceErrorText(R"({"data":{"error":"E"},"pad":)" + nestedArrays(deep) + "}"), QString());
}

TEST(serviceErrorText, ErrorShapes) {
    // Error text is taken from data.error as a string or from its message field, or else from an
    // errors array. In that array each element gives its detail, its message or itself if it is a
    // string, and entries with none of these are skipped. The results are joined with "; ".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"data":{"error":"Invalid client_id","request":"/3/image"},"success":false,"status":403})",
         "Invalid client_id"},
        {R"({"data":{"error":{"code":1003,"message":"File type invalid"}},"status":400})",
         "File type invalid"},
        {R"({"errors":[{"id":"x","status":"Too Many Requests","detail":"Rate limit"}]})", "Rate limit"},
        {R"({"errors":[{"message":"first"},"second",{"code":3}]})", "first; second"},
        {R"({"data":{"error":""}})", ""},
        {R"({"status":500})", ""},
        {"<html>Bad gateway</html>", ""},
        {"", ""},
        // Only shown, so a stray byte is repaired rather than losing the text.
        {"{\"data\":{\"error\":\"Bad \xff\"}}", "Bad \xef\xbf\xbd"},
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(serviceErrorText(reply), QString::fromUtf8(expected));
    }
}

// ---- Limits from the environment -------------------------------------------------

TEST(UploadLimits, FromTheEnvironment) {
    // A default-constructed value carries the built-in limits without reading the environment.
    const UploadLimits defaults;
    EXPECT_EQ(defaults.connectMs, 15000);
    EXPECT_EQ(defaults.lowSpeedBytes, 1024);
    EXPECT_EQ(defaults.lowSpeedSeconds, 20);
    EXPECT_EQ(defaults.totalMs, 110000);

    struct Case {
        const char* Value;  // null: unset
        int connectMs, lowSpeedSeconds, totalMs;
    };
    // The variable holds connectMs, lowSpeedSeconds and totalMs separated by commas, with spaces
    // around fields ignored. A wrong number of fields falls back to all defaults. An empty,
    // non-numeric, zero, negative, fractional or too-large field falls back to that field's
    // default only.
    const Case cases[] = {
        {nullptr, 15000, 20, 110000},
        {"", 15000, 20, 110000},
        {"1000,2,5000", 1000, 2, 5000},
        {" 1000 , 2 , 5000 ", 1000, 2, 5000},
        {"1000,,5000", 1000, 20, 5000},
        {"abc,2,5000", 15000, 2, 5000},
        {"0,-1,5000", 15000, 20, 5000},
        {"1000,2.5,5000", 1000, 20, 5000},
        {"99999999999,2,5000", 15000, 2, 5000},
        {"1000,2", 15000, 20, 110000},
        {"1000,2,5000,7", 15000, 20, 110000},
        {"garbage", 15000, 20, 110000},
    };
    for (const auto& Case : cases) {
        SCOPED_TRACE(Case.Value ? Case.Value : "(unset)");
        // ScopedEnv is constructed each round, so every case sees only its own value; a null Value
        // maps through orUnset.
        ScopedEnv environment("CLIPVANE_UPLOAD_LIMITS", ScopedEnv::orUnset(Case.Value));
        // Both the direct reader and a default UploadConfig are checked, so the config's limits
        // must also come from the environment.
        for (const UploadLimits& limits : {UploadLimits::fromEnvironment(), UploadConfig().limits}) {
            EXPECT_EQ(limits.connectMs, Case.connectMs);
            EXPECT_EQ(limits.lowSpeedSeconds, Case.lowSpeedSeconds);
            EXPECT_EQ(limits.totalMs, Case.totalMs);
            // lowSpeedBytes has no field in the variable, so it stays 1024 whatever the value.
            EXPECT_EQ(limits.lowSpeedBytes, 1024);
        }
    }
}

// ---- Where a redirect may lead ------------------------------------------------------

TEST(isSameOrigin, SchemeHostAndPort) {
    struct Case {
        const char* other;
        bool same;
    };
    const char* const configured = "https://images.example/3/image";
    // Scheme and host compare without regard to case, and an explicit 443 matches the https
    // default. User info before the host is ignored, while any difference in port, scheme or host,
    // or a host that only starts with the configured one, makes the origins differ.
    const Case cases[] = {
        {"https://images.example/elsewhere?x=1", true},
        {"https://IMAGES.Example/3/image", true},
        {"HTTPS://images.example/3/image", true},
        {"https://images.example:443/3/image", true},
        {"https://uploader@images.example/3/image", true},
        {"https://images.example:8443/3/image", false},
        {"http://images.example/3/image", false},
        {"http://images.example:443/3/image", false},
        {"https://images.example.evil.example/3/image", false},
        {"https://images.example@evil.example/3/image", false},
        {"https://evil.example/images.example", false},
        {"/3/image", false},  // callers resolve relative addresses first
        {"", false},
        {"https://", false},
    };
    for (const Case& Case : cases) {
        SCOPED_TRACE(Case.other);
        EXPECT_EQ(isSameOrigin(configured, Case.other), Case.same);
        // Both argument orders are checked, so the result must not depend on which address is the
        // configured one.
        EXPECT_EQ(isSameOrigin(Case.other, configured), Case.same);
    }
    EXPECT_TRUE(isSameOrigin("https://127.0.0.1:8443/a", "https://127.0.0.1:8443/b"));
    EXPECT_FALSE(isSameOrigin("https://127.0.0.1:8443/a", "https://127.0.0.1:8444/a"));
    // IPv6 hosts in brackets compare as hosts too, and a different literal address is a different
    // origin even with the same port.
    EXPECT_TRUE(isSameOrigin("https://[::1]:8443/a", "https://[::1]:8443/b"));
    EXPECT_FALSE(isSameOrigin("https://[::1]:8443/a", "https://127.0.0.1:8443/a"));
}

// ---- Refusals before any connection ------------------------------------------------

TEST(uploadRegion, EmptyPictureSendsNothing) {
    UploadConfig config;
    config.url = "https://127.0.0.1:1/3/image";  // would be refused if tried
    // An empty picture gives Nothing and attempts no connection; the loopback address on port 1
    // would otherwise fail.
    const UploadOutcome Outcome = uploadRegion(QByteArray(), config);
    EXPECT_EQ(Outcome.kind, UploadResult::Nothing);
}

// Hint appended to refusals when no client id is set. It starts with a newline so that it forms
// its own line under the main message.
const char* const noClientIdLine =
    "\nNo client_id is set: add your image host client id as client_id in the [Pictures] section of "
    "clipvane.ini.";

TEST(uploadRegion, NonHttpsAddressSaysSoAndHowToSetTheClientId) {
    struct Case {
        std::string clientId;
        bool clientIdLine;
    };
    // An empty or whitespace-only client id counts as unset and adds the hint, while a
    // real-looking id leaves the message at one line.
    for (const Case& Case : {Case{"", true}, Case{" \t", true}, Case{"0123456789abcde", false}}) {
        SCOPED_TRACE(Case.clientId);
        UploadConfig config;
        config.url = "http://h.example/3/image";
        config.clientId = Case.clientId;
        const UploadOutcome Outcome = uploadRegion("picture", config);
        EXPECT_EQ(Outcome.kind, UploadResult::Failed);
        QString expected = "The upload address \"http://h.example/3/image\" is not an https:// address, so "
                           "nothing was sent.";
        if (Case.clientIdLine)
            expected += noClientIdLine;
        EXPECT_EQ(Outcome.text, expected);
        // Status 0 shows that no server reply was involved, since the address was refused before
        // sending.
        EXPECT_EQ(Outcome.status, 0);
    }
}

}  // namespace
