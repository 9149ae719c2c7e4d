// The upload body and the reply reading: no network here.
#include "delivery/Upload.h"
#include "tests/unit/delivery_test_bytes.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    const char* Reply;
    bool Found;
    const char* Link;
};

TEST(FindReplyLink, ReplyShapes) {
    const TLinkCase Cases[] = {
        {R"({"data":{"link":"https://i.imgur.com/a.jpg"},"success":true,"status":200})", true,
         "https://i.imgur.com/a.jpg"},
        {R"({"link":"L"})", true, "L"},
        {R"({"data":"x","link":"top"})", true, "top"},           // data not an object
        {R"({"data":{"id":"1"},"link":"top"})", false, ""},      // data is where to look
        {R"({"data":{"link":""}})", true, ""},
        {R"({"data":{"link":42}})", true, "42"},
        {R"({"data":{"link":{"u":1}}})", true, R"({"u":1})"},
        {R"({"data":{"link":null}})", false, ""},
        {R"({"success":true})", false, ""},
        {R"(["link"])", false, ""},
        {R"("link")", false, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Reply);
        QString Link = "unchanged";
        const bool Found = FindReplyLink(nlohmann::json::parse(Case.Reply), Link);
        EXPECT_EQ(Found, Case.Found);
        if (Case.Found)
            EXPECT_EQ(Link, QString::fromUtf8(Case.Link));
    }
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
    };
    for (const auto& [Reply, Expected] : Cases) {
        SCOPED_TRACE(Reply);
        EXPECT_EQ(ServiceErrorText(Reply), QString::fromUtf8(Expected));
    }
}

TEST(UploadRegion, EmptyPictureSendsNothing) {
    TUploadConfig Config;
    Config.Url = "https://127.0.0.1:1/3/image";  // would be refused if tried
    const TUploadOutcome Outcome = UploadRegion(QByteArray(), Config);
    EXPECT_EQ(Outcome.Kind, TUploadResult::Nothing);
}

}  // namespace
