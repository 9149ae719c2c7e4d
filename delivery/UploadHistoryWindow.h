#pragma once
#include <QWidget>
#include "delivery/LinkPopup.h"
#include "delivery/UploadHistory.h"

class DpiScale;
class QTableView;

// The upload history (UploadHistory) as a table of dates and links. The
// window is made once and lives until exit; closing it only hides it.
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

    // Centres the window on the primary screen; runs on every show.
    void centreOnPrimaryScreen();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void formCreate(UploadHistory* history, const DpiScale& scale);
};
