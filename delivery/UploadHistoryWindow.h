#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include "delivery/LinkPopup.h"
#include "delivery/UploadHistory.h"

class DpiScale;
class QAction;
class QMenu;
class QMessageBox;
class QTableView;

// The upload history (UploadHistory) as a table of dates and links. The
// window is made once and lives until exit; closing it only hides it.
//
// The table has the keyboard focus with the window. Delete, or the context
// menu's "Delete from image host", asks whether the current row's picture
// is to be deleted from the host and, if so, tells with deleteConfirmed();
// the action is disabled for a row that cannot be deleted. The menu's
// "Clear history" empties the list.
class UploadHistoryWindow : public QWidget {
    Q_OBJECT
public:
    // The size at 96 dpi; the window scales with the screen's logical DPI.
    static constexpr int formWidth = 411;
    static constexpr int formHeight = 219;

    // History must outlive the window.
    explicit UploadHistoryWindow(UploadHistory* history, PrepareWindow prepareWindow = nullptr,
                                 QWidget* parent = nullptr);

    QTableView* historyList = nullptr;
    QAction* deleteAction = nullptr;
    QAction* clearAction = nullptr;
    QMenu* contextMenu = nullptr;

    // Asks about the current row, as Delete does.
    void askDelete();
    // The question asked last, while it is open.
    QMessageBox* openQuestion() const { return question; }

    // Centres the window on the primary screen; runs on every show.
    void centreOnPrimaryScreen();

signals:
    void deleteConfirmed(UploadHistory::RowId row);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void formCreate(UploadHistory* history, const DpiScale& scale);
    UploadHistory::RowId currentRow() const;
    void updateActions();

    UploadHistory* model = nullptr;
    PrepareWindow prepare = nullptr;
    QPointer<QMessageBox> question;
};
