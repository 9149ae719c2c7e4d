#include "delivery/UploadHistoryWindow.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include "delivery/Timestamp.h"
#include "resources/DpiScale.h"

QString formatHistoryDate(const QDateTime& when) { return formatTimestamp(when, '-', ' ', ':'); }

UploadHistoryWindow::UploadHistoryWindow(PrepareWindow prepareWindow, QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("uploadHistory"));
    setWindowTitle(QStringLiteral("History"));
    // Closing the history must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A dialog border: the user moves the window but does not resize it.
    // Laid out in the pixels of a 96 dpi screen and scaled to this one's.
    const DpiScale scale = DpiScale::of(this);
    setFixedSize(scale.scaled(QSize(formWidth, formHeight)));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scale.fontPixels(11));
    setFont(font);

    historyList = new QTableWidget(this);
    historyList->setObjectName(QStringLiteral("historyList"));
    historyList->setGeometry(scale.scaled(8, 8, 395, 203));
    formCreate(scale);

    winId();
    if (prepareWindow)
        prepareWindow(this);
}

void UploadHistoryWindow::formCreate(const DpiScale& scale) {
    historyList->setColumnCount(2);
    historyList->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Link")});
    historyList->setColumnWidth(0, scale.scaled(130));
    historyList->setColumnWidth(1, scale.scaled(230));
    // No fixed column: the title row is the only fixed part.
    historyList->verticalHeader()->hide();
    historyList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    historyList->setShowGrid(true);
    historyList->setSelectionMode(QAbstractItemView::ContiguousSelection);
    historyList->setSelectionBehavior(QAbstractItemView::SelectItems);
    historyList->setEditTriggers(QAbstractItemView::AllEditTriggers);
    historyList->setRowCount(1);
    historyList->setItem(0, 0, new QTableWidgetItem);
    historyList->setItem(0, 1, new QTableWidgetItem);
}

void UploadHistoryWindow::addRow(const QString& date, const QString& link) {
    historyList->insertRow(0);
    historyList->setItem(0, 0, new QTableWidgetItem(date));
    historyList->setItem(0, 1, new QTableWidgetItem(link));
}

void UploadHistoryWindow::formShow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
}

void UploadHistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        formShow();
}
