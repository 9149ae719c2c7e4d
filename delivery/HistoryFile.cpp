/*
 * Keeps the upload history as a JSON object holding a "version" and a "rows" array, each row an
 * object with "time", "link" and an optional "deletehash". load reads at most maxFileBytes + 1
 * bytes, parses them, keeps each row readRow accepts up to maxRows, and renames the file aside
 * through setAside whenever anything in it was wrong, so a later save cannot overwrite it. save
 * makes the folder owner-only and writes the first maxRows rows, times in UTC, through QSaveFile,
 * so the file at path is only ever replaced whole.
 */
#include "delivery/HistoryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include "delivery/Upload.h"
#include "delivery/UploadReplyRead.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(HistoryFile)
};

constexpr int formatVersion = 1;

// Returns false, dropping the row, when it is not an object, when time or link is missing or not a
// string, when time is no ISO date, or when the link is too long or fails isUsableLink. A bad
// delete code keeps the row but sets odd; odd is only ever set, never cleared, so it gathers over
// every row of the file.
bool readRow(const nlohmann::json& item, StoredUpload& row, bool& odd) {
    if (!item.is_object())
        return false;
    const auto time = item.find("time");
    const auto link = item.find("link");
    if (time == item.end() || !time->is_string() || link == item.end() || !link->is_string())
        return false;
    row.when = QDateTime::fromString(QString::fromStdString(time->get<std::string>()), Qt::ISODate);
    row.link = QString::fromStdString(link->get<std::string>());
    if (!row.when.isValid() || row.link.size() > HistoryFile::maxLinkLength || !UploadDetail::isUsableLink(row.link))
        return false;
    // save writes UTC, so rows come back in local time.
    row.when = row.when.toLocalTime();
    const auto hash = item.find("deletehash");
    if (hash != item.end() && !hash->is_null()) {
        // The row stays without its delete code: the link is still worth
        // having, a code that could leave its path segment is not.
        const QString text = hash->is_string() ? QString::fromStdString(hash->get<std::string>()) : QString();
        if (isValidDeleteHash(text))
            row.deleteHash = text;
        else
            odd = true;
    }
    return true;
}

// Tries path + ".damaged-" + stamp, then "-2" up to "-99" after the stamp. QFile::rename does not
// replace an existing file, so when every name is taken, or the rename fails, the result is empty.
QString setAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n)
        target = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    return QFile::rename(path, target) ? target : QString();
}

}  // namespace

namespace HistoryFile {

QString defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is to be ignored, as the base directory rules say.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/clipvane/history.json");
}

Loaded load(const QString& path) {
    Loaded loaded;
    QFile file(path);
    if (!file.exists())
        return loaded;
    QString problem;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable is not damaged: it is left alone, and not written over.
        loaded.problem = Texts::tr("The stored upload history could not be read (%1).").arg(file.errorString());
        return loaded;
    }
    // One byte past the limit tells an over-large file apart without reading all of it.
    bytes = file.read(maxFileBytes + 1);
    file.close();
    nlohmann::json document;
    if (bytes.size() > maxFileBytes) {
        problem = Texts::tr("it is too large");
    } else if (UploadDetail::readReply(bytes, document, false, maxFileBytes) != UploadDetail::ReplyRead::Ok) {
        problem = Texts::tr("it is not readable JSON");
    } else {
        const auto rows = document.is_object() ? document.find("rows") : document.end();
        if (rows == document.end() || !rows->is_array()) {
            problem = Texts::tr("it holds no list of rows");
        } else {
            bool odd = false;
            for (const auto& item : *rows) {
                StoredUpload row;
                if (readRow(item, row, odd)) {
                    // Rows past maxRows are dropped without counting as damage; the file is newest
                    // first, so the oldest go.
                    if (loaded.rows.size() < maxRows)
                        loaded.rows.append(row);
                } else {
                    odd = true;
                }
            }
            if (odd)
                problem = Texts::tr("some of its rows are damaged");
        }
    }
    if (problem.isEmpty())
        return loaded;
    // Moved aside even when most rows were read; loaded.rows still holds those rows.
    loaded.setAsideAs = setAside(path);
    if (loaded.setAsideAs.isEmpty())
        loaded.problem = Texts::tr("The stored upload history at %1 is damaged (%2) and could not be moved "
                                   "aside.")
                             .arg(path, problem);
    else
        loaded.problem = Texts::tr("The stored upload history was damaged (%1); it was moved to %2 and the "
                                   "rows that could be read were kept.")
                             .arg(problem, loaded.setAsideAs);
    return loaded;
}

bool save(const QString& path, const QList<StoredUpload>& rows, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = Texts::tr("the folder %1 could not be made").arg(folder);
        return false;
    }
    // Applied on every save, so an existing folder is narrowed to 0700 too.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    nlohmann::json list = nlohmann::json::array();
    // With 1200 rows, only the first 1000 are written.
    for (const StoredUpload& row : rows.first(std::min(rows.size(), maxRows))) {
        nlohmann::json item = {{"time", row.when.toUTC().toString(Qt::ISODate).toStdString()},
                               {"link", row.link.toStdString()}};
        if (!row.deleteHash.isEmpty())
            item["deletehash"] = row.deleteHash.toStdString();
        list.push_back(std::move(item));
    }
    const nlohmann::json document = {{"version", formatVersion}, {"rows", std::move(list)}};
    // One-space indentation.
    const std::string text = document.dump(1);

    // QSaveFile writes to a temporary file and commit() renames it over path; on any failure path
    // keeps its old content.
    QSaveFile file(path);
    // The delete codes let anyone remove the pictures: the file is the
    // owner's alone from its first byte on.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                         file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}

}  // namespace HistoryFile
