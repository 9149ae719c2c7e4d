#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include "delivery/HistoryFile.h"

// "yyyy-mm-dd hh:nn:ss" (24-hour clock, zero-padded, digits whatever the
// locale): the date column of the upload history.
QString formatHistoryDate(const QDateTime& when);

// The links uploaded, newest first: a date and a link to a row. The list has
// ended in one empty row from the start, and every cell can be edited by
// hand; an edit is only text and goes nowhere else.
//
// A row may hold the code that deletes its picture from the image host; the
// code is never shown and leaves the model only for the delete request and
// the stored history. Rows are held in memory only, unless keepIn() names a
// file, which then follows every change.
class UploadHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateColumn, LinkColumn, ColumnCount };
    // Names a row for as long as it exists, wherever rows come and go; the
    // empty last row is 0.
    using RowId = quint64;

    explicit UploadHistory(QObject* parent = nullptr);

    // A new row at the top, above every earlier one, dated When.
    RowId add(const QDateTime& when, const QString& link, const QString& deleteHash = QString());

    RowId idAt(int row) const;
    int rowOf(RowId id) const;  // -1 when no such row
    // The row has a delete code and no delete request of it is under way.
    bool canDelete(RowId id) const;
    QString deleteHashOf(RowId id) const;
    bool isDeleted(RowId id) const;
    // A delete request has gone out (true) or come back (false).
    void setDeleting(RowId id, bool deleting);
    // The host has removed the picture: the row stays, marked, and forgets
    // its delete code.
    void markDeleted(RowId id);
    // Every row gone but the empty last one; the kept file too is emptied.
    void clear();

    // Keeps the rows in path from now on: the file's rows go below those
    // held already, and the whole list is written back. An empty path stops
    // the keeping (the file is left as it is). Returns what was wrong with
    // the file, in plain words, or empty.
    QString keepIn(const QString& path);
    QString keptIn() const { return filePath; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The kept file could not be written; reason in plain words.
    void keepFailed(const QString& reason);

private:
    struct Row {
        QString cells[ColumnCount];
        RowId id = 0;
        // What came from the host, whatever the cells were edited to: the
        // kept file holds these.
        QDateTime when;
        QString link;
        QString deleteHash;
        bool deleted = false;
        bool deleting = false;
    };
    void save();
    void rowChanged(int row);

    QList<Row> rows;
    RowId lastId = 0;
    QString filePath;
};
