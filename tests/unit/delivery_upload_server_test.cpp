// The upload against a local HTTPS server (tests/tools/https_server.py), and
// the worker's hand-over to the user-interface thread.
#include "delivery/Upload.h"
#include "tests/unit/delivery_test_bytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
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

namespace {

const char* const ClientId = "0123456789abcde";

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

struct TRecorded {
    nlohmann::json Meta;
    QByteArray Body;
    std::vector<std::pair<std::string, std::string>> Headers() const {
        std::vector<std::pair<std::string, std::string>> Out;
        for (const auto& Pair : Meta["headers"])
            Out.emplace_back(Pair[0].get<std::string>(), Pair[1].get<std::string>());
        return Out;
    }
};

// One run of the local server; killed (by its own pid) when the test ends.
class TLocalServer {
public:
    // Servers share one certificate per test process unless OwnCertificate,
    // which saves making a key for each.
    explicit TLocalServer(const QString& Script, const QStringList& Options = {},
                          bool OwnCertificate = false) {
        static QTemporaryDir SharedCertificate;
        const QString Tool = QStringLiteral(CLIPVANE_SOURCE_DIR "/tests/tools/https_server.py");
        const QString CertDir = OwnCertificate ? Folder.filePath("cert") : SharedCertificate.path();
        Process.setProgram(QStringLiteral("python3"));
        Process.setArguments(QStringList{Tool, Records(), Script, "--cert-dir", CertDir} + Options);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start();
        QElapsedTimer Clock;
        Clock.start();
        QByteArray Out;
        while (Out.count('\n') < 2 && Clock.elapsed() < 20000) {
            Process.waitForReadyRead(500);
            Out += Process.readAllStandardOutput();
            if (Process.state() == QProcess::NotRunning)
                break;
        }
        const QList<QByteArray> Lines = Out.split('\n');
        if (Lines.size() >= 2) {
            Port = Lines[0].trimmed().toInt();
            Certificate = QString::fromUtf8(Lines[1].trimmed());
        }
    }
    ~TLocalServer() {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    bool Ready() const { return Port > 0 && QFile::exists(Certificate); }
    QString Records() const { return Folder.filePath("records"); }

    std::string Url(const char* Path = "/3/image") const {
        return "https://127.0.0.1:" + std::to_string(Port) + Path;
    }
    TUploadConfig Config() const {
        TUploadConfig Config;
        Config.Url = Url();
        Config.ClientId = ClientId;
        Config.CaFile = Certificate.toStdString();
        return Config;
    }
    int RequestCount() const {
        return QDir(Records()).entryList({"req-*.json"}, QDir::Files).size();
    }
    TRecorded Request(int Number) const {
        const QString Base = QStringLiteral("%1/req-%2").arg(Records()).arg(Number, 3, 10, QChar('0'));
        TRecorded Recorded;
        QFile Meta(Base + ".json");
        if (Meta.open(QIODevice::ReadOnly))
            Recorded.Meta = nlohmann::json::parse(Meta.readAll().toStdString());
        QFile Body(Base + ".body");
        if (Body.open(QIODevice::ReadOnly))
            Recorded.Body = Body.readAll();
        return Recorded;
    }

    int Port = 0;
    QString Certificate;

private:
    QTemporaryDir Folder;
    QProcess Process;
};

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
    {
        START_SERVER(Server, LinkReply, {"--tls", "1.3"});
        const TUploadOutcome Outcome = UploadRegion("x", Server.Config());
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_EQ(Server.RequestCount(), 0);
    }
}

TEST(UploadServer, ThreeFailuresThenFailedWithTheStatus) {
    START_SERVER(Server, "500");
    const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
    EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
    EXPECT_TRUE(Outcome.Text.contains("500")) << Outcome.Text.toStdString();
    EXPECT_EQ(Server.RequestCount(), 3);
    // The same request each time.
    EXPECT_EQ(Server.Request(1).Body, Server.Request(3).Body);
}

TEST(UploadServer, RetriesKeepCookiesAndStopAtTheFirstSuccess) {
    START_SERVER(Server, QString("500,") + LinkReply, {"--set-cookie", "session=s1"});
    const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
    EXPECT_EQ(Outcome.Kind, TUploadResult::Link);
    EXPECT_EQ(Server.RequestCount(), 2);
    bool SentCookie = false;
    for (const auto& [Name, Value] : Server.Request(2).Headers())
        SentCookie |= Name == "Cookie" && Value == "session=s1";
    EXPECT_TRUE(SentCookie);
}

TEST(UploadServer, RepliesWithoutALink) {
    struct TCase {
        const char* Script;
        TUploadResult Kind;
        const char* Text;
        int Requests;
    };
    const TCase Cases[] = {
        {R"(200:{"success":true,"status":200})", TUploadResult::NoLink, "", 1},
        {R"(200:{"data":{"link":""}})", TUploadResult::Link, "", 1},
        {R"(201:{"link":"L"})", TUploadResult::Link, "L", 1},
        {"200:<html>not json</html>", TUploadResult::Failed, "JSON", 3},
        {"200:", TUploadResult::Failed, "JSON", 3},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Script);
        START_SERVER(Server, Case.Script);
        const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
        EXPECT_EQ(Outcome.Kind, Case.Kind);
        EXPECT_TRUE(Outcome.Text.contains(Case.Text)) << Outcome.Text.toStdString();
        EXPECT_EQ(Server.RequestCount(), Case.Requests);
    }
}

