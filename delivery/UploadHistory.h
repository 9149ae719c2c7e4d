#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

// "yyyy-mm-dd hh:nn:ss" (24-hour clock, zero-padded, digits whatever the
// locale): the date column of the upload history.
QString formatHistoryDate(const QDateTime& when);

// The links uploaded during this run, newest first, in memory only: a date
// and a link to a row. The list has ended in one empty row from the start,
// and every cell can be edited by hand; an edit is only text and goes
// nowhere else.
class UploadHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateColumn, LinkColumn, ColumnCount };

    explicit UploadHistory(QObject* parent = nullptr);

    // A new row at the top, above every earlier one, dated When.
    void add(const QDateTime& when, const QString& link);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QString cells[ColumnCount];
    };
    QList<Row> rows;
};
