#pragma once
#include <QObject>
#include <memory>
#include "delivery/ClipboardWriter.h"

class DataControlClipboard;

// The deliveries' clipboard where Qt's does not reach other programs from
// the background (Wayland): the compositor's data-control clipboard, and
// Qt's once the compositor has ended that connection.
class ClipboardBridge : public QObject, public ClipboardWriter {
    Q_OBJECT
public:
    ClipboardBridge(std::unique_ptr<DataControlClipboard> clipboard, QObject* parent = nullptr);
    ~ClipboardBridge() override;

    void setText(const QString& text) override;
    void setImage(const QImage& image) override;

private:
    std::unique_ptr<DataControlClipboard> clipboard;
};
