#include "delivery/DeleteConfirmation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(DeleteConfirmation)
};
}  // namespace

QMessageBox* askDeleteFromHost(PrepareWindow prepareWindow, std::function<void()> onDelete) {
    auto* box = new QMessageBox(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                                Texts::tr("Delete this picture from the image host? The link will stop working."));
    box->setObjectName(QStringLiteral("deleteFromHostBox"));
    QPushButton* remove = box->addButton(Texts::tr("&Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteButton"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // QMessageBox makes itself application-modal; the rest of the program
    // must go on while the user thinks it over.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::Tool);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->winId();
    if (prepareWindow)
        prepareWindow(box);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, onDelete](QAbstractButton* button) {
        if (button == remove && onDelete)
            onDelete();
    });
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}
