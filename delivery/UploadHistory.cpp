#include "delivery/UploadHistory.h"

#include <QCoreApplication>

#include "delivery/Timestamp.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(UploadHistory)
};
}  // namespace

QString formatHistoryDate(const QDateTime& when) { return formatTimestamp(when, '-', ' ', ':'); }

UploadHistory::UploadHistory(QObject* parent) : QAbstractTableModel(parent), rows(1) {}

void UploadHistory::add(const QDateTime& when, const QString& link) {
    beginInsertRows(QModelIndex(), 0, 0);
    rows.prepend(Row{{formatHistoryDate(when), link}});
    endInsertRows();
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
    return rows[index.row()].cells[index.column()];
}

bool UploadHistory::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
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
