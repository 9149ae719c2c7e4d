#include "delivery/UploadHistoryWindow.h"

#include <QCoreApplication>

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include "resources/DpiScale.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(UploadHistoryWindow)
};
}  // namespace

UploadHistoryWindow::UploadHistoryWindow(UploadHistory* history, PrepareWindow prepareWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("uploadHistory"));
    setWindowTitle(Texts::tr("History"));
    // Closing the history must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A dialog border: the user moves the window but does not resize it.
    // Laid out in the pixels of a 96 dpi screen and scaled to this one's.
    const DpiScale scale = DpiScale::of(this);
    setFixedSize(scale.scaled(QSize(formWidth, formHeight)));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scale.fontPixels(11));
    setFont(font);

    historyList = new QTableView(this);
    historyList->setObjectName(QStringLiteral("historyList"));
    historyList->setGeometry(scale.scaled(8, 8, 395, 203));
    formCreate(history, scale);

    winId();
    if (prepareWindow)
        prepareWindow(this);
}

void UploadHistoryWindow::formCreate(UploadHistory* history, const DpiScale& scale) {
    // The columns' widths belong to the model's columns: set once it is in.
    historyList->setModel(history);
    historyList->setColumnWidth(UploadHistory::DateColumn, scale.scaled(130));
    historyList->setColumnWidth(UploadHistory::LinkColumn, scale.scaled(230));
    // No fixed column: the title row is the only fixed part.
    historyList->verticalHeader()->hide();
    historyList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    historyList->setShowGrid(true);
    historyList->setSelectionMode(QAbstractItemView::ContiguousSelection);
    historyList->setSelectionBehavior(QAbstractItemView::SelectItems);
    historyList->setEditTriggers(QAbstractItemView::AllEditTriggers);
}

void UploadHistoryWindow::centreOnPrimaryScreen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
}

void UploadHistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        centreOnPrimaryScreen();
}
