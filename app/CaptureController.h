#pragma once
#include <QObject>
#include <QSize>
#include <memory>

class EditorWindow;
class ScreenGrabber;

// Takes a capture of one monitor and opens the editor over it, and readies
// the editor's memory for a capture while no edit is open.
class CaptureController : public QObject {
    Q_OBJECT
public:
    CaptureController(EditorWindow* editor, std::unique_ptr<ScreenGrabber> grabber, QObject* parent = nullptr);
    ~CaptureController() override;

public slots:
    // Captures the monitor of that index (-1: the one under the pointer) and
    // opens the editor over it.
    void captureScreen(int monitorIndex);
    // Readies the pictures and the window's back buffer for a capture of a
    // monitor of that size, while no edit is open; nothing shows.
    void prepareFor(const QSize& monitor);

signals:
    // A capture was taken and the editor opened on it.
    void captured();

private:
    EditorWindow* editor;
    std::unique_ptr<ScreenGrabber> grabber;
};
