/*
 * Turns a delivery service's signals into message boxes: save problems, failed deletes, history
 * trouble and failed uploads each open a box tagged with its own name. These connections use the
 * boxes object as their context, so they end when it goes. For an upload warning, the service
 * hears warningClosed once, whether the box is dismissed or destroyed first.
 */
#include "app/DeliveryWarnings.h"

#include <QCoreApplication>

#include <QGuiApplication>
#include <QMessageBox>
#include <memory>
#include <utility>
#include "app/MessageBoxes.h"
#include "delivery/DeliveryService.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    // Gives Texts a tr() in the DeliveryWarnings context, so the upload warning's title is looked
    // up there.
    Q_DECLARE_TR_FUNCTIONS(DeliveryWarnings)
};
}  // namespace

void showDeliveryWarnings(DeliveryService& delivery, MessageBoxes& boxes) {
    QObject::connect(&delivery, &DeliveryService::saveProblem, &boxes, [&boxes](const SaveResult& saved) {
        // A warning when another folder took the picture, an error when none did.
        if (saved.Failed())
            boxes.open(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), saveWarningText(saved),
                       QStringLiteral("SaveError"));
        else
            boxes.open(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), saveWarningText(saved),
                       QStringLiteral("SaveWarning"));
    });
    QObject::connect(&delivery, &DeliveryService::deleteFailed, &boxes, [&boxes](const QString& reason) {
        boxes.open(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), reason,
                   QStringLiteral("DeleteWarning"));
    });
    QObject::connect(&delivery, &DeliveryService::historyProblem, &boxes, [&boxes](const QString& reason) {
        qWarning("clipvane: %s", qPrintable(reason));
        boxes.open(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), reason,
                   QStringLiteral("HistoryWarning"));
    });
    QObject::connect(&delivery, &DeliveryService::failed, &boxes,
                     [&delivery, &boxes](const QString& savedFile, const QString& reason) {
                         QMessageBox* box =
                             boxes.open(QMessageBox::Warning, Texts::tr("Sorry. Something went wrong"),
                                        uploadWarningText(savedFile, reason), QStringLiteral("UploadWarning"));
                         // Dismissed, or deleted unseen at exit: told once either way.
                         auto told = std::make_shared<bool>(false);
                         // Both connections below share one flag: exchange returns false only to
                         // the first of finished and destroyed, so a dismissed box that is later
                         // deleted does not report twice.
                         const auto closed = [&delivery, told] {
                             if (!std::exchange(*told, true))
                                 delivery.warningClosed();
                         };
                         // The service is the context here, so if it goes first these connections
                         // go with it and closed never reaches it.
                         QObject::connect(box, &QDialog::finished, &delivery, closed);
                         QObject::connect(box, &QObject::destroyed, &delivery, closed);
                     });
}
