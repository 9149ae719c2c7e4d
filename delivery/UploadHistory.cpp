/*
 * Holds the uploaded links as a two-column Qt table model whose rows run newest first and always
 * end in one empty row with id 0. Each row pairs editable display cells with the date, link and
 * delete code as received; only those received values reach the kept file. Callers name rows by
 * RowId rather than position, because add() and keepIn() shift positions; rowOf() maps an id back
 * by a linear scan. Each change the file holds (add, markDeleted, clear, keepIn) ends in save(),
 * which writes only while a path is set and reports a failed write through keepFailed().
 */
#include "delivery/UploadHistory.h"

#include <QCoreApplication>

#include <algorithm>

#include "delivery/Timestamp.h"
#include "delivery/Upload.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    // Gives Texts a tr() under the context UploadHistory, so these strings are translated with the
    // class's own.
    Q_DECLARE_TR_FUNCTIONS(UploadHistory)
};
}  // namespace

QString formatHistoryDate(const QDateTime& when) { return formatTimestamp(when, '-', ' ', ':'); }

// rows(1) starts the list with the empty last row; its default id 0 is never handed out, since ids
// come from ++lastId and start at 1.
UploadHistory::UploadHistory(QObject* parent) : QAbstractTableModel(parent), rows(1) {}

UploadHistory::RowId UploadHistory::add(const QDateTime& when, const QString& link, const QString& deleteHash) {
    Row row;
    row.cells[DateColumn] = formatHistoryDate(when);
    row.cells[LinkColumn] = link;
    row.id = ++lastId;
    row.when = when;
    row.link = link;
    // A code that fails isValidDeleteHash is dropped, so canDelete() is false for this row from
    // the start.
    row.deleteHash = isValidDeleteHash(deleteHash) ? deleteHash : QString();
    // Position 0 is the top: the new row goes above every other row, including those loaded by
    // keepIn().
    beginInsertRows(QModelIndex(), 0, 0);
    rows.prepend(row);
    endInsertRows();
    save();
    return row.id;
}

UploadHistory::RowId UploadHistory::idAt(int row) const {
    // An out-of-range position answers 0, the id of the empty row, which no query below matches.
    return row >= 0 && row < rows.size() ? rows[row].id : 0;
}

int UploadHistory::rowOf(RowId id) const {
    // Id 0 is refused up front, so the empty row never counts as found and can never be deleted.
    if (id == 0)
        return -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return i;
    return -1;
}

bool UploadHistory::canDelete(RowId id) const {
    const int row = rowOf(id);
    return row >= 0 && !rows[row].deleteHash.isEmpty() && !rows[row].deleting;
}

QString UploadHistory::deleteHashOf(RowId id) const {
    const int row = rowOf(id);
    return row >= 0 ? rows[row].deleteHash : QString();
}

bool UploadHistory::isDeleted(RowId id) const {
    const int row = rowOf(id);
    return row >= 0 && rows[row].deleted;
}

void UploadHistory::setDeleting(RowId id, bool deleting) {
    const int row = rowOf(id);
    // An unchanged flag emits nothing.
    if (row < 0 || rows[row].deleting == deleting)
        return;
    rows[row].deleting = deleting;
    rowChanged(row);
}

void UploadHistory::markDeleted(RowId id) {
    const int row = rowOf(id);
    if (row < 0)
        return;
    rows[row].deleted = true;
    rows[row].deleting = false;
    // Without its code the row fails canDelete() from now on, and save() writes it with no code.
    rows[row].deleteHash.clear();
    rowChanged(row);
    save();
}

void UploadHistory::clear() {
    beginResetModel();
    // lastId is kept, so no later row reuses an id handed out before the clear.
    rows = QList<Row>(1);
    endResetModel();
    save();
}

QString UploadHistory::keepIn(const QString& path) {
    // The same path again neither reloads nor rewrites the file.
    if (path == filePath)
        return {};
    filePath = path;
    if (path.isEmpty())
        return {};
    const HistoryFile::Loaded loaded = HistoryFile::load(path);
    if (!loaded.rows.isEmpty()) {
        // Above the empty last row, below what this run holds already.
        const int first = static_cast<int>(rows.size()) - 1;
        // Example: two rows from this run plus the empty row give size 3 and first 2; four loaded
        // rows take positions 2 to 5 and the empty row moves to 6.
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(loaded.rows.size()) - 1);
        QList<Row> added;
        for (const StoredUpload& stored : loaded.rows) {
            Row row;
            row.cells[DateColumn] = formatHistoryDate(stored.when);
            row.cells[LinkColumn] = stored.link;
            row.id = ++lastId;
            row.when = stored.when;
            row.link = stored.link;
            row.deleteHash = stored.deleteHash;
            added.append(row);
        }
        // Default rows go in first and are then overwritten, so the whole block enters with one
        // insert.
        rows.insert(first, added.size(), Row());
        std::copy(added.begin(), added.end(), rows.begin() + first);
        endInsertRows();
    }
    // A file that could not be read at all is not written over.
    if (loaded.problem.isEmpty() || !loaded.setAsideAs.isEmpty())
        save();
    else
        filePath.clear();
    // If the file could not be read and nothing was set aside, filePath was cleared: the rows stay
    // in memory only, later changes write nowhere, and the problem is still returned.
    return loaded.problem;
}

void UploadHistory::save() {
    if (filePath.isEmpty())
        return;
    // The empty row is skipped; the others go in list order with the values received, not the
    // edited cells, and stop at HistoryFile::maxRows so only the topmost rows are kept.
    QList<StoredUpload> stored;
    for (const Row& row : std::as_const(rows)) {
        if (row.id == 0)
            continue;
        stored.append({row.when, row.link, row.deleteHash});
        if (stored.size() == HistoryFile::maxRows)
            break;
    }
    QString error;
    if (!HistoryFile::save(filePath, stored, &error))
        emit keepFailed(Texts::tr("The upload history could not be written to %1 (%2).").arg(filePath, error));
}

void UploadHistory::rowChanged(int row) {
    // Both columns are reported, since the delete state can change what the link cell shows.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::DisplayRole, Qt::EditRole});
}

int UploadHistory::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int UploadHistory::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant UploadHistory::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const Row& row = rows[index.row()];
    // The mark is no part of the text: an edit of the cell keeps it.
    if (role == Qt::DisplayRole && index.column() == LinkColumn && row.deleted)
        return row.cells[LinkColumn] + Texts::tr(" (deleted)");
    return row.cells[index.column()];
}

bool UploadHistory::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // An edit changes only the display cell: the received values, the kept file and save() are
    // untouched.
    QString& cell = rows[index.row()].cells[index.column()];
    const QString text = value.toString();
    if (cell == text)
        return true;
    cell = text;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags UploadHistory::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell is editable, the empty row included.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QVariant UploadHistory::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DateColumn: return Texts::tr("Date");
    case LinkColumn: return Texts::tr("Link");
    default: return {};
    }
}
