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

QByteArray Repeat(char C, int Count) { return QByteArray(Count, C); }

// ---- EncodeBase64Lines ------------------------------------------------------

TEST(EncodeBase64Lines, WorkedExamples) {
    EXPECT_EQ(EncodeBase64Lines("abc"), QByteArray("YWJj"));
    EXPECT_EQ(EncodeBase64Lines(QByteArray()), QByteArray());

    const QByteArray Line57 = EncodeBase64Lines(Repeat('x', 57));
    ASSERT_EQ(Line57.size(), 78);
    EXPECT_EQ(Line57.left(76), Repeat('x', 57).toBase64());
    EXPECT_EQ(Line57.right(2), QByteArray("\r\n"));

    const QByteArray Line58 = EncodeBase64Lines(Repeat('x', 58));
    ASSERT_EQ(Line58.size(), 76 + 2 + 4);
    EXPECT_EQ(Line58.mid(76, 2), QByteArray("\r\n"));
    EXPECT_TRUE(Line58.endsWith("eA=="));
}

// Every length class around the line size: a CR LF after each 76 characters
// (also at the very end), nothing else, and the same characters as encoding
// the whole input at once.
TEST(EncodeBase64Lines, BreaksEveryLineOf76AroundTheBoundaries) {
    for (int Size : {1, 2, 3, 51, 52, 53, 55, 56, 57, 58, 59, 113, 114, 115, 116, 510, 511, 570, 571}) {
        SCOPED_TRACE(Size);
        const QByteArray Input = RandomBytes(Size, Size);
        const QByteArray Reference = Input.toBase64();
        const QByteArray Text = EncodeBase64Lines(Input);

        QByteArray Joined;
        qsizetype Pos = 0;
        int FullLines = 0;
        while (Pos < Text.size()) {
            const qsizetype Break = Text.indexOf("\r\n", Pos);
            if (Break < 0) {
                EXPECT_LT(Text.size() - Pos, 76) << "last line without CR LF must be short";
                Joined += Text.mid(Pos);
                break;
            }
            EXPECT_EQ(Break - Pos, 76) << "line " << FullLines;
            Joined += Text.mid(Pos, Break - Pos);
            ++FullLines;
            Pos = Break + 2;
        }
        EXPECT_EQ(Joined, Reference);
        EXPECT_EQ(FullLines, Reference.size() / 76);
    }
}

// ---- EncodeQuotedPrintable --------------------------------------------------

struct TQpCase {
    const char* Name;
    QByteArray Value;
    QByteArray Expected;
};

