#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include "app/SurfaceView.h"
#include "editor/EditorSession.h"
#include "settings/Settings.h"

class DeliveryService;
class ScreenGrabber;
class ToolsPanel;
class TextPanel;

// The full-screen editor a capture opens in: the picture, the tool bar and
// the text panel, the keys it answers, and the pacing of its frames. It
// hands the finished picture to the delivery service and leaves everything
// after that, and everything around it, to the application.
class EditorWindow : public QWidget {
    Q_OBJECT
public:
    EditorWindow();
    ~EditorWindow() override;

    // The rest of the start-up, once the settings have given the tools their
    // values: the window is made, hidden and kept out of task bars.
    void finishStartup();

    // The tool values the settings file keeps.
    void applyToolValues(const ToolValues& values);
    ToolValues toolValues() const;
    // The settings in force: the deliver key.
    void setSettings(const Settings& settings);
    // Where the deliver key and the upload button send the picture; it
    // decides whether the edit ends there. Without one they do nothing.
    void setDelivery(DeliveryService* service);

    // The reader captures go through; without one the session's own is made
    // at the first capture.
    void setScreenGrabber(std::unique_ptr<ScreenGrabber> reader);

    // From here on a close request ends the window instead of the edit.
    void setExiting();

    // Readies the pictures and the window's back buffer for a capture of a
    // monitor of that size, while no edit is open; nothing shows.
    void prepareFor(const QSize& monitor);

public slots:
    // Captures the monitor of that index (-1: the one under the pointer) and
    // opens the editor over it.
    void captureScreen(int monitorIndex);
    void closeEditor();

signals:
    // A capture was taken and the editor opened on it.
    void captured();
    // A tool, colour or width changed and should be kept.
    void saveSettingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createEditorControls();
    void createTimers();
    void openEditor();
    void deliver();
    void requestFrame();
    void keyPressed(QKeyEvent* event);
    void composeFrame();
    void showStep(const QImage& step);
    void chooseTool(Tool tool);
    void commitText();
    void undo();
    void redo();

    EditorSession session;
    Settings settings;
    DeliveryService* delivery = nullptr;
    std::unique_ptr<ScreenGrabber> grabber;
    bool exitRequested = false;
    SurfaceView* surfaceView = nullptr;
    ToolsPanel* toolsPanel = nullptr;
    TextPanel* textPanel = nullptr;
    QTimer frameTimer;
    QElapsedTimer sinceLastFrame;
};
