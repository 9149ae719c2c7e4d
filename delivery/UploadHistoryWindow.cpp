#include "delivery/UploadHistoryWindow.h"

#include <QCoreApplication>

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <algorithm>
#include "delivery/DeleteConfirmation.h"
#include "resources/DpiScale.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(UploadHistoryWindow)
};
}  // namespace

UploadHistoryWindow::UploadHistoryWindow(UploadHistory* history, PrepareWindow prepareWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool), model(history), prepare(prepareWindow) {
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
    // The rows take the keys as soon as the window has the focus.
    setFocusProxy(historyList);
    historyList->installEventFilter(this);
    historyList->viewport()->installEventFilter(this);

    deleteAction = new QAction(Texts::tr("Delete from image host"), this);
    deleteAction->setObjectName(QStringLiteral("deleteFromHostAction"));
    deleteAction->setShortcut(QKeySequence::Delete);
    // The list or its always-open cell editor has the focus; the editors
    // give the key up for a row that can be deleted (eventFilter).
    deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    historyList->addAction(deleteAction);
    connect(deleteAction, &QAction::triggered, this, &UploadHistoryWindow::askDelete);
    clearAction = new QAction(Texts::tr("Clear history"), this);
    clearAction->setObjectName(QStringLiteral("clearHistoryAction"));
    connect(clearAction, &QAction::triggered, this, [this] { model->clear(); });

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("historyMenu"));
    contextMenu->addAction(deleteAction);
    contextMenu->addSeparator();
    contextMenu->addAction(clearAction);
    historyList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(historyList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = historyList->indexAt(at);
        if (index.isValid())
            historyList->setCurrentIndex(index);
        updateActions();
        // popup(), not exec(): the menu must not run an event loop of its own.
        contextMenu->popup(historyList->viewport()->mapToGlobal(at));
    });
    connect(historyList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &UploadHistoryWindow::updateActions);
    connect(model, &QAbstractItemModel::dataChanged, this, &UploadHistoryWindow::updateActions);
    connect(model, &QAbstractItemModel::rowsInserted, this, &UploadHistoryWindow::updateActions);
    connect(model, &QAbstractItemModel::modelReset, this, &UploadHistoryWindow::updateActions);
    updateActions();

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
    if (!event->spontaneous()) {
        centreOnPrimaryScreen();
        // A row to start from, so that the arrow keys and Delete work at once;
        // its date cell, so that the open cell editor leaves the link and its
        // mark in view.
        if (!historyList->currentIndex().isValid())
            historyList->setCurrentIndex(model->index(0, UploadHistory::DateColumn));
        historyList->setFocus();
    }
}

bool UploadHistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    // The cell editors come and go with the current cell; each is watched
    // like the list.
    if (watched == historyList->viewport()) {
        if (event->type() == QEvent::ChildAdded)
            if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                child->installEventFilter(this);
        return QWidget::eventFilter(watched, event);
    }
    const bool listOrEditor = watched == historyList || (watched->isWidgetType() &&
                                                         static_cast<QWidget*>(watched)->parentWidget() ==
                                                             historyList->viewport());
    if (!listOrEditor || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    // Delete is the delete action wherever it can act, even in an open cell
    // editor, which would otherwise keep the key for its text.
    if (key->key() == Qt::Key_Delete && event->type() == QEvent::ShortcutOverride && deleteAction->isEnabled())
        return true;
    // Home goes to the newest row (the table alone would go to the row's
    // first cell, an editor to the start of its text).
    if (key->key() == Qt::Key_Home) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        const int column = std::max(0, historyList->currentIndex().column());
        historyList->setCurrentIndex(model->index(0, column));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

UploadHistory::RowId UploadHistoryWindow::currentRow() const {
    const QModelIndex current = historyList->currentIndex();
    return current.isValid() ? model->idAt(current.row()) : 0;
}

void UploadHistoryWindow::updateActions() {
    const bool can = model->canDelete(currentRow());
    deleteAction->setEnabled(can);
}

void UploadHistoryWindow::askDelete() {
    const UploadHistory::RowId row = currentRow();
    if (!model->canDelete(row))
        return;
    if (question)
        question->close();
    question = askDeleteFromHost(prepare, [this, row] {
        // The row may have gone (Clear history) or been deleted meanwhile.
        if (model->canDelete(row))
            emit deleteConfirmed(row);
    });
}
