// The upload against a local HTTPS server (tests/tools/https_server.py), and
// the queue that runs uploads in the background.
#include "delivery/Upload.h"
#include "delivery/UploadQueue.h"
#include "tests/unit/delivery_test_bytes.h"
#include "tests/unit/local_https_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The id tests put into hand-built configs and expect in the Authorization header, as "Client-ID "
// followed by this value.
const char* const clientId = LocalServer::clientId;

// A TCP socket listening on 127.0.0.1 that nothing is expected to reach.
class PlainListener {
public:
    // The zero-initialised address leaves the port at 0, so bind lets the kernel pick a free port
    // on the loopback address. getsockname then reads back which port it chose, and port keeps it
    // for the tests' URLs.
    PlainListener() {
        // SOCK_NONBLOCK makes accept return -1 at once when no connection is waiting, so
        // wasReached and connections never block the test.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        // With a backlog of 8, clients finish the TCP connect without any accept call. They then
        // sit waiting for a TLS handshake that never comes.
        listen(fd, 8);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~PlainListener() { stop(); }
    void stop() {
        // stop can run twice, once called directly and once from the destructor. Setting fd to -1
        // makes the second call do nothing.
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool wasReached() {
        // Takes at most one pending connection and closes it at once. Since accept removes that
        // connection from the backlog, each connection is seen by one call only.
        const int client = accept(fd, nullptr, nullptr);
        if (client >= 0)
            ::close(client);
        return client >= 0;
    }
    // Connections taken so far (the backlog holds them, closed or not).
    int connections() {
        // Drains the backlog by accepting, closing and counting until accept finds nothing. Three
        // queued attempts give 3, and a second call right after gives 0.
        int count = 0;
        while (wasReached())
            ++count;
        return count;
    }
    // Set in the constructor and still readable after stop, which closedPort relies on.
    int port = 0;

private:
    int fd = -1;
};

// A port with nothing listening on it.
int closedPort() {
    // The listener is destroyed on return and its socket closed. The returned port was just bound
    // but now has nothing listening, so a connection to it is refused.
    PlainListener listener;
    return listener.port;
}

// Waits up to ten seconds for the server to have recorded count requests.
bool waitForRequests(const LocalServer& server, int count) {
    // Polls every 10 ms instead of blocking, and checks once more after the loop so a request
    // recorded during the last sleep still counts.
    QElapsedTimer clock;
    clock.start();
    while (server.requestCount() < count && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.requestCount() >= count;
}

// A script in a file, for replies too large for a command line.
class ScriptFile {
public:
    explicit ScriptFile(const QByteArray& items) {
        // QTemporaryFile keeps its file after close until the ScriptFile is destroyed. It must
        // therefore outlive every server started with script().
        File.open();
        File.write(items);
        File.close();
    }
    // The local server gets the file name after an "@" in place of an inline script.
    QString script() const { return "@" + File.fileName(); }

private:
    QTemporaryFile File;
};

// Short limits so a stalled or crawling attempt ends in about a second.
UploadLimits shortLimits(int totalMs = 60000) {
    // Only these three fields change; every other limit keeps its UploadLimits default. totalMs
    // defaults to 60 s here, and a test can pass a shorter value.
    UploadLimits limits;
    limits.connectMs = 5000;
    limits.lowSpeedSeconds = 1;
    limits.totalMs = totalMs;
    return limits;
}

// ASSERT_TRUE returns from the enclosing function on failure, so the macro works only in functions
// returning void, such as test bodies. The server is declared in the caller's scope and lives
// until that scope ends.
#define START_SERVER(Name, ...)                          \
    LocalServer Name(__VA_ARGS__);                      \
    ASSERT_TRUE(Name.ready()) << "local server did not start"

// The picture as the server received it: base64 inside quoted-printable
// inside multipart, undone without the code under test.
QByteArray pictureFromBody(const QByteArray& body, const QByteArray& boundary) {
    // The body must begin with the boundary line, so partStart is 0. The value starts after the
    // blank line that ends the part's headers and runs up to the next CRLF-prefixed boundary.
    const QByteArray start = "--" + boundary + "\r\n";
    const qsizetype partStart = body.indexOf(start);
    // If the blank line is missing, indexOf gives -1 and valueStart becomes 3. The check below
    // rejects that because it is under 4.
    const qsizetype valueStart = body.indexOf("\r\n\r\n", partStart) + 4;
    const qsizetype valueEnd = body.indexOf("\r\n--" + boundary, valueStart);
    if (partStart != 0 || valueStart < 4 || valueEnd < 0)
        return {};
    QByteArray Value = body.mid(valueStart, valueEnd - valueStart);
    // The order matters: soft line breaks "=\r\n" go first, then "=3D" becomes base64's "=", then
    // the remaining hard breaks are removed. Removing CRLF first would turn "QUJD=\r\nRA" into
    // "QUJD=RA", where this order gives "QUJDRA".
    Value.replace("=\r\n", "").replace("=3D", "=").replace("\r\n", "");
    // With AbortOnBase64DecodingErrors, an invalid character yields an empty array instead of a
    // partly decoded one. A mangled encoding then fails the comparison with the sent picture
    // outright.
    return QByteArray::fromBase64(Value, QByteArray::AbortOnBase64DecodingErrors);
}

// The picture of a recorded upload request.
QByteArray sentPicture(const Recorded& request) {
    const std::string prefix = "multipart/form-data; boundary=";
    // The first multipart Content-Type header decides the boundary. Without one the result is
    // empty, so comparing it with any non-empty picture fails.
    for (const auto& [Name, Value] : request.headers())
        if (Name == "Content-Type" && Value.rfind(prefix, 0) == 0)
            return pictureFromBody(request.body, QByteArray::fromStdString(Value.substr(prefix.size())));
    return {};
}

// A success reply in the local server's script form: the status, a colon, then the JSON body.
// Several tests append it to a script so that the last reply carries this link.
const char* const linkReply = R"(200:{"data":{"id":"abc","link":"https://i.imgur.com/abc.jpg"},"success":true,"status":200})";

TEST(UploadServer, SuccessSendsTheExactRequest) {
    START_SERVER(server, linkReply);
    // Random bytes make it unlikely that a corrupted or truncated encoding still matches the
    // picture.
    const QByteArray jpeg = randomBytes(3000, 1);
    const UploadOutcome Outcome = uploadRegion(jpeg, server.config());

    EXPECT_EQ(Outcome.kind, UploadResult::Link);
    EXPECT_EQ(Outcome.text, QString("https://i.imgur.com/abc.jpg"));
    ASSERT_EQ(server.requestCount(), 1);
    const Recorded request = server.request(1);
    EXPECT_EQ(request.meta["method"], "POST");
    EXPECT_EQ(request.meta["path"], "/3/image");
    EXPECT_EQ(request.meta["version"], "HTTP/1.1");

    const auto headers = request.headers();
    // Exactly eight headers. The comparison below also requires each name, value and their order
    // to match.
    ASSERT_EQ(headers.size(), 8u);
    const std::string prefix = "multipart/form-data; boundary=";
    std::string boundary;
    // The boundary is read from the request itself, since the upload chooses it. It then serves
    // both to build the expected Content-Type and to cut the picture out of the body.
    for (const auto& [Name, Value] : headers)
        if (Name == "Content-Type" && Value.rfind(prefix, 0) == 0)
            boundary = Value.substr(prefix.size());
    ASSERT_FALSE(boundary.empty());
    // Host must carry the server's port, and Content-Length must equal the size of the body the
    // server actually received.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "127.0.0.1:" + std::to_string(server.port)},
        {"Authorization", std::string("Client-ID ") + clientId},
        {"User-Agent", "Mozilla/3.0 (compatible; Imgur client)"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Cache-control", "no-cache"},
        {"Connection", "close"},
        {"Content-Type", prefix + boundary},
        {"Content-Length", std::to_string(request.body.size())},
    };
    EXPECT_EQ(headers, expected);
    EXPECT_EQ(pictureFromBody(request.body, QByteArray::fromStdString(boundary)), jpeg);
}

// TLS 1.2 at least; a host that speaks nothing but 1.3 is fine.
TEST(UploadServer, TlsOnePointTwoOrNewer) {
    // Each version gets its own server limited to that version, and each must give a link with one
    // request.
    for (const char* Version : {"1.2", "1.3"}) {
        SCOPED_TRACE(Version);
        START_SERVER(server, linkReply, {"--tls", Version});
        EXPECT_EQ(uploadRegion("x", server.config()).kind, UploadResult::Link);
        EXPECT_EQ(server.requestCount(), 1);
    }
    // A host offering only TLS 1.0 must fail before any HTTP request is recorded, so the picture
    // never leaves.
    START_SERVER(server, linkReply, {"--tls", "1.0"});
    const UploadOutcome Outcome = uploadRegion("x", server.config());
    EXPECT_EQ(Outcome.kind, UploadResult::Failed);
    EXPECT_EQ(Outcome.text, "A secure connection to the image host could not be made.");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(UploadServer, ThreeFailuresThenFailedWithTheStatus) {
    // "500" answers every request with that status: three attempts, then Failed with the status
    // both in the text and in Outcome.status.
    START_SERVER(server, "500");
    const UploadOutcome Outcome = uploadRegion("picture", server.config());
    EXPECT_EQ(Outcome.kind, UploadResult::Failed);
    EXPECT_EQ(Outcome.text, "The image host could not take the upload (HTTP 500).");
    EXPECT_EQ(Outcome.status, 500);
    EXPECT_EQ(server.requestCount(), 3);
    // The same request each time.
    EXPECT_EQ(server.request(1).body, server.request(3).body);
}

TEST(UploadServer, RetriesKeepCookiesAndStopAtTheFirstSuccess) {
    // Replies are served in turn, here 500 and then the link. The cookie set by the first reply
    // must come back on the retry, and the success stops at two requests.
    START_SERVER(server, QString("500,") + linkReply, {"--set-cookie", "session=s1"});
    const UploadOutcome Outcome = uploadRegion("picture", server.config());
    EXPECT_EQ(Outcome.kind, UploadResult::Link);
    EXPECT_EQ(Outcome.status, 200);
    EXPECT_EQ(server.requestCount(), 2);
    bool sentCookie = false;
    // |= over every header, so the cookie counts wherever it appears in the list.
    for (const auto& [Name, Value] : server.request(2).headers())
        sentCookie |= Name == "Cookie" && Value == "session=s1";
    EXPECT_TRUE(sentCookie);
}

// Every way an upload can end without a link, with the plain text the user
// reads and how many requests it took: a reply the host sent on purpose
// ends the upload, anything that may pass is tried again.
TEST(UploadServer, FailureTexts) {
    // Padding of exactly maxReplyBytes plus the JSON around it puts the reply just over the limit,
    // whatever that limit is set to.
    const ScriptFile TooLarge("200:{\"pad\":\"" + QByteArray(maxReplyBytes, 'x') + "\"}\n");
    // 200,000 nested arrays stand where the link should be. The expected outcome is an ordinary
    // "no link" failure after one request.
    const ScriptFile deep("200:{\"data\":{\"link\":" + nestedArrays(200000) + "}}\n");
    struct Case {
        const char* Name;
        QString script;
        QStringList options;
        const char* text;
        int requests;
    };
    // Expected requests per case: 0 when the certificate fails before anything is sent; 1 for a
    // 2xx reply without a usable link, an oversized reply, or a break after the picture arrived; 3
    // for refusals, server errors, unreadable replies and insecure redirects, which are attempted
    // again.
    const Case cases[] = {
        {"refused with the service's text",
         R"(403:{"data":{"error":"Invalid client_id","request":"/3/image","method":"POST"},"success":false,"status":403})",
         {}, "The image host refused the upload (HTTP 403: Invalid client_id).", 3},
        {"refused with an error message", R"(400:{"data":{"error":{"code":1003,"message":"File type invalid"}}})", {},
         "The image host refused the upload (HTTP 400: File type invalid).", 3},
        {"refused with an errors list", R"(400:{"errors":[{"detail":"Too big"},{"message":"Try again"}]})", {},
         "The image host refused the upload (HTTP 400: Too big; Try again).", 3},
        {"service text on one line", R"(403:{"data":{"error":"Line one\r\nLine\u202etwo"}})", {},
         "The image host refused the upload (HTTP 403: Line one Line two).", 3},
        {"server error", "503:<html>busy</html>", {}, "The image host could not take the upload (HTTP 503).", 3},
        {"not JSON", "200:<html>not json</html>", {}, "The image host's reply could not be read (HTTP 200).", 3},
        {"empty reply", "200:", {}, "The image host's reply could not be read (HTTP 200).", 3},
        {"no link", R"(200:{"success":true,"status":200})", {},
         "The image host sent no link in the reply (HTTP 200).", 1},
        {"empty link", R"(200:{"data":{"link":""}})", {}, "The image host sent no link in the reply (HTTP 200).", 1},
        {"number for a link", R"(200:{"data":{"link":42}})", {},
         "The image host sent no link in the reply (HTTP 200).", 1},
        {"script for a link", R"x(200:{"data":{"link":"javascript:alert(1)"}})x", {},
         "The image host sent no link in the reply (HTTP 200).", 1},
        {"override in the link", R"(200:{"data":{"link":"https://i.imgur.com/\u202egpj.exe"}})", {},
         "The image host sent no link in the reply (HTTP 200).", 1},
        {"no link but the service's text", R"(201:{"data":{"error":"Quota reached"}})", {},
         "The image host sent no link in the reply (HTTP 201: Quota reached).", 1},
        {"link nested 200,000 deep", deep.script(), {}, "The image host sent no link in the reply (HTTP 200).", 1},
        {"reply over 1 MiB", TooLarge.script(), {}, "The image host's reply was too large to read (HTTP 200).", 1},
        {"certificate for another name", linkReply, {"--cert-host", "upload.example"},
         "The image host's certificate could not be verified.", 0},
        {"redirect to http", "302>http://127.0.0.1:9/3/image", {},
         "The image host redirected the upload to an address that is not secure (HTTP 302).", 3},
        // Once the host has the picture, asking again could leave a second
        // public copy: a broken or silent connection ends the upload.
        {"connection reset in the reply", "reset", {},
         "The connection to the image host broke off after it received the picture (HTTP 200); it may have been "
         "uploaded anyway.",
         1},
        {"closed without answering", "close", {},
         "The image host closed the connection without answering after it received the picture; it may have been "
         "uploaded anyway.",
         1},
        {"no answer", "stall", {},
         "The image host did not answer in time after receiving the picture; it may have been uploaded anyway.", 1},
        {"reply crawling in", "trickle", {},
         "The image host did not answer in time after receiving the picture (HTTP 200); it may have been uploaded "
         "anyway.",
         1},
    };
    // Each case starts its own server, so the request count covers that case alone.
    for (const auto& Case : cases) {
        SCOPED_TRACE(Case.Name);
        START_SERVER(server, Case.script, Case.options);
        // shortLimits ends the stall and trickle cases within about a second per attempt.
        const UploadOutcome Outcome = uploadRegion("picture", server.config(shortLimits()));
        EXPECT_EQ(Outcome.kind, UploadResult::Failed);
        EXPECT_EQ(Outcome.text, Case.text);
        EXPECT_EQ(server.requestCount(), Case.requests);
    }
}

TEST(UploadServer, AcceptedReplies) {
    // The link may sit at the top level or under data, the status may be 201, and a non-ASCII
    // character must arrive unchanged. Each case takes one request.
    const std::pair<const char*, const char*> cases[] = {
        {linkReply, "https://i.imgur.com/abc.jpg"},
        {R"(201:{"link":"https://h.example/L"})", "https://h.example/L"},
        {"200:{\"link\":\"https://h.example/\u00e4\"}", "https://h.example/\u00e4"},
    };
    for (const auto& [script, Link] : cases) {
        SCOPED_TRACE(script);
        START_SERVER(server, script);
        const UploadOutcome Outcome = uploadRegion("picture", server.config());
        EXPECT_EQ(Outcome.kind, UploadResult::Link);
        EXPECT_EQ(Outcome.text, QString::fromUtf8(Link));
        EXPECT_EQ(server.requestCount(), 1);
    }
}

TEST(UploadServer, UntrustedCertificateSendsNoBody) {
    // The last argument gives this server a certificate of its own. Its file then acts as a CA
    // that did not sign the other server's certificate.
    START_SERVER(Other, "200", {}, /*ownCertificate=*/true);
    START_SERVER(server, linkReply);
    // Both an empty caFile and an unrelated CA must refuse the connection before any request is
    // recorded.
    for (const QString& caFile : {QString(), Other.certificate}) {
        SCOPED_TRACE(caFile.toStdString());
        UploadConfig config = server.config();
        config.caFile = caFile.toStdString();
        const UploadOutcome Outcome = uploadRegion("picture", config);
        EXPECT_EQ(Outcome.kind, UploadResult::Failed);
        EXPECT_EQ(Outcome.text, "The image host's certificate could not be verified.");
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST(UploadServer, NonHttpsAddressIsRefusedWithoutConnecting) {
    PlainListener plain;
    // Covers lowercase and uppercase http, ftp, no scheme at all and an empty string. Each message
    // must quote the address exactly as given.
    for (const std::string url : {"http://127.0.0.1:" + std::to_string(plain.port) + "/3/image",
                                  "HTTP://127.0.0.1:" + std::to_string(plain.port) + "/",
                                  "ftp://127.0.0.1:" + std::to_string(plain.port) + "/",
                                  std::string("127.0.0.1:") + std::to_string(plain.port),
                                  std::string()}) {
        SCOPED_TRACE(url);
        UploadConfig config;
        config.url = url;
        config.clientId = clientId;
        const UploadOutcome Outcome = uploadRegion("picture", config);
        EXPECT_EQ(Outcome.kind, UploadResult::Failed);
        EXPECT_EQ(Outcome.text, QStringLiteral("The upload address \"%1\" is not an https:// address, so nothing "
                                               "was sent.")
                                    .arg(QString::fromStdString(url)));
    }
    // accept would take any queued connection, so this single check after all five addresses shows
    // that none of them connected.
    EXPECT_FALSE(plain.wasReached());
}

TEST(UploadServer, RedirectsOnlyToHttps) {
    PlainListener plain;
    {
        // A redirect to plain http on the listener's port. Each of the three attempts stops at the
        // redirect, and the listener is never contacted.
        START_SERVER(server, QString("302>http://127.0.0.1:%1/3/image").arg(plain.port));
        const UploadOutcome Outcome = uploadRegion("picture", server.config());
        EXPECT_EQ(Outcome.kind, UploadResult::Failed);
        EXPECT_EQ(server.requestCount(), 3);
        EXPECT_FALSE(plain.wasReached());
    }
    {
        // "{port}" makes the redirect point back at this same server. The moved request must still
        // be a POST with an identical body.
        START_SERVER(server, QString("302>https://127.0.0.1:{port}/moved,") + linkReply);
        const UploadOutcome Outcome = uploadRegion("picture", server.config());
        EXPECT_EQ(Outcome.kind, UploadResult::Link);
        ASSERT_EQ(server.requestCount(), 2);
        const Recorded moved = server.request(2);
        EXPECT_EQ(moved.meta["path"], "/moved");
        EXPECT_EQ(moved.meta["method"], "POST");
        EXPECT_EQ(moved.body, server.request(1).body);
    }
}

// A redirect is followed only to the address's own scheme, host and port:
// anywhere else would get the picture without the user ever naming it.
TEST(UploadServer, RedirectsStayWithTheConfiguredHost) {
    // Other listens on a different port of the same machine, so only the port differs from the
    // configured address.
    START_SERVER(Other, linkReply);
    for (const char* status : {"301", "302", "307", "308"}) {
        SCOPED_TRACE(status);
        {
            SCOPED_TRACE("another port of the same machine");
            // The failure text quotes Other's full address, and Outcome.status is the redirect
            // code, for example 307.
            const std::string target = Other.url();
            START_SERVER(server, QString("%1>%2").arg(status, QString::fromStdString(target)));
            const UploadOutcome Outcome = uploadRegion("picture", server.config());
            EXPECT_EQ(Outcome.kind, UploadResult::Failed);
            EXPECT_EQ(Outcome.text, QString("The image host redirected the upload to another address (%1), which "
                                            "Clipvane does not follow.")
                                        .arg(QString::fromStdString(target)));
            EXPECT_EQ(Outcome.status, QByteArray(status).toLong());
            // At least one request rather than an exact count, because only the refusal to follow
            // the redirect is checked here.
            EXPECT_GE(server.requestCount(), 1);
            EXPECT_EQ(Other.requestCount(), 0);
        }
        // Every way of writing the same place is followed; one status does
        // for the spellings.
        std::vector<const char*> locations = {"https://127.0.0.1:{port}/moved"};
        // The relative and uppercase-scheme spellings are checked with 302 only; the absolute
        // lowercase form is checked with every status.
        if (status == std::string("302"))
            locations.insert(locations.end(), {"/moved", "HTTPS://127.0.0.1:{port}/moved"});
        for (const char* location : locations) {
            SCOPED_TRACE(location);
            START_SERVER(server, QString("%1>%2,").arg(status, location) + linkReply);
            const UploadOutcome Outcome = uploadRegion("picture", server.config());
            EXPECT_EQ(Outcome.kind, UploadResult::Link);
            ASSERT_EQ(server.requestCount(), 2);
            const Recorded moved = server.request(2);
            EXPECT_EQ(moved.meta["path"], "/moved");
            EXPECT_EQ(moved.meta["method"], "POST");
            EXPECT_EQ(moved.body, server.request(1).body);
            // Authorization must be sent again on the followed request, since the target is the
            // same scheme, host and port.
            bool sentAuthorization = false;
            for (const auto& [Name, Value] : moved.headers())
                sentAuthorization |= Name == "Authorization" && Value == std::string("Client-ID ") + clientId;
            EXPECT_TRUE(sentAuthorization);
        }
    }
}

// "See other" points at the result: fetched, not uploaded to again.
TEST(UploadServer, SeeOtherFetchesTheResult) {
    // After 303 the second request is a GET to /result with an empty body, and its reply supplies
    // the link.
    START_SERVER(server, QString("303>/result,") + linkReply);
    const UploadOutcome Outcome = uploadRegion("picture", server.config());
    EXPECT_EQ(Outcome.kind, UploadResult::Link);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.request(2).meta["method"], "GET");
    EXPECT_EQ(server.request(2).meta["path"], "/result");
    EXPECT_TRUE(server.request(2).body.isEmpty());
}

TEST(UploadServer, RedirectLoopEnds) {
    START_SERVER(server, "302>/again");
    // Three attempts each follow the loop to their redirect limit, so the server records 48
    // requests in all.
    const UploadOutcome Outcome = uploadRegion("picture", server.config());
    EXPECT_EQ(Outcome.kind, UploadResult::Failed);
    EXPECT_EQ(Outcome.text, "The image host redirected the upload too many times (HTTP 302).");
    // Sixteen requests an attempt: the first and fifteen redirects.
    EXPECT_EQ(server.requestCount(), 3 * 16);
}

// A host that took the picture and then falls silent or hangs up gets it
// once; the warning says it may be there. Sizes below and above what goes
// out with the request's headers.
TEST(UploadServer, NoSecondCopyOnceThePictureWasSent) {
    for (const int size : {7, 300000}) {
        SCOPED_TRACE(size);
        START_SERVER(server, "stall");
        // Each size gets its own server and the same seed. The single recorded request must decode
        // to the whole input.
        const QByteArray jpeg = randomBytes(size, 5);
        UploadLimits limits = shortLimits();
        // libcurl averages the pace over the last seconds; a floor no pace
        // reaches makes the silence count at once, not once the burst of
        // the picture has left that window.
        limits.lowSpeedBytes = 1 << 30;
        const UploadOutcome Outcome = uploadRegion(jpeg, server.config(limits));
        EXPECT_EQ(Outcome.kind, UploadResult::Failed);
        EXPECT_EQ(Outcome.text,
                  "The image host did not answer in time after receiving the picture; it may have been uploaded "
                  "anyway.");
        // Only one request: once the picture was delivered, the silence is not retried.
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(sentPicture(server.request(1)), jpeg);
    }
}

// Until the picture has left, trying again sends no second copy: a host
// that never finishes the TLS handshake gets three connections.
TEST(UploadServer, SilentHandshakeIsRetried) {
    // The listener accepts the TCP connection but never answers the TLS handshake, so no request
    // and no picture ever leave the client.
    PlainListener silent;
    UploadConfig config;
    config.url = "https://127.0.0.1:" + std::to_string(silent.port) + "/3/image";
    config.clientId = clientId;
    config.limits = shortLimits();
    // A 300 ms connect limit keeps each of the three handshake attempts short.
    config.limits.connectMs = 300;
    const UploadOutcome Outcome = uploadRegion("picture", config);
    EXPECT_EQ(Outcome.kind, UploadResult::Failed);
    EXPECT_EQ(Outcome.text, "The image host did not answer in time.");
    // Each attempt leaves one connection in the backlog, which is drained and counted here: three
    // attempts, three connections.
    EXPECT_EQ(silent.connections(), 3);
}

TEST(UploadServer, RefusedConnectionsAreRetriedWithPauses) {
    UploadConfig config;
    // A refused port fails at once, so nearly all the measured time is the pauses between
    // attempts. The default limits apply.
    config.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/3/image";
    config.clientId = clientId;
    QElapsedTimer clock;
    clock.start();
    const UploadOutcome Outcome = uploadRegion("picture", config);
    EXPECT_EQ(Outcome.kind, UploadResult::Failed);
    EXPECT_EQ(Outcome.text, "The image host could not be reached (connection refused).");
    // Status 0 because no HTTP reply was ever received.
    EXPECT_EQ(Outcome.status, 0);
    EXPECT_GE(clock.elapsed(), 190);  // two pauses of 100 ms
}

// The request still goes out without a client id (the host decides), but a
// failure says where to set one.
TEST(UploadServer, MissingClientIdIsNamedInAFailure) {
    const QString hint =
        "No client_id is set: add your image host client id as client_id in the [Pictures] section of clipvane.ini.";
    struct Case {
        const char* script;
        std::string clientId;
        const char* text;
    };
    // A trailing "\n" marks the cases whose expected text gets the hint added: an empty id with a
    // refusal, or with no link. A set id, or a successful upload with an empty id, gets no hint.
    const Case cases[] = {
        {R"(403:{"data":{"error":"Invalid client_id"}})", "",
         "The image host refused the upload (HTTP 403: Invalid client_id).\n"},
        {R"(200:{"success":true})", "", "The image host sent no link in the reply (HTTP 200).\n"},
        {R"(403:{"data":{"error":"Invalid client_id"}})", clientId,
         "The image host refused the upload (HTTP 403: Invalid client_id)."},
        {linkReply, "", "https://i.imgur.com/abc.jpg"},
    };
    for (const auto& Case : cases) {
        SCOPED_TRACE(Case.script + (" / " + Case.clientId));
        START_SERVER(server, Case.script);
        UploadConfig config = server.config();
        config.clientId = Case.clientId;
        const UploadOutcome Outcome = uploadRegion("picture", config);
        const QString text = QString::fromUtf8(Case.text);
        EXPECT_EQ(Outcome.text, text.endsWith('\n') ? text + hint : text);
        ASSERT_GE(server.requestCount(), 1);
        bool sentAuthorization = false;
        for (const auto& [Name, Value] : server.request(1).headers())
            sentAuthorization |= Name == "Authorization" && Value.rfind("Client-ID", 0) == 0;
        EXPECT_TRUE(sentAuthorization);
    }
}

// ---- Time limits -----------------------------------------------------------------

TEST(UploadServer, TooManyRequestsWaitsAsAsked) {
    struct Case {
        const char* Name;
        QString script;
        int totalMs;
        UploadResult kind;
        const char* text;  // for Failed
        int requests;
        qint64 atLeastMs;  // the upload took at least this long
        qint64 belowMs;    // and less than this
    };
    // The 429 reply carries the Retry-After value each case fills in. The trailing comma lets the
    // next reply in the script follow.
    const QString busy = R"(429+Retry-After=%1:{"data":{"error":"Slow down"}},)";
    // With a 110 s total, Retry-After 1 waits about a second and then links, taking 2 requests and
    // at least 950 ms. 30 s against a 5 s total fails after one request without waiting. 600 s is
    // worded as 10 minutes. Busy every time means three requests with two 1-second waits, so at
    // least 1900 ms.
    const Case cases[] = {
        {"seconds inside the bound", busy.arg(1) + linkReply, 110000, UploadResult::Link, "", 2, 950, 60000},
        {"HTTP date inside the bound", busy.arg("{date+2}") + linkReply, 110000, UploadResult::Link, "", 2, 900,
         60000},
        {"zero", busy.arg(0) + linkReply, 110000, UploadResult::Link, "", 2, 90, 60000},
        {"date in the past", busy.arg("{date-60}") + linkReply, 110000, UploadResult::Link, "", 2, 90, 60000},
        {"beyond the bound", busy.arg(30) + linkReply, 5000, UploadResult::Failed,
         "The image host is busy and asked to wait 30 seconds before the next upload (HTTP 429: Slow down).", 1, 0,
         5000},
        {"minutes", busy.arg(600) + linkReply, 110000, UploadResult::Failed,
         "The image host is busy and asked to wait 10 minutes before the next upload (HTTP 429: Slow down).", 1, 0,
         60000},
        {"no time given", QString("429,") + linkReply, 110000, UploadResult::Failed,
         "The image host is busy and asked to wait before the next upload (HTTP 429).", 1, 0, 60000},
        {"busy every time", "429+Retry-After=1", 110000, UploadResult::Failed,
         "The image host is busy and asked to wait a second before the next upload (HTTP 429).", 3, 1900, 60000},
    };
    for (const auto& Case : cases) {
        SCOPED_TRACE(Case.Name);
        START_SERVER(server, Case.script);
        UploadLimits limits;
        limits.totalMs = Case.totalMs;
        QElapsedTimer clock;
        clock.start();
        const UploadOutcome Outcome = uploadRegion("picture", server.config(limits));
        // Measured around the whole upload, pauses included.
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(Outcome.kind, Case.kind);
        if (Case.kind == UploadResult::Failed) {
            EXPECT_EQ(Outcome.text, Case.text);
            EXPECT_EQ(Outcome.status, 429);
        }
        EXPECT_EQ(server.requestCount(), Case.requests);
        EXPECT_GE(elapsed, Case.atLeastMs);
        EXPECT_LT(elapsed, Case.belowMs);
    }
}

// No attempt starts once the whole upload's time is up, however many are left.
TEST(UploadServer, WholeUploadBound) {
    START_SERVER(server, "stall");
    UploadLimits limits;
    limits.lowSpeedSeconds = 60;  // the stall alone would hold for a minute
    // 1.5 s for the whole upload, against a stall that alone would last a minute. The first
    // attempt is cut off and no further attempt starts.
    limits.totalMs = 1500;
    QElapsedTimer clock;
    clock.start();
    const UploadOutcome Outcome = uploadRegion("picture", server.config(limits));
    // Ending well under the 60-second low-speed limit shows that the total bound is what stopped
    // the attempt.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(Outcome.kind, UploadResult::Failed);
    EXPECT_EQ(Outcome.text,
              "The image host did not answer in time after receiving the picture; it may have been uploaded anyway.");
    EXPECT_EQ(server.requestCount(), 1);
}

// ---- Cancellation ------------------------------------------------------------------

// Runs uploadRegion on a thread of its own and cancels it once ready() holds.
template <typename TReady>
UploadOutcome cancelWhen(const QByteArray& jpeg, const UploadConfig& config, TReady ready,
                          qint64& msAfterCancel) {
    // Atomic because the worker reads cancel while this thread sets it, and this thread polls done
    // while the worker sets it.
    std::atomic<bool> cancel = false;
    std::atomic<bool> done = false;
    UploadOutcome Outcome;
    // Everything is captured by reference. Outcome is written on the worker and read only after
    // join, which orders the two.
    std::thread worker([&] {
        Outcome = uploadRegion(jpeg, config, &cancel);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // Checks ready every 10 ms for up to ten seconds, and stops early if the upload ends by
    // itself.
    while (!ready() && !done && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // An upload that ended before cancel would not show cancellation at all, so that case is
    // flagged here.
    EXPECT_FALSE(done) << "the upload ended before it could be cancelled";
    // Restarting the clock makes msAfterCancel cover only the span from setting cancel to the
    // worker's return.
    clock.restart();
    cancel = true;
    worker.join();
    msAfterCancel = clock.elapsed();
    return Outcome;
}

TEST(UploadServer, CancellationEndsAnUploadWithinAMoment) {
    // Returns a predicate that turns true once ms have passed since wait was called, not since it
    // is first asked.
    const auto wait = [](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        return [until] { return std::chrono::steady_clock::now() >= until; };
    };
    {
        SCOPED_TRACE("server reads the request and never answers");
        START_SERVER(server, "stall");
        qint64 ms = 0;
        const UploadOutcome Outcome =
            cancelWhen("picture", server.config(), [&] { return server.requestCount() == 1; }, ms);
        EXPECT_EQ(Outcome.kind, UploadResult::Failed);
        EXPECT_EQ(Outcome.text, "The upload was cancelled.");
        EXPECT_LT(ms, 1000);
        EXPECT_EQ(server.requestCount(), 1);
    }
    {
        SCOPED_TRACE("waiting out a Retry-After");
        START_SERVER(server, "429+Retry-After=60");
        qint64 ms = 0;
        bool asked = false;
        // later is created before the upload starts, so its 300 ms overlap the first request.
        auto later = wait(300);
        // asked stays true once the first 429 is recorded. Cancellation therefore comes after that
        // request and at least 300 ms in, during the 60-second Retry-After wait, and the request
        // count stays at 1.
        const UploadOutcome Outcome = cancelWhen(
            "picture", server.config(), [&] { return (asked = asked || server.requestCount() == 1) && later(); }, ms);
        EXPECT_EQ(Outcome.text, "The upload was cancelled.");
        EXPECT_LT(ms, 1000);
        EXPECT_EQ(server.requestCount(), 1);
    }
    {
        SCOPED_TRACE("a listener that never speaks TLS");
        PlainListener silent;
        UploadConfig config;
        config.url = "https://127.0.0.1:" + std::to_string(silent.port) + "/3/image";
        qint64 ms = 0;
        // Cancels after 300 ms while the upload still waits in a handshake that the listener will
        // never answer.
        const UploadOutcome Outcome = cancelWhen("picture", config, wait(300), ms);
        EXPECT_EQ(Outcome.text, "The upload was cancelled.");
        EXPECT_LT(ms, 1000);
    }
}

TEST(UploadServer, CancelledBeforeTheStartConnectsNowhere) {
    PlainListener plain;
    UploadConfig config;
    config.url = "https://127.0.0.1:" + std::to_string(plain.port) + "/3/image";
    // cancel is already set before the call, and the listener's empty backlog shows that no
    // connection was attempted.
    const std::atomic<bool> cancel = true;
    const UploadOutcome Outcome = uploadRegion("picture", config, &cancel);
    EXPECT_EQ(Outcome.kind, UploadResult::Failed);
    EXPECT_EQ(Outcome.text, "The upload was cancelled.");
    EXPECT_FALSE(plain.wasReached());
}

// ---- The queue ---------------------------------------------------------------------

// Runs the UI thread's events until done() or ten seconds pass.
template <typename TDone>
bool processEventsUntil(TDone done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        // processEvents runs for up to 20 ms, so queued signals such as finished() reach their
        // receivers on this thread. The 1 ms sleep keeps the loop from spinning when nothing is
        // waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

void processEventsFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    // Keeps handling events for ms, so a late or extra finished() is recorded before the test
    // checks the log.
    processEventsUntil([&] { return clock.elapsed() >= ms; });
}

// Every finished() a queue emits, with the thread it came on.
struct FinishedLog {
    // One emission. onQueueThread is true when the slot ran on the thread the queue belongs to.
    struct Entry {
        UploadId id = 0;
        UploadOutcome Outcome;
        bool onQueueThread = false;
    };
    explicit FinishedLog(UploadQueue& queue) {
        // receiver is the context object: the slot runs on receiver's thread, and the connection
        // ends when the log is destroyed.
        QObject::connect(&queue, &UploadQueue::finished, &receiver,
                         [this, &queue](UploadId id, const UploadOutcome& Outcome) {
                             // queue is captured by reference, so the queue must outlive every
                             // emission the log receives.
                             entries.push_back({id, Outcome, QThread::currentThread() == queue.thread()});
                         });
    }
    // Declared before receiver, so receiver is destroyed first and disconnects before entries goes
    // away.
    std::vector<Entry> entries;
    QObject receiver;
};

TEST(UploadQueue, FinishedOncePerUploadOnTheQueueThread) {
    START_SERVER(server, linkReply);
    UploadQueue queue;
    FinishedLog log(queue);
    const QByteArray jpeg = randomBytes(500, 3);
    // Outcomes are matched to their start calls by id, not by the order in which they arrive.
    const UploadId picture = queue.start(jpeg, server.config());
    // An empty picture ends with kind Nothing and sends no request, so the server still records
    // exactly one.
    const UploadId empty = queue.start(QByteArray(), server.config());
    EXPECT_NE(picture, empty);
    EXPECT_TRUE(queue.isBusy());
    ASSERT_TRUE(processEventsUntil([&] { return log.entries.size() == 2; }));
    ASSERT_TRUE(queue.waitForIdle(5000));
    // Another 200 ms of events after both outcomes arrived, so a duplicate finished() would show
    // up in the log.
    processEventsFor(200);
    ASSERT_EQ(log.entries.size(), 2u);
    bool sawLink = false, sawNothing = false;
    for (const auto& Entry : log.entries) {
        EXPECT_TRUE(Entry.onQueueThread);
        if (Entry.Outcome.kind == UploadResult::Link) {
            sawLink = true;
            EXPECT_EQ(Entry.Outcome.text, "https://i.imgur.com/abc.jpg");
            EXPECT_EQ(Entry.id, picture);
        } else {
            sawNothing = Entry.Outcome.kind == UploadResult::Nothing && Entry.id == empty;
        }
    }
    EXPECT_TRUE(sawLink);
    EXPECT_TRUE(sawNothing);
    EXPECT_FALSE(queue.isBusy());
    EXPECT_TRUE(queue.unfinished().isEmpty());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(UploadQueue, KeepsItsOwnCopyOfThePicture) {
    START_SERVER(server, linkReply);
    UploadQueue queue;
    FinishedLog log(queue);
    char buffer[] = "picture bytes";
    const QByteArray original(buffer);
    // fromRawData wraps buffer without copying. The length leaves out the terminating NUL.
    const UploadId id = queue.start(QByteArray::fromRawData(buffer, sizeof buffer - 1), server.config());
    // Changed after start returns. If the queue only referenced the raw bytes, the server would
    // receive "Xicture bytes".
    buffer[0] = 'X';
    ASSERT_TRUE(processEventsUntil([&] { return log.entries.size() == 1; }));
    EXPECT_EQ(log.entries[0].id, id);
    EXPECT_EQ(sentPicture(server.request(1)), original);
}

TEST(UploadQueue, UnfinishedPicturesAndCancelAll) {
    START_SERVER(Stalled, "stall");
    START_SERVER(Quick, linkReply);
    UploadQueue queue;
    FinishedLog log(queue);
    const UploadId a = queue.start("A", Stalled.config());
    const UploadId b = queue.start("B", Quick.config());
    const UploadId c = queue.start("C", Stalled.config());
    // unfinished lists every started upload, in start order, until its outcome is delivered.
    EXPECT_EQ(queue.unfinished(), (QList<UploadId>{a, b, c}));

    // Only B can finish, since A and C stall, and its delivery removes it from unfinished.
    ASSERT_TRUE(processEventsUntil([&] { return log.entries.size() == 1; }));
    EXPECT_EQ(log.entries[0].id, b);
    EXPECT_EQ(queue.unfinished(), (QList<UploadId>{a, c}));
    EXPECT_TRUE(queue.isBusy());
    // Both stalled uploads must have reached the server, so cancelAll has to end uploads that are
    // already in flight.
    ASSERT_TRUE(waitForRequests(Stalled, 2));

    // After cancelAll, no finished() may arrive for A or C. The queue also still reports busy.
    queue.cancelAll();
    EXPECT_TRUE(queue.waitForIdle(2000));
    processEventsFor(200);
    EXPECT_EQ(log.entries.size(), 1u) << "a cancelled upload reported";
    // Never delivered, so still to be saved.
    EXPECT_EQ(queue.unfinished(), (QList<UploadId>{a, c}));
    EXPECT_TRUE(queue.isBusy());
}

// An upload that came back but whose finished() had not been delivered yet
// is cancelled all the same.
TEST(UploadQueue, CancelAllDropsAnOutcomeStillQueued) {
    UploadQueue queue;
    FinishedLog log(queue);
    // An empty picture with a default config ends without any network use.
    const UploadId id = queue.start(QByteArray(), UploadConfig());
    // waitForIdle returns once the work is done, but no events have been processed yet, so this
    // finished() still sits undelivered in the event queue when cancelAll runs.
    ASSERT_TRUE(queue.waitForIdle(5000));
    queue.cancelAll();
    processEventsFor(200);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(queue.unfinished(), QList<UploadId>{id});
}

TEST(UploadQueue, DestroyedWithAStalledUpload) {
    START_SERVER(server, "stall");
    auto queue = std::make_unique<UploadQueue>();
    FinishedLog log(*queue);
    queue->start("picture", server.config());
    // Waiting for the request ensures the queue is destroyed while its upload is blocked on a
    // silent server.
    ASSERT_TRUE(waitForRequests(server, 1));
    QElapsedTimer clock;
    clock.start();
    // Destruction must end the stalled worker within three seconds, and the event processing after
    // it must bring no finished().
    queue.reset();
    EXPECT_LT(clock.elapsed(), 3000);
    processEventsFor(300);
    EXPECT_TRUE(log.entries.empty());
}

TEST(UploadQueue, DestroyedWithAnOutcomeStillQueued) {
    auto queue = std::make_unique<UploadQueue>();
    FinishedLog log(*queue);
    queue->start(QByteArray(), UploadConfig());
    // As in the cancel test, the outcome is ready but not delivered. Destroying the queue must
    // drop it, so no entry appears.
    ASSERT_TRUE(queue->waitForIdle(5000));
    queue.reset();
    processEventsFor(200);
    EXPECT_TRUE(log.entries.empty());
}

}  // namespace
