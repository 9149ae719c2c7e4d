#include "app/DeliveryController.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>
#include <algorithm>
#include "app/MessageBoxes.h"
#include "delivery/UploadQueue.h"
#include "platform/Paths.h"

QString uploadWarningText(const SaveResult& saved, const QString& reason) {
    QString text = saved.path.isEmpty() ? QStringLiteral("Your image could not be saved.")
                                        : QStringLiteral("Your image has been saved to directory.\n") + saved.path;
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

QString saveWarningText(const SaveResult& saved) {
    if (saved.fellBack()) {
        const SaveRefusal& refused = saved.refusals.first();
        return QStringLiteral("Your image could not be saved to \"%1\" (%2), so it was saved to %3 instead.")
            .arg(refused.folder, refused.reason, saved.path);
    }
    if (!saved.Failed())
        return {};
    QStringList folders;
    for (const SaveRefusal& refused : saved.refusals)
        folders.append(QStringLiteral("\"%1\" (%2)").arg(refused.folder, refused.reason));
    return QStringLiteral("Your image could not be saved anywhere: %1.").arg(folders.join(QStringLiteral(", ")));
}

namespace {
// Only a save that did not go where it was asked to is worth a box: a
// warning when another folder took the picture, an error when none did.
void showSaveProblem(MessageBoxes* boxes, const SaveResult& result) {
    if (!boxes || (!result.Failed() && !result.fellBack()))
        return;
    if (result.Failed())
        boxes->open(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), saveWarningText(result),
                    QStringLiteral("SaveError"));
    else
        boxes->open(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), saveWarningText(result),
                    QStringLiteral("SaveWarning"));
}
}  // namespace

DeliveryController::DeliveryController(MessageBoxes* boxes, QObject* parent)
    : QObject(parent), boxes(boxes), uploads(new UploadQueue(this)), fallbackFolder(&Paths::fallbackImagesFolder) {
    connect(uploads, &UploadQueue::finished, this, &DeliveryController::finished);
}

DeliveryController::~DeliveryController() = default;

void DeliveryController::setFallbackFolder(std::function<QString()> folder) { fallbackFolder = std::move(folder); }

void DeliveryController::setSettings(const Settings& values) { settings = values; }

void DeliveryController::deliver(const QByteArray& jpeg, const UploadConfig& config) {
    if (settings.upload) {
        pending.append({jpeg, QString()});
        uploads->start(jpeg, config);
        updateBusy();
    }
    if (settings.save) {
        // The editor is closed by now: a picture the images folder cannot
        // take exists nowhere else unless the upload brings it back.
        const SaveResult saved =
            saveRegionOrFallback(jpeg, settings.imagesDir, fallbackFolder, QDateTime::currentDateTime());
        showSaveProblem(boxes, saved);
        // The upload's failure, if it comes, names this file rather than
        // writing the same picture a second time.
        if (settings.upload && !saved.path.isEmpty())
            pending.last().savedPath = saved.path;
    }
}

int DeliveryController::uploadsRunning() const {
    return static_cast<int>(std::count_if(pending.begin(), pending.end(), [](const Pending& p) { return !p.cancelled; }));
}

bool DeliveryController::isBusy() const { return uploadsRunning() > 0 || !warnings.isEmpty(); }

QList<DeliveryController::Pending>::iterator DeliveryController::find(const QByteArray& jpeg) {
    // The queue hands back its own copy of the bytes, so deliveries are told
    // apart by content; two equal pictures are interchangeable, oldest first.
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (!it->cancelled && it->jpeg == jpeg)
            return it;
    return pending.end();
}

void DeliveryController::finished(const UploadOutcome& outcome, const QByteArray& jpeg) {
    Pending delivery{jpeg, QString()};
    if (const auto it = find(jpeg); it != pending.end()) {
        delivery = *it;
        pending.erase(it);
    }
    switch (outcome.kind) {
    case UploadResult::Nothing: break;
    case UploadResult::Link:
        // An empty link would blank the user's clipboard and show an empty
        // pop-up; it is as good as no link at all.
        if (outcome.text.isEmpty())
            reportFailure(delivery, QStringLiteral("There was no link in the reply."));
        else
            emit linkReady(outcome.text);
        break;
    default: reportFailure(delivery, outcome.text); break;
    }
    updateBusy();
}

void DeliveryController::reportFailure(const Pending& delivery, const QString& reason) {
    SaveResult saved{delivery.savedPath, {}, {}};
    if (saved.path.isEmpty()) {
        saved = saveRegionOrFallback(delivery.jpeg, settings.imagesDir, fallbackFolder, QDateTime::currentDateTime());
        // The warning below names the fallback file; only a picture saved
        // nowhere needs a box of its own.
        if (saved.Failed())
            showSaveProblem(boxes, saved);
    }
    if (!boxes)
        return;
    QMessageBox* box = boxes->open(QMessageBox::Warning, QStringLiteral("Sorry. Something went wrong"),
                                   uploadWarningText(saved, reason), QStringLiteral("UploadWarning"));
    warnings.append(box);
    // The tray keeps animating until the user has seen every warning.
    connect(box, &QObject::destroyed, this, [this] {
        warnings.removeAll(QPointer<QMessageBox>());
        updateBusy();
    });
    connect(box, &QDialog::finished, this, [this, box] {
        warnings.removeAll(box);
        updateBusy();
    });
}

void DeliveryController::saveUnfinished() {
    QList<Pending*> matched;
    for (const QByteArray& jpeg : uploads->unfinishedPictures()) {
        Pending* delivery = nullptr;
        for (Pending& p : pending)
            if (!matched.contains(&p) && p.jpeg == jpeg) {
                delivery = &p;
                break;
            }
        if (delivery) {
            matched.append(delivery);
            if (!delivery->savedPath.isEmpty())
                continue;
        }
        const SaveResult saved =
            saveRegionOrFallback(jpeg, settings.imagesDir, fallbackFolder, QDateTime::currentDateTime());
        // No box can be seen any more: the program is on its way out.
        if (saved.Failed())
            qWarning("clipvane: a picture whose upload did not finish was lost. %s", qPrintable(saveWarningText(saved)));
        // Saved once: a second call (session end, then quit) skips it.
        if (delivery && !saved.path.isEmpty())
            delivery->savedPath = saved.path;
    }
}

void DeliveryController::cancelUploads() {
    uploads->cancelAll();
    // Cut uploads never report back: they no longer count as running.
    for (Pending& p : pending)
        p.cancelled = true;
    updateBusy();
}

void DeliveryController::updateBusy() {
    const bool busy = isBusy();
    if (busy == wasBusy)
        return;
    wasBusy = busy;
    emit busyChanged(busy);
}