// Soft breaks follow the character (or escape) that brings a line to 70,
// when more of that line follows.
TEST(EncodeQuotedPrintable, SoftBreaksAndEscapes) {
    const QByteArray Soft = "=\r\n";
    const std::vector<TQpCase> Cases = {
        {"short", "base64", "base64"},
        {"pad", "YQ==", "YQ=3D=3D"},
        {"69", Repeat('A', 69), Repeat('A', 69)},
        {"70 ends there", Repeat('A', 70), Repeat('A', 70)},
        {"71", Repeat('A', 71), Repeat('A', 70) + Soft + "A"},
        {"140", Repeat('A', 140), Repeat('A', 70) + Soft + Repeat('A', 70)},
        {"141", Repeat('A', 141), Repeat('A', 70) + Soft + Repeat('A', 70) + Soft + "A"},
        {"escape reaching 70", Repeat('A', 67) + "=B", Repeat('A', 67) + "=3D" + Soft + "B"},
        {"escape passing 70", Repeat('A', 68) + "=B", Repeat('A', 68) + "=3D" + Soft + "B"},
        {"escape at 69", Repeat('A', 66) + "=BC", Repeat('A', 66) + "=3DB" + Soft + "C"},
        {"escape ends value", Repeat('A', 68) + "=", Repeat('A', 68) + "=3D"},
        {"hard break at 70", Repeat('A', 70) + "\r\nB", Repeat('A', 70) + "\r\nB"},
        {"base64 line", Repeat('A', 76) + "\r\n" + "AB==",
         Repeat('A', 70) + Soft + Repeat('A', 6) + "\r\nAB=3D=3D"},
        {"line ends with CR LF", Repeat('A', 76) + "\r\n", Repeat('A', 70) + Soft + Repeat('A', 6) + "\r\n"},
        {"other bytes", QByteArray("a b\tc\nd\re\xff", 10), "a=20b=09c=0Ad=0De=FF"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(EncodeQuotedPrintable(Case.Value), Case.Expected);
    }
}

// ---- The multipart body, read back by a parser of the test's own ------------

struct TPart {
    std::vector<QByteArray> Headers;
    QByteArray Value;  // still encoded
};

// Splits Body at the boundary delimiters of RFC 2046; fails the test on any
// structural fault.
std::vector<TPart> ParseMultipart(const QByteArray& Body, const QByteArray& Boundary) {
    std::vector<TPart> Parts;
    const QByteArray First = "--" + Boundary + "\r\n";
    const QByteArray Delimiter = "\r\n--" + Boundary;
    EXPECT_TRUE(Body.startsWith(First));
    if (!Body.startsWith(First))
        return Parts;
    qsizetype Pos = First.size();
    for (;;) {
        const qsizetype End = Body.indexOf(Delimiter, Pos);
        EXPECT_GE(End, 0) << "missing delimiter";
        if (End < 0)
            return Parts;
        const QByteArray Chunk = Body.mid(Pos, End - Pos);
        const qsizetype HeaderEnd = Chunk.indexOf("\r\n\r\n");
        EXPECT_GE(HeaderEnd, 0);
        TPart Part;
        for (const QByteArray& Line : Chunk.left(HeaderEnd).split('\n'))
            Part.Headers.push_back(Line.endsWith('\r') ? Line.chopped(1) : Line);
        Part.Value = Chunk.mid(HeaderEnd + 4);
        Parts.push_back(Part);
        Pos = End + Delimiter.size();
        if (Body.mid(Pos) == "--\r\n")
            return Parts;
        EXPECT_EQ(Body.mid(Pos, 2), "\r\n");
        Pos += 2;
    }
}

QByteArray DecodeQuotedPrintable(const QByteArray& Encoded) {
    QByteArray Out;
    for (qsizetype i = 0; i < Encoded.size(); ++i) {
        if (Encoded[i] != '=') {
            Out += Encoded[i];
        } else if (Encoded.mid(i + 1, 2) == "\r\n") {
            i += 2;
        } else {
            bool Ok = false;
            Out += static_cast<char>(Encoded.mid(i + 1, 2).toInt(&Ok, 16));
            EXPECT_TRUE(Ok) << "bad escape at " << i;
            i += 2;
        }
    }
    return Out;
}

const std::vector<QByteArray> ExpectedHeaders(const char* Name) {
    return {QByteArray("Content-Disposition: form-data; name=\"") + Name + "\"",
            "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"};
}

TEST(UploadBody, ParsesBackToTheJpeg) {
    for (int Size : {1, 2, 3, 57, 1000, 100000}) {
        SCOPED_TRACE(Size);
        const QByteArray Jpeg = RandomBytes(Size, 1000 + Size);
        const QByteArray Text = EncodeBase64Lines(Jpeg);
        const TUploadBody Built = BuildUploadBody(Text);
        const QByteArray& Boundary = Built.Boundary;
        const QByteArray& Body = Built.Data;
        EXPECT_EQ(Body.count(Boundary), 3);

        const auto Parts = ParseMultipart(Body, Boundary);
        ASSERT_EQ(Parts.size(), 2u);
        EXPECT_EQ(Parts[0].Headers, ExpectedHeaders("image"));
        EXPECT_EQ(Parts[1].Headers, ExpectedHeaders("type"));
        EXPECT_EQ(Parts[1].Value, QByteArray("base64"));

        // No encoded line may pass the RFC's limit of 76.
        for (const QByteArray& Line : Parts[0].Value.split('\n'))
            EXPECT_LE(Line.size(), 77);  // 76 plus the CR

        const QByteArray Decoded = DecodeQuotedPrintable(Parts[0].Value);
        EXPECT_EQ(Decoded, Text);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray(Decoded).replace("\r\n", ""),
                                         QByteArray::AbortOnBase64DecodingErrors),
                  Jpeg);
    }
}