TEST(UploadServer, ServiceErrorTextInTheDescription) {
    START_SERVER(Server,
                 R"(403:{"data":{"error":"Invalid client_id","request":"/3/image","method":"POST"},"success":false,"status":403})");
    const TUploadOutcome Outcome = UploadRegion("picture", Server.Config());
    EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
    EXPECT_TRUE(Outcome.Text.contains("403")) << Outcome.Text.toStdString();
    EXPECT_TRUE(Outcome.Text.contains("Invalid client_id")) << Outcome.Text.toStdString();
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
        EXPECT_FALSE(Outcome.Text.isEmpty());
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
        const TUploadOutcome Outcome = UploadRegion("picture", Config);
        EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
        EXPECT_TRUE(Outcome.Text.contains("https")) << Outcome.Text.toStdString();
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
    QElapsedTimer Clock;
    Clock.start();
    const TUploadOutcome Outcome = UploadRegion("picture", Config);
    EXPECT_EQ(Outcome.Kind, TUploadResult::Failed);
    EXPECT_FALSE(Outcome.Text.isEmpty());
    EXPECT_GE(Clock.elapsed(), 190);  // two pauses of 100 ms
}

// ---- The worker ----------------------------------------------------------------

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

TEST(UploadWorker, FinishRunsOnTheUiThreadWithTheOutcomeAndPicture) {
    START_SERVER(Server, LinkReply);
    QObject Context;
    const QByteArray Jpeg = RandomBytes(500, 3);
    auto Alive = std::make_shared<int>(0);
    std::weak_ptr<int> WorkerHolds = Alive;
    int Calls = 0;
    bool OnUiThread = false;
    TUploadOutcome Seen;
    QByteArray SeenJpeg;
    StartUpload(Jpeg, Server.Config(), &Context,
                [&, Alive](const TUploadOutcome& Outcome, const QByteArray& Picture) {
                    ++Calls;
                    OnUiThread = QThread::currentThread() == Context.thread();
                    Seen = Outcome;
                    SeenJpeg = Picture;
                });
    Alive.reset();
    // The worker ends (and drops its FinishUpload) only after the call ran.
    ASSERT_TRUE(ProcessEventsUntil([&] { return WorkerHolds.expired(); }));
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(OnUiThread);
    EXPECT_EQ(Seen.Kind, TUploadResult::Link);
    EXPECT_EQ(Seen.Text, QString("https://i.imgur.com/abc.jpg"));
    EXPECT_EQ(SeenJpeg, Jpeg);
}

TEST(UploadWorker, TwoDeliveriesBothFinish) {
    QObject Context;
    int Calls = 0;
    for (int i = 0; i < 2; ++i)
        StartUpload(QByteArray(), TUploadConfig(), &Context,
                    [&](const TUploadOutcome& Outcome, const QByteArray&) {
                        EXPECT_EQ(Outcome.Kind, TUploadResult::Nothing);
                        ++Calls;
                    });
    EXPECT_TRUE(ProcessEventsUntil([&] { return Calls == 2; }));
}

// The program does not wait for workers: a context that is gone before the
// hand-over, or while it is queued, must neither be touched nor leave the
// worker blocked.
TEST(UploadWorker, ContextDestroyedBeforeTheHandOver) {
    std::atomic<int> Calls = 0;
    auto Alive = std::make_shared<int>(0);
    std::weak_ptr<int> WorkerHolds = Alive;
    TUploadConfig Config;
    Config.Url = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/3/image";  // ~200 ms of retries
    auto* Context = new QObject;
    StartUpload("picture", Config, Context,
                [&Calls, Alive](const TUploadOutcome&, const QByteArray&) { ++Calls; });
    Alive.reset();
    delete Context;
    EXPECT_TRUE(ProcessEventsUntil([&] { return WorkerHolds.expired(); }));
    EXPECT_EQ(Calls, 0);
}

TEST(UploadWorker, ContextDestroyedWhileTheHandOverIsQueued) {
    std::atomic<int> Calls = 0;
    auto Alive = std::make_shared<int>(0);
    std::weak_ptr<int> WorkerHolds = Alive;
    auto* Context = new QObject;
    StartUpload(QByteArray(), TUploadConfig(), Context,
                [&Calls, Alive](const TUploadOutcome&, const QByteArray&) { ++Calls; });
    Alive.reset();
    // No events run here, so the worker's call stays queued until the
    // context goes and takes it along.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(WorkerHolds.expired()) << "worker should be waiting for the UI thread";
    delete Context;
    QElapsedTimer Clock;
    Clock.start();
    while (!WorkerHolds.expired() && Clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(WorkerHolds.expired());
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 0);
}

}  // namespace
