#pragma once
#include <QDateTime>
#include <QString>
#include <QWidget>
#include "delivery/LinkPopup.h"

class DpiScale;
class QTableWidget;

// "yyyy-mm-dd hh:nn:ss" (24-hour clock, zero-padded, digits whatever the
// locale): the date column of the upload history.
QString formatHistoryDate(const QDateTime& when);

// The links uploaded during this run, newest first, in memory only. The
// window is made once and lives until exit; closing it only hides it.
class UploadHistoryWindow : public QWidget {
    Q_OBJECT
public:
    // The size at 96 dpi; the window scales with the screen's logical DPI.
    static constexpr int formWidth = 411;
    static constexpr int formHeight = 219;

    explicit UploadHistoryWindow(PrepareWindow prepareWindow = nullptr, QWidget* parent = nullptr);

    QTableWidget* historyList = nullptr;

    // A new row directly below the title row, above every earlier one; the
    // empty row the list starts with stays last.
    void addRow(const QString& date, const QString& link);
    // Centres the window on the primary screen; runs on every show.
    void formShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void formCreate(const DpiScale& scale);
};
