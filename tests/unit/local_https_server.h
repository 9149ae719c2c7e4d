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
struct Recorded {
    nlohmann::json meta;
    QByteArray body;
    std::vector<std::pair<std::string, std::string>> headers() const {
        std::vector<std::pair<std::string, std::string>> Out;
        for (const auto& pair : meta["headers"])
            Out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        return Out;
    }
};

// One run of the local server; killed (by its own pid) when the test ends.
class LocalServer {
public:
    // The Client-ID the uploads name; the server takes any.
    static constexpr const char* clientId = "0123456789abcde";

    // Servers share one certificate per test process unless ownCertificate,
    // which saves making a key for each.
    explicit LocalServer(const QString& script, const QStringList& options = {},
                          bool ownCertificate = false) {
        static QTemporaryDir sharedCertificate;
        const QString tool = QStringLiteral(CLIPVANE_SOURCE_DIR "/tests/tools/https_server.py");
        const QString certDir = ownCertificate ? folder.filePath("cert") : sharedCertificate.path();
        process.setProgram(QStringLiteral("python3"));
        process.setArguments(QStringList{tool, records(), script, "--cert-dir", certDir} + options);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        QElapsedTimer clock;
        clock.start();
        QByteArray Out;
        while (Out.count('\n') < 2 && clock.elapsed() < 20000) {
            process.waitForReadyRead(500);
            Out += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning)
                break;
        }
        const QList<QByteArray> lines = Out.split('\n');
        if (lines.size() >= 2) {
            port = lines[0].trimmed().toInt();
            certificate = QString::fromUtf8(lines[1].trimmed());
        }
    }
    ~LocalServer() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool ready() const { return port > 0 && QFile::exists(certificate); }
    QString records() const { return folder.filePath("records"); }

    std::string url(const char* path = "/3/image") const {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }
    UploadConfig config() const {
        UploadConfig config;
        config.url = url();
        config.clientId = clientId;
        config.caFile = certificate.toStdString();
        return config;
    }
    UploadConfig config(const UploadLimits& limits) const {
        UploadConfig config = this->config();
        config.limits = limits;
        return config;
    }
    int requestCount() const {
        return QDir(records()).entryList({"req-*.json"}, QDir::Files).size();
    }
    Recorded request(int number) const {
        const QString base = QStringLiteral("%1/req-%2").arg(records()).arg(number, 3, 10, QChar('0'));
        Recorded recorded;
        QFile meta(base + ".json");
        if (meta.open(QIODevice::ReadOnly))
            recorded.meta = nlohmann::json::parse(meta.readAll().toStdString());
        QFile body(base + ".body");
        if (body.open(QIODevice::ReadOnly))
            recorded.body = body.readAll();
        return recorded;
    }

    int port = 0;
    QString certificate;

private:
    QTemporaryDir folder;
    QProcess process;
};