TEST(UploadBody, TwoBytePictureCarriesEscapedPad) {
    const QByteArray Text = EncodeBase64Lines("\x01\x02");
    ASSERT_EQ(Text, QByteArray("AQI="));
    const QByteArray Body = BuildUploadBody(Text, "XYZ");
    EXPECT_TRUE(Body.contains("\r\n\r\nAQI=3D\r\n--XYZ\r\n")) << Body.constData();
    EXPECT_TRUE(Body.endsWith("\r\n--XYZ--\r\n"));
    EXPECT_FALSE(Body.contains("filename"));
    EXPECT_FALSE(Body.contains("charset"));
}

TEST(UploadBody, BoundaryIsFreshAndAbsentFromTheContent) {
    const QByteArray Content = EncodeQuotedPrintable(EncodeBase64Lines(RandomBytes(5000, 7)));
    const QByteArray A = MakeBoundary(Content);
    const QByteArray B = MakeBoundary(Content);
    EXPECT_NE(A, B);
    EXPECT_FALSE(Content.contains(A));
    EXPECT_LE(A.size(), 70);  // RFC 2046's limit
}

// ---- Reading the reply ----------------------------------------------------------

struct TLinkCase {
    const char* Name;
    QByteArray Reply;
    const char* Link;  // empty: no link
};

void ExpectLinks(const std::vector<TLinkCase>& Cases) {
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ReplyLink(Case.Reply), QString::fromUtf8(Case.Link));
    }
}

