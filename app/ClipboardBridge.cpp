#include "app/ClipboardBridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include "platform/DataControlClipboard.h"

ClipboardBridge::ClipboardBridge(std::unique_ptr<DataControlClipboard> clipboard, QObject* parent)
    : QObject(parent), clipboard(std::move(clipboard)) {}

ClipboardBridge::~ClipboardBridge() = default;

void ClipboardBridge::setText(const QString& text) {
    if (!clipboard || !clipboard->setText(text))
        QGuiApplication::clipboard()->setText(text);
}

void ClipboardBridge::setImage(const QImage& image) {
    if (!clipboard || !clipboard->setImage(image))
        QGuiApplication::clipboard()->setImage(image);
}
