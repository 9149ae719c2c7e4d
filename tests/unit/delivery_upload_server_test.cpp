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

const char* const ClientId = TLocalServer::ClientId;

// A TCP socket listening on 127.0.0.1 that nothing is expected to reach.
class TPlainListener {
public:
    TPlainListener() {
        Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof Address;
        bind(Fd, reinterpret_cast<sockaddr*>(&Address), Length);
        listen(Fd, 4);
        getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
        Port = ntohs(Address.sin_port);
    }
    ~TPlainListener() { Close(); }
    void Close() {
        if (Fd >= 0)
            close(Fd);
        Fd = -1;
    }
    bool WasReached() {
        const int Client = accept(Fd, nullptr, nullptr);
        if (Client >= 0)
            close(Client);
        return Client >= 0;
    }
    int Port = 0;

private:
    int Fd = -1;
};

// A port with nothing listening on it.
int ClosedPort() {
    TPlainListener Listener;
    return Listener.Port;
}

// Waits up to ten seconds for the server to have recorded Count requests.
bool WaitForRequests(const TLocalServer& Server, int Count) {
    QElapsedTimer Clock;
    Clock.start();
    while (Server.RequestCount() < Count && Clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Server.RequestCount() >= Count;
}

// A script in a file, for replies too large for a command line.
class TScriptFile {
public:
    explicit TScriptFile(const QByteArray& Items) {
        File.open();
        File.write(Items);
        File.close();
    }
    QString Script() const { return "@" + File.fileName(); }

private:
    QTemporaryFile File;
};

// Short limits so a stalled or crawling attempt ends in about a second.
TUploadLimits ShortLimits(int TotalMs = 60000) {
    TUploadLimits Limits;
    Limits.ConnectMs = 5000;
    Limits.LowSpeedSeconds = 1;
    Limits.TotalMs = TotalMs;
    return Limits;
}

#define START_SERVER(Name, ...)                          \
    TLocalServer Name(__VA_ARGS__);                      \
    ASSERT_TRUE(Name.Ready()) << "local server did not start"

// The picture as the server received it: base64 inside quoted-printable
// inside multipart, undone without the code under test.
QByteArray PictureFromBody(const QByteArray& Body, const QByteArray& Boundary) {
    const QByteArray Start = "--" + Boundary + "\r\n";
    const qsizetype PartStart = Body.indexOf(Start);
    const qsizetype ValueStart = Body.indexOf("\r\n\r\n", PartStart) + 4;
    const qsizetype ValueEnd = Body.indexOf("\r\n--" + Boundary, ValueStart);
    if (PartStart != 0 || ValueStart < 4 || ValueEnd < 0)
        return {};
    QByteArray Value = Body.mid(ValueStart, ValueEnd - ValueStart);
    Value.replace("=\r\n", "").replace("=3D", "=").replace("\r\n", "");
    return QByteArray::fromBase64(Value, QByteArray::AbortOnBase64DecodingErrors);
}

// The picture of a recorded upload request.
QByteArray SentPicture(const TRecorded& Request) {
    const std::string Prefix = "multipart/form-data; boundary=";
    for (const auto& [Name, Value] : Request.Headers())
        if (Name == "Content-Type" && Value.rfind(Prefix, 0) == 0)
            return PictureFromBody(Request.Body, QByteArray::fromStdString(Value.substr(Prefix.size())));
    return {};
}

const char* const LinkReply = R"(200:{"data":{"id":"abc","link":"https://i.imgur.com/abc.jpg"},"success":true,"status":200})";

TEST(UploadServer, SuccessSendsTheExactRequest) {
    START_SERVER(Server, LinkReply);
    const QByteArray Jpeg = RandomBytes(3000, 1);
    const TUploadOutcome Outcome = UploadRegion(Jpeg, Server.Config());

    EXPECT_EQ(Outcome.Kind, TUploadResult::Link);
    EXPECT_EQ(Outcome.Text, QString("https://i.imgur.com/abc.jpg"));
    ASSERT_EQ(Server.RequestCount(), 1);
    const TRecorded Request = Server.Request(1);
    EXPECT_EQ(Request.Meta["method"], "POST");
    EXPECT_EQ(Request.Meta["path"], "/3/image");
    EXPECT_EQ(Request.Meta["version"], "HTTP/1.1");

    const auto Headers = Request.Headers();
    ASSERT_EQ(Headers.size(), 8u);
    const std::string Prefix = "multipart/form-data; boundary=";
    std::string Boundary;
    for (const auto& [Name, Value] : Headers)
        if (Name == "Content-Type" && Value.rfind(Prefix, 0) == 0)
            Boundary = Value.substr(Prefix.size());
    ASSERT_FALSE(Boundary.empty());
    const std::vector<std::pair<std::string, std::string>> Expected = {
        {"Host", "127.0.0.1:" + std::to_string(Server.Port)},
        {"Authorization", std::string("Client-ID ") + ClientId},
        {"User-Agent", "Mozilla/3.0 (compatible; Imgur client)"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Cache-control", "no-cache"},
        {"Connection", "close"},
        {"Content-Type", Prefix + Boundary},
        {"Content-Length", std::to_string(Request.Body.size())},
    };
    EXPECT_EQ(Headers, Expected);
    EXPECT_EQ(PictureFromBody(Request.Body, QByteArray::fromStdString(Boundary)), Jpeg);
}

TEST(UploadServer, TlsOnePointTwoOnly) {
    {
        START_SERVER(Server, LinkReply, {"--tls", "1.2"});
        EXPECT_EQ(UploadRegion("x", Server.Config()).Kind, TUploadResult::Link);
    }
    for (const char* Version : {"1.0", "1.3"}) {
        SCOPED_TRACE(Version);
        START_SERVER(Server, LinkReply, {"--tls", Version});
        const TUploadOutcome Outcome = UploadRegion("x", Server.Config());
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_EQ(Outcome.Text, "A secure connection to the image host could not be made.");
        EXPECT_EQ(Server.RequestCount(), 0);
    }
}

TEST(UploadServer, ThreeFailuresThenFailedWithTheStatus) {
    START_SERVER(Server, "500");
    const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
    EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
    EXPECT_EQ(Outcome.Text, "The image host could not take the upload (HTTP 500).");
    EXPECT_EQ(Outcome.Status, 500);
    EXPECT_EQ(Server.RequestCount(), 3);
    // The same request each time.
    EXPECT_EQ(Server.Request(1).Body, Server.Request(3).Body);
}

TEST(UploadServer, RetriesKeepCookiesAndStopAtTheFirstSuccess) {
    START_SERVER(Server, QString("500,") + LinkReply, {"--set-cookie", "session=s1"});
    const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
    EXPECT_EQ(Outcome.Kind, TUploadResult::Link);
    EXPECT_EQ(Outcome.Status, 200);
    EXPECT_EQ(Server.RequestCount(), 2);
    bool SentCookie = false;
    for (const auto& [Name, Value] : Server.Request(2).Headers())
        SentCookie |= Name == "Cookie" && Value == "session=s1";
    EXPECT_TRUE(SentCookie);
}

// Every way an upload can end without a link, with the plain text the user
// reads and how many requests it took: a reply the host sent on purpose
// ends the upload, anything that may pass is tried again.
TEST(UploadServer, FailureTexts) {
    const TScriptFile TooLarge("200:{\"pad\":\"" + QByteArray(MaxReplyBytes, 'x') + "\"}\n");
    const TScriptFile Deep("200:{\"data\":{\"link\":" + NestedArrays(200000) + "}}\n");
    struct TCase {
        const char* Name;
        QString Script;
        QStringList Options;
        const char* Text;
        int Requests;
    };
    const TCase Cases[] = {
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
        {"link nested 200,000 deep", Deep.Script(), {}, "The image host sent no link in the reply (HTTP 200).", 1},
        {"reply over 1 MiB", TooLarge.Script(), {}, "The image host's reply was too large to read (HTTP 200).", 1},
        {"certificate for another name", LinkReply, {"--cert-host", "upload.example"},
         "The image host's certificate could not be verified.", 0},
        {"redirect to http", "302>http://127.0.0.1:9/3/image", {},
         "The image host redirected the upload to an address that is not secure (HTTP 302).", 3},
        {"connection reset in the reply", "reset", {}, "The connection to the image host broke off (HTTP 200).", 3},
        {"no answer", "stall", {}, "The image host did not answer in time.", 3},
        {"reply crawling in", "trickle", {}, "The image host did not answer in time (HTTP 200).", 3},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        START_SERVER(Server, Case.Script, Case.Options);
        const TUploadOutcome Outcome = UploadRegion("picture", Server.Config(ShortLimits()));
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_EQ(Outcome.Text, Case.Text);
        EXPECT_EQ(Server.RequestCount(), Case.Requests);
    }
}

TEST(UploadServer, AcceptedReplies) {
    const std::pair<const char*, const char*> Cases[] = {
        {LinkReply, "https://i.imgur.com/abc.jpg"},
        {R"(201:{"link":"https://h.example/L"})", "https://h.example/L"},
        {"200:{\"link\":\"https://h.example/\u00e4\"}", "https://h.example/\u00e4"},
    };
    for (const auto& [Script, Link] : Cases) {
        SCOPED_TRACE(Script);
        START_SERVER(Server, Script);
        const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
        EXPECT_EQ(Outcome.Kind, TUploadResult::Link);
        EXPECT_EQ(Outcome.Text, QString::fromUtf8(Link));
        EXPECT_EQ(Server.RequestCount(), 1);
    }
}

TEST(UploadServer, UntrustedCertificateSendsNoBody) {
    START_SERVER(Other, "200", {}, /*OwnCertificate=*/true);
    START_SERVER(Server, LinkReply);
    for (const QString& CaFile : {QString(), Other.Certificate}) {
        SCOPED_TRACE(CaFile.toStdString());
        TUploadConfig Config = Server.Config();
        Config.CaFile = CaFile.toStdString();
        const TUploadOutcome Outcome = UploadRegion("picture", Config);
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_EQ(Outcome.Text, "The image host's certificate could not be verified.");
        EXPECT_EQ(Server.RequestCount(), 0);
    }
}

TEST(UploadServer, NonHttpsAddressIsRefusedWithoutConnecting) {
    TPlainListener Plain;
    for (const std::string Url : {"http://127.0.0.1:" + std::to_string(Plain.Port) + "/3/image",
                                  "HTTP://127.0.0.1:" + std::to_string(Plain.Port) + "/",
                                  "ftp://127.0.0.1:" + std::to_string(Plain.Port) + "/",
                                  std::string("127.0.0.1:") + std::to_string(Plain.Port),
                                  std::string()}) {
        SCOPED_TRACE(Url);
        TUploadConfig Config;
        Config.Url = Url;
        Config.ClientId = ClientId;
        const TUploadOutcome Outcome = UploadRegion("picture", Config);
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_EQ(Outcome.Text, QStringLiteral("The upload address \"%1\" is not an https:// address, so nothing "
                                               "was sent.")
                                    .arg(QString::fromStdString(Url)));
    }
    EXPECT_FALSE(Plain.WasReached());
}

TEST(UploadServer, RedirectsOnlyToHttps) {
    TPlainListener Plain;
    {
        START_SERVER(Server, QString("302>http://127.0.0.1:%1/3/image").arg(Plain.Port));
        const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_EQ(Server.RequestCount(), 3);
        EXPECT_FALSE(Plain.WasReached());
    }
    {
        START_SERVER(Server, QString("302>https://127.0.0.1:{port}/moved,") + LinkReply);
        const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
        EXPECT_EQ(Outcome.Kind, TUploadResult::Link);
        ASSERT_EQ(Server.RequestCount(), 2);
        const TRecorded Moved = Server.Request(2);
        EXPECT_EQ(Moved.Meta["path"], "/moved");
        EXPECT_EQ(Moved.Meta["method"], "POST");
        EXPECT_EQ(Moved.Body, Server.Request(1).Body);
    }
}

TEST(UploadServer, RefusedConnectionsAreRetriedWithPauses) {
    TUploadConfig Config;
    Config.Url = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/3/image";
    Config.ClientId = ClientId;
    QElapsedTimer Clock;
    Clock.start();
    const TUploadOutcome Outcome = UploadRegion("picture", Config);
    EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
    EXPECT_EQ(Outcome.Text, "The image host could not be reached (connection refused).");
    EXPECT_EQ(Outcome.Status, 0);
    EXPECT_GE(Clock.elapsed(), 190);  // two pauses of 100 ms
}

// The request still goes out without a client id (the host decides), but a
// failure says where to set one.
TEST(UploadServer, MissingClientIdIsNamedInAFailure) {
    const QString Hint =
        "No client_id is set: add your image host client id as client_id in the [Pictures] section of clipvane.ini.";
    struct TCase {
        const char* Script;
        std::string ClientId;
        const char* Text;
    };
    const TCase Cases[] = {
        {R"(403:{"data":{"error":"Invalid client_id"}})", "",
         "The image host refused the upload (HTTP 403: Invalid client_id).\n"},
        {R"(200:{"success":true})", "", "The image host sent no link in the reply (HTTP 200).\n"},
        {R"(403:{"data":{"error":"Invalid client_id"}})", ClientId,
         "The image host refused the upload (HTTP 403: Invalid client_id)."},
        {LinkReply, "", "https://i.imgur.com/abc.jpg"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Script + (" / " + Case.ClientId));
        START_SERVER(Server, Case.Script);
        TUploadConfig Config = Server.Config();
        Config.ClientId = Case.ClientId;
        const TUploadOutcome Outcome = UploadRegion("picture", Config);
        const QString Text = QString::fromUtf8(Case.Text);
        EXPECT_EQ(Outcome.Text, Text.endsWith('\n') ? Text + Hint : Text);
        ASSERT_GE(Server.RequestCount(), 1);
        bool SentAuthorization = false;
        for (const auto& [Name, Value] : Server.Request(1).Headers())
            SentAuthorization |= Name == "Authorization" && Value.rfind("Client-ID", 0) == 0;
        EXPECT_TRUE(SentAuthorization);
    }
}

// ---- Time limits -----------------------------------------------------------------

TEST(UploadServer, TooManyRequestsWaitsAsAsked) {
    struct TCase {
        const char* Name;
        QString Script;
        int TotalMs;
        TUploadResult Kind;
        const char* Text;  // for Failed
        int Requests;
        qint64 AtLeastMs;  // the upload took at least this long
        qint64 BelowMs;    // and less than this
    };
    const QString Busy = R"(429+Retry-After=%1:{"data":{"error":"Slow down"}},)";
    const TCase Cases[] = {
        {"seconds inside the bound", Busy.arg(1) + LinkReply, 110000, TUploadResult::Link, "", 2, 950, 60000},
        {"HTTP date inside the bound", Busy.arg("{date+2}") + LinkReply, 110000, TUploadResult::Link, "", 2, 900,
         60000},
        {"zero", Busy.arg(0) + LinkReply, 110000, TUploadResult::Link, "", 2, 90, 60000},
        {"date in the past", Busy.arg("{date-60}") + LinkReply, 110000, TUploadResult::Link, "", 2, 90, 60000},
        {"beyond the bound", Busy.arg(30) + LinkReply, 5000, TUploadResult::Failed,
         "The image host is busy and asked to wait 30 seconds before the next upload (HTTP 429: Slow down).", 1, 0,
         5000},
        {"minutes", Busy.arg(600) + LinkReply, 110000, TUploadResult::Failed,
         "The image host is busy and asked to wait 10 minutes before the next upload (HTTP 429: Slow down).", 1, 0,
         60000},
        {"no time given", QString("429,") + LinkReply, 110000, TUploadResult::Failed,
         "The image host is busy and asked to wait before the next upload (HTTP 429).", 1, 0, 60000},
        {"busy every time", "429+Retry-After=1", 110000, TUploadResult::Failed,
         "The image host is busy and asked to wait a second before the next upload (HTTP 429).", 3, 1900, 60000},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        START_SERVER(Server, Case.Script);
        TUploadLimits Limits;
        Limits.TotalMs = Case.TotalMs;
        QElapsedTimer Clock;
        Clock.start();
        const TUploadOutcome Outcome = UploadRegion("picture", Server.Config(Limits));
        const qint64 Elapsed = Clock.elapsed();
        EXPECT_EQ(Outcome.Kind, Case.Kind);
        if (Case.Kind == TUploadResult::Failed) {
            EXPECT_EQ(Outcome.Text, Case.Text);
            EXPECT_EQ(Outcome.Status, 429);
        }
        EXPECT_EQ(Server.RequestCount(), Case.Requests);
        EXPECT_GE(Elapsed, Case.AtLeastMs);
        EXPECT_LT(Elapsed, Case.BelowMs);
    }
}

// No attempt starts once the whole upload's time is up, however many are left.
TEST(UploadServer, WholeUploadBound) {
    START_SERVER(Server, "stall");
    TUploadLimits Limits;
    Limits.LowSpeedSeconds = 60;  // the stall alone would hold for a minute
    Limits.TotalMs = 1500;
    QElapsedTimer Clock;
    Clock.start();
    const TUploadOutcome Outcome = UploadRegion("picture", Server.Config(Limits));
    EXPECT_LT(Clock.elapsed(), 10000);
    EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
    EXPECT_EQ(Outcome.Text, "The image host did not answer in time.");
    EXPECT_EQ(Server.RequestCount(), 1);
}

// ---- Cancellation ------------------------------------------------------------------

// Runs UploadRegion on a thread of its own and cancels it once Ready() holds.
template <typename TReady>
TUploadOutcome CancelWhen(const QByteArray& Jpeg, const TUploadConfig& Config, TReady Ready,
                          qint64& MsAfterCancel) {
    std::atomic<bool> Cancel = false;
    std::atomic<bool> Done = false;
    TUploadOutcome Outcome;
    std::thread Worker([&] {
        Outcome = UploadRegion(Jpeg, Config, &Cancel);
        Done = true;
    });
    QElapsedTimer Clock;
    Clock.start();
    while (!Ready() && !Done && Clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Done) << "the upload ended before it could be cancelled";
    Clock.restart();
    Cancel = true;
    Worker.join();
    MsAfterCancel = Clock.elapsed();
    return Outcome;
}

TEST(UploadServer, CancellationEndsAnUploadWithinAMoment) {
    const auto Wait = [](int Ms) {
        auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
        return [Until] { return std::chrono::steady_clock::now() >= Until; };
    };
    {
        SCOPED_TRACE("server reads the request and never answers");
        START_SERVER(Server, "stall");
        qint64 Ms = 0;
        const TUploadOutcome Outcome =
            CancelWhen("picture", Server.Config(), [&] { return Server.RequestCount() == 1; }, Ms);
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_EQ(Outcome.Text, "The upload was cancelled.");
        EXPECT_LT(Ms, 1000);
        EXPECT_EQ(Server.RequestCount(), 1);
    }
    {
        SCOPED_TRACE("waiting out a Retry-After");
        START_SERVER(Server, "429+Retry-After=60");
        qint64 Ms = 0;
        bool Asked = false;
        auto Later = Wait(300);
        const TUploadOutcome Outcome = CancelWhen(
            "picture", Server.Config(), [&] { return (Asked = Asked || Server.RequestCount() == 1) && Later(); }, Ms);
        EXPECT_EQ(Outcome.Text, "The upload was cancelled.");
        EXPECT_LT(Ms, 1000);
        EXPECT_EQ(Server.RequestCount(), 1);
    }
    {
        SCOPED_TRACE("a listener that never speaks TLS");
        TPlainListener Silent;
        TUploadConfig Config;
        Config.Url = "https://127.0.0.1:" + std::to_string(Silent.Port) + "/3/image";
        qint64 Ms = 0;
        const TUploadOutcome Outcome = CancelWhen("picture", Config, Wait(300), Ms);
        EXPECT_EQ(Outcome.Text, "The upload was cancelled.");
        EXPECT_LT(Ms, 1000);
    }
}

TEST(UploadServer, CancelledBeforeTheStartConnectsNowhere) {
    TPlainListener Plain;
    TUploadConfig Config;
    Config.Url = "https://127.0.0.1:" + std::to_string(Plain.Port) + "/3/image";
    const std::atomic<bool> Cancel = true;
    const TUploadOutcome Outcome = UploadRegion("picture", Config, &Cancel);
    EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
    EXPECT_EQ(Outcome.Text, "The upload was cancelled.");
    EXPECT_FALSE(Plain.WasReached());
}

// ---- The queue ---------------------------------------------------------------------

// Runs the UI thread's events until Done() or ten seconds pass.
template <typename TDone>
bool ProcessEventsUntil(TDone Done) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Done();
}

void ProcessEventsFor(int Ms) {
    QElapsedTimer Clock;
    Clock.start();
    ProcessEventsUntil([&] { return Clock.elapsed() >= Ms; });
}

// Every finished() a queue emits, with the thread it came on.
struct TFinishedLog {
    struct TEntry {
        TUploadOutcome Outcome;
        QByteArray Jpeg;
        bool OnQueueThread = false;
    };
    explicit TFinishedLog(UploadQueue& Queue) {
        QObject::connect(&Queue, &UploadQueue::finished, &Receiver,
                         [this, &Queue](const TUploadOutcome& Outcome, const QByteArray& Jpeg) {
                             Entries.push_back({Outcome, Jpeg, QThread::currentThread() == Queue.thread()});
                         });
    }
    std::vector<TEntry> Entries;
    QObject Receiver;
};

TEST(UploadQueue, FinishedOncePerUploadOnTheQueueThread) {
    START_SERVER(Server, LinkReply);
    UploadQueue Queue;
    TFinishedLog Log(Queue);
    const QByteArray Jpeg = RandomBytes(500, 3);
    Queue.start(Jpeg, Server.Config());
    Queue.start(QByteArray(), Server.Config());
    EXPECT_TRUE(Queue.isBusy());
    ASSERT_TRUE(ProcessEventsUntil([&] { return Log.Entries.size() == 2; }));
    ASSERT_TRUE(Queue.waitForIdle(5000));
    ProcessEventsFor(200);
    ASSERT_EQ(Log.Entries.size(), 2u);
    bool SawLink = false, SawNothing = false;
    for (const auto& Entry : Log.Entries) {
        EXPECT_TRUE(Entry.OnQueueThread);
        if (Entry.Outcome.Kind == TUploadResult::Link) {
            SawLink = true;
            EXPECT_EQ(Entry.Outcome.Text, "https://i.imgur.com/abc.jpg");
            EXPECT_EQ(Entry.Jpeg, Jpeg);
        } else {
            SawNothing = Entry.Outcome.Kind == TUploadResult::Nothing && Entry.Jpeg.isEmpty();
        }
    }
    EXPECT_TRUE(SawLink);
    EXPECT_TRUE(SawNothing);
    EXPECT_FALSE(Queue.isBusy());
    EXPECT_TRUE(Queue.unfinishedPictures().isEmpty());
    EXPECT_EQ(Server.RequestCount(), 1);
}

TEST(UploadQueue, KeepsItsOwnCopyOfThePicture) {
    START_SERVER(Server, LinkReply);
    UploadQueue Queue;
    TFinishedLog Log(Queue);
    char Buffer[] = "picture bytes";
    const QByteArray Original(Buffer);
    Queue.start(QByteArray::fromRawData(Buffer, sizeof Buffer - 1), Server.Config());
    Buffer[0] = 'X';
    ASSERT_TRUE(ProcessEventsUntil([&] { return Log.Entries.size() == 1; }));
    EXPECT_EQ(Log.Entries[0].Jpeg, Original);
    EXPECT_EQ(SentPicture(Server.Request(1)), Original);
}

TEST(UploadQueue, UnfinishedPicturesAndCancelAll) {
    START_SERVER(Stalled, "stall");
    START_SERVER(Quick, LinkReply);
    UploadQueue Queue;
    TFinishedLog Log(Queue);
    Queue.start("A", Stalled.Config());
    Queue.start("B", Quick.Config());
    Queue.start("C", Stalled.Config());
    EXPECT_EQ(Queue.unfinishedPictures(), (QList<QByteArray>{"A", "B", "C"}));

    ASSERT_TRUE(ProcessEventsUntil([&] { return Log.Entries.size() == 1; }));
    EXPECT_EQ(Log.Entries[0].Jpeg, "B");
    EXPECT_EQ(Queue.unfinishedPictures(), (QList<QByteArray>{"A", "C"}));
    EXPECT_TRUE(Queue.isBusy());
    ASSERT_TRUE(WaitForRequests(Stalled, 2));

    Queue.cancelAll();
    EXPECT_TRUE(Queue.waitForIdle(2000));
    ProcessEventsFor(200);
    EXPECT_EQ(Log.Entries.size(), 1u) << "a cancelled upload reported";
    // Never delivered, so still to be saved.
    EXPECT_EQ(Queue.unfinishedPictures(), (QList<QByteArray>{"A", "C"}));
    EXPECT_TRUE(Queue.isBusy());
}

// An upload that came back but whose finished() had not been delivered yet
// is cancelled all the same.
TEST(UploadQueue, CancelAllDropsAnOutcomeStillQueued) {
    UploadQueue Queue;
    TFinishedLog Log(Queue);
    Queue.start(QByteArray(), TUploadConfig());
    ASSERT_TRUE(Queue.waitForIdle(5000));
    Queue.cancelAll();
    ProcessEventsFor(200);
    EXPECT_TRUE(Log.Entries.empty());
    EXPECT_EQ(Queue.unfinishedPictures(), QList<QByteArray>{QByteArray()});
}

TEST(UploadQueue, DestroyedWithAStalledUpload) {
    START_SERVER(Server, "stall");
    auto Queue = std::make_unique<UploadQueue>();
    TFinishedLog Log(*Queue);
    Queue->start("picture", Server.Config());
    ASSERT_TRUE(WaitForRequests(Server, 1));
    QElapsedTimer Clock;
    Clock.start();
    Queue.reset();
    EXPECT_LT(Clock.elapsed(), 3000);
    ProcessEventsFor(300);
    EXPECT_TRUE(Log.Entries.empty());
}

TEST(UploadQueue, DestroyedWithAnOutcomeStillQueued) {
    auto Queue = std::make_unique<UploadQueue>();
    TFinishedLog Log(*Queue);
    Queue->start(QByteArray(), TUploadConfig());
    ASSERT_TRUE(Queue->waitForIdle(5000));
    Queue.reset();
    ProcessEventsFor(200);
    EXPECT_TRUE(Log.Entries.empty());
}

}  // namespace
