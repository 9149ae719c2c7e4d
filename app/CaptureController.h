#pragma once
#include <QObject>
#include <QSize>
#include <memory>
#include "app/OutputEditors.h"
#include "platform/ScreenGrabber.h"

class EditorWindow;
class QScreen;

// Takes a capture of one monitor and opens the editor over it, and readies
// the editor's memory for a capture while no edit is open. Where nothing
// tells which monitor is the user's, it captures every one, each in an
// editor of its own, and the user keeps the one they start to work in.
class CaptureController : public QObject {
    Q_OBJECT
public:
    CaptureController(EditorWindow* editor, std::unique_ptr<ScreenGrabber> grabber, QObject* parent = nullptr);
    ~CaptureController() override;

    // How an editor for a further monitor is made; without it every
    // capture opens in the one editor.
    void setExtraEditorMaker(OutputEditors::Maker make) { editors->setMaker(std::move(make)); }

public slots:
    // Captures the monitor of that index (-1: the user's current one, or
    // every one where nothing tells which that is) and opens the editor
    // over it.
    void captureScreen(int monitorIndex);
    // Readies the pictures and the window's back buffer for a capture of a
    // monitor of that size, while no edit is open; nothing shows.
    void prepareFor(const QSize& monitor);

signals:
    // A capture was taken and the editor opened on it.
    void captured();
    // Nothing could be read off the screen; failure says why.
    void captureFailed(const GrabFailure& failure);

private:
    bool grabInto(EditorWindow* target, const QScreen& screen);

    EditorWindow* editor;
    OutputEditors* editors;
    std::unique_ptr<ScreenGrabber> grabber;
};
