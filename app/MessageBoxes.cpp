#include "app/MessageBoxes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QShortcut>
#include <QWidget>
#include <utility>
#include "platform/X11Window.h"

MessageBoxes::MessageBoxes(QWidget* editor, QObject* parent) : QObject(parent), editor(editor) {
    if (editor)
        editor->installEventFilter(this);
}

MessageBoxes::~MessageBoxes() {
    for (const QPointer<QMessageBox>& box : boxes)
        delete box.data();
}

QMessageBox* MessageBoxes::open(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                const QString& objectName) {
    auto* box = new QMessageBox(icon, caption, text, QMessageBox::Ok);
    if (!objectName.isEmpty())
        box->setObjectName(objectName);
    // QMessageBox makes itself application-modal in its constructor; that
    // would freeze the tray and leave the editor deaf under its own window.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::Tool);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->winId();
    X11Window::skipTaskbarAndPager(box);

    auto* copy = new QShortcut(QKeySequence::Copy, box);
    connect(copy, &QShortcut::activated, box, [box] {
        QGuiApplication::clipboard()->setText(clipboardText(box->windowTitle(), box->text()));
    });

    // Boxes deleted without being dismissed (at exit) leave null pointers,
    // dropped here; a destroyed() handler would see the box half torn down.
    boxes.removeIf([](const QPointer<QMessageBox>& b) { return b.isNull(); });
    boxes.append(box);
    connect(box, &QDialog::finished, this, [this, box] {
        boxes.removeAll(box);
        emit dismissed(box);
    });

    // A box that comes while the editor is open (the failure of an earlier
    // upload) would cover the selection or take the keys being typed; it
    // is shown once the editor closes, so that it is not missed either.
    if (editor && editor->isVisible()) {
        waiting.removeIf([](const QPointer<QMessageBox>& b) { return b.isNull(); });
        waiting.append(box);
        return box;
    }
    showInFront(box);
    return box;
}

void MessageBoxes::showInFront(QMessageBox* box) {
    box->show();
    box->raise();
    box->activateWindow();
}

bool MessageBoxes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor && event->type() == QEvent::Hide) {
        const QList<QPointer<QMessageBox>> due = std::exchange(waiting, {});
        for (const QPointer<QMessageBox>& box : due)
            if (box)
                showInFront(box);
    }
    return QObject::eventFilter(watched, event);
}

QList<QMessageBox*> MessageBoxes::openBoxes() const {
    QList<QMessageBox*> open;
    for (const QPointer<QMessageBox>& box : boxes)
        if (box)
            open.append(box.data());
    return open;
}

QString MessageBoxes::clipboardText(const QString& caption, const QString& text) {
    const QString rule = QStringLiteral("---------------------------\n");
    return rule + caption + QLatin1Char('\n') + rule + text + QLatin1Char('\n') + rule + QStringLiteral("OK\n") + rule;
}
