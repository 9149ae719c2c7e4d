#pragma once
// The upload history kept across runs, when the user asks for it: a small
// JSON file of time, link and delete code per row, newest first, readable
// by its owner only.

#include <QDateTime>
#include <QList>
#include <QString>

struct StoredUpload {
    QDateTime when;
    QString link;
    QString deleteHash;  // empty: none

    bool operator==(const StoredUpload&) const = default;
};

namespace HistoryFile {

// Rows beyond this many, the oldest, are dropped on writing and reading.
constexpr qsizetype maxRows = 1000;
// A larger file is not read at all.
constexpr qsizetype maxFileBytes = 4 * 1024 * 1024;
// A longer link is no link of the image host's.
constexpr qsizetype maxLinkLength = 2048;

// $XDG_DATA_HOME/clipvane/history.json, ~/.local/share when that is unset.
QString defaultPath();

struct Loaded {
    QList<StoredUpload> rows;  // every row that could be read, newest first
    // Set when the file was damaged: it has been renamed to setAsideAs, and
    // problem says what was wrong, in plain words.
    QString problem;
    QString setAsideAs;
};

// Reads path; a missing file is an empty history. A file that is not
// entirely as written by save() is renamed out of the way, so that the
// next save does not overwrite what the user may want to look at.
Loaded load(const QString& path);

// Writes rows (at most maxRows, the first ones) to path atomically, mode
// 0600, making its folder (0700) when missing. False when it failed; why
// goes to *error.
bool save(const QString& path, const QList<StoredUpload>& rows, QString* error = nullptr);

}  // namespace HistoryFile
