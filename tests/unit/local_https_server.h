#pragma once
// The local HTTPS server (tests/tools/https_server.py) run for one test,
// with a reply script, and what it recorded of the requests it got.
#include "delivery/Upload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// One request as the server wrote it down: its line and headers, and the body.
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
    // The Client-ID the uploads name; the server takes any.
    static constexpr const char* ClientId = "0123456789abcde";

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
    TUploadConfig Config(const TUploadLimits& Limits) const {
        TUploadConfig Config = this->Config();
        Config.Limits = Limits;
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
