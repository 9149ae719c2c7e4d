/*
 * Shows the upload history in a fixed-size tool window holding a two-column table of date and
 * link. AddRow inserts every row at the top, so the latest added shows first. Each show requested
 * by the program centres the window on the primary screen, and the constructor creates the native
 * window before handing it to PrepareWindow.
 */
#include "delivery/HistoryForm.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include "platform/DpiScale.h"

// Fixed zero-padded digits whatever the locale: 9:05:03 becomes 09:05:03.
QString FormatHistoryDate(const QDateTime& When) {
    const QDate d = When.date();
    const QTime t = When.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

THistoryForm::THistoryForm(TPrepareWindow PrepareWindow, QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("History"));
    // Closing the history must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A dialog border: the user moves the window but does not resize it.
    // Laid out in the pixels of a 96 dpi screen and scaled to this one's.
    const DpiScale scale = DpiScale::of(this);
    setFixedSize(scale.scaled(QSize(FormWidth, FormHeight)));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scale.fontPixels(11));
    setFont(font);

    historyList = new QTableWidget(this);
    historyList->setObjectName(QStringLiteral("historyList"));
    historyList->setGeometry(scale.scaled(8, 8, 395, 203));
    FormCreate(scale);

    // Creates the native window now, so PrepareWindow gets a real one.
    winId();
    if (PrepareWindow)
        PrepareWindow(this);
}

void THistoryForm::FormCreate(const DpiScale& Scale) {
    historyList->setColumnCount(2);
    historyList->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Link")});
    historyList->setColumnWidth(0, Scale.scaled(130));
    historyList->setColumnWidth(1, Scale.scaled(230));
    // No fixed column: the title row is the only fixed part.
    historyList->verticalHeader()->hide();
    historyList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    historyList->setShowGrid(true);
    historyList->setSelectionMode(QAbstractItemView::ContiguousSelection);
    historyList->setSelectionBehavior(QAbstractItemView::SelectItems);
    historyList->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The table starts with one empty row; AddRow inserts above it, so that blank row stays last.
    historyList->setRowCount(1);
    historyList->setItem(0, 0, new QTableWidgetItem);
    historyList->setItem(0, 1, new QTableWidgetItem);
}

void THistoryForm::AddRow(const QString& Date, const QString& Link) {
    historyList->insertRow(0);
    historyList->setItem(0, 0, new QTableWidgetItem(Date));
    historyList->setItem(0, 1, new QTableWidgetItem(Link));
}

void THistoryForm::FormShow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        // Centred: on a screen 1920 wide at x 0, a window 400 wide goes to x = (1920 - 400) / 2 =
        // 760.
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
}

void THistoryForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows, such as the window system restoring the window, leave it where the user
    // moved it.
    if (!event->spontaneous())
        FormShow();
}