TEST(ReplyLink, WhereTheLinkIsTaken) {
    ExpectLinks({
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
TEST(ReplyLink, OnlyPlainWebAddresses) {
    const std::pair<const char*, const char*> Refused[] = {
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
    for (const auto& [Name, Link] : Refused) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(ReplyLink(QByteArray(R"({"data":{"link":")") + Link + "\"}}"), QString());
        EXPECT_EQ(ReplyLink(QByteArray(R"({"link":")") + Link + "\"}"), QString());
    }
}

QByteArray WithNesting(int Depth) {
    // The reply object is level 1, the pad's outermost array level 2.
    return R"({"data":{"link":"https://i.imgur.com/a.jpg"},"pad":)" + NestedArrays(Depth - 1) + "}";
}

QByteArray PaddedTo(qsizetype Size) {
    QByteArray Reply = R"({"data":{"link":"https://i.imgur.com/a.jpg"}})";
    return Reply + QByteArray(Size - Reply.size(), ' ');
}

TEST(ReplyLink, SizeAndNestingLimits) {
    ExpectLinks({
        {"nesting at the limit", WithNesting(MaxReplyDepth), "https://i.imgur.com/a.jpg"},
        {"one level deeper", WithNesting(MaxReplyDepth + 1), ""},
        {"objects one level deeper",
         R"({"data":{"link":"https://i.imgur.com/a.jpg"},"pad":)" +
             QByteArray(MaxReplyDepth, '{').replace("{", R"({"a":)") + "1" + QByteArray(MaxReplyDepth, '}') + "}",
         ""},
        {"body at the size limit", PaddedTo(MaxReplyBytes), "https://i.imgur.com/a.jpg"},
        {"one byte more", PaddedTo(MaxReplyBytes + 1), ""},
    });
}

// Printing or even freeing a document this deep recursed once per level and
// overflowed the stack.
TEST(ReplyLink, HostileNestingEndsWithoutACrash) {
    constexpr int Deep = 200000;
    ExpectLinks({
        {"link nested deep", R"({"data":{"link":)" + NestedArrays(Deep) + "}}", ""},
        {"pad nested deep", R"({"data":{"link":"https://i.imgur.com/a.jpg"},"pad":)" + NestedArrays(Deep) + "}",
         ""},
        {"never closed", R"({"data":{"link":)" + QByteArray(Deep, '['), ""},
        {"objects", QByteArray(Deep, '{').replace("{", R"({"a":)") + "1" + QByteArray(Deep, '}'), ""},
    });
    EXPECT_EQ(ServiceErrorText(R"({"data":{"error":"E"},"pad":)" + NestedArrays(Deep) + "}"), QString());
}

TEST(ServiceErrorText, ErrorShapes) {
    const std::pair<const char*, const char*> Cases[] = {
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
    for (const auto& [Reply, Expected] : Cases) {
        SCOPED_TRACE(Reply);
        EXPECT_EQ(ServiceErrorText(Reply), QString::fromUtf8(Expected));
    }
}

// ---- Limits from the environment -------------------------------------------------

TEST(TUploadLimits, FromTheEnvironment) {
    const TUploadLimits Defaults;
    EXPECT_EQ(Defaults.ConnectMs, 15000);
    EXPECT_EQ(Defaults.LowSpeedBytes, 1024);
    EXPECT_EQ(Defaults.LowSpeedSeconds, 20);
    EXPECT_EQ(Defaults.TotalMs, 110000);

    struct TCase {
        const char* Value;  // null: unset
        int ConnectMs, LowSpeedSeconds, TotalMs;
    };
    const TCase Cases[] = {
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
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Value ? Case.Value : "(unset)");
        ScopedEnv Environment("CLIPVANE_UPLOAD_LIMITS", ScopedEnv::orUnset(Case.Value));
        for (const TUploadLimits& Limits : {TUploadLimits::fromEnvironment(), TUploadConfig().Limits}) {
            EXPECT_EQ(Limits.ConnectMs, Case.ConnectMs);
            EXPECT_EQ(Limits.LowSpeedSeconds, Case.LowSpeedSeconds);
            EXPECT_EQ(Limits.TotalMs, Case.TotalMs);
            EXPECT_EQ(Limits.LowSpeedBytes, 1024);
        }
    }
}

// ---- Refusals before any connection ------------------------------------------------

TEST(UploadRegion, EmptyPictureSendsNothing) {
    TUploadConfig Config;
    Config.Url = "https://127.0.0.1:1/3/image";  // would be refused if tried
    const TUploadOutcome Outcome = UploadRegion(QByteArray(), Config);
    EXPECT_EQ(Outcome.Kind, TUploadResult::Nothing);
}

const char* const NoClientIdLine =
    "\nNo client_id is set: add your image host client id as client_id in the [Pictures] section of "
    "clipvane.ini.";

TEST(UploadRegion, NonHttpsAddressSaysSoAndHowToSetTheClientId) {
    struct TCase {
        std::string ClientId;
        bool ClientIdLine;
    };
    for (const TCase& Case : {TCase{"", true}, TCase{" \t", true}, TCase{"0123456789abcde", false}}) {
        SCOPED_TRACE(Case.ClientId);
        TUploadConfig Config;
        Config.Url = "http://h.example/3/image";
        Config.ClientId = Case.ClientId;
        const TUploadOutcome Outcome = UploadRegion("picture", Config);
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        QString Expected = "The upload address \"http://h.example/3/image\" is not an https:// address, so "
                           "nothing was sent.";
        if (Case.ClientIdLine)
            Expected += NoClientIdLine;
        EXPECT_EQ(Outcome.Text, Expected);
        EXPECT_EQ(Outcome.Status, 0);
    }
}

}  // namespace
