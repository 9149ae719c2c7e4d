#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include "editor/EditorModel.h"
#include "editor/SurfaceView.h"
#include "editor/ToolbarKnobs.h"
#include "editor/ViewScale.h"
#include "settings/Settings.h"

class DeliveryService;
class QKeyEvent;
class ToolsPanel;
class TextPanel;

// The full-screen editor a capture opens in: the picture, the tool bar and
// the text panel, the keys it answers, and the pacing of its frames. What
// the user does goes to the editor model; the window shows what the model
// announces. It hands the finished picture to the delivery service and
// leaves everything after that, and the capture before it, to the
// application.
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
    // The tools as the user left them, the colour and the text size
    // included, which the kept values do not hold exactly: what one editor
    // hands on to another, for the user to find the tools as left whichever
    // editor the next capture opens in.
    struct ToolState {
        KnobPositions knobs;
        int32_t width = 0;
        Tool lastPicked = Tool::None;
        Color color = 0;
        int textSize = 0;
        bool operator==(const ToolState&) const = default;
    };
    ToolState toolState() const;
    void setToolState(const ToolState& state);
    // The settings in force: the deliver key.
    void setSettings(const Settings& settings);
    // Where the deliver key and the upload button send the picture; it
    // decides whether the edit ends there. Without one they do nothing.
    void setDelivery(DeliveryService* service);
    // How a key event becomes the virtual-key code the editor's keys are
    // given in; the desktop's layer knows. Without it no key does anything.
    void setVirtualKeys(std::function<uint16_t(const QKeyEvent&)> codeOf);

    // From here on a close request ends the window instead of the edit.
    void setExiting();

    // What a grab writes the capture into, and the surface's memory to
    // ready for a capture of a monitor's size while no edit is open.
    QImage& captureBuffer() { return model.captureBuffer(); }
    QImage& surfaceBuffer() { return model.surfaceBuffer(); }

    // Readies the editor over monitor (the window's place, in Qt's
    // logical units) on the capture just written into captureBuffer(); the
    // caller shows it there. The capture keeps its own pixels, which are
    // more than the monitor's logical units on a scaled Wayland output:
    // the editor is edited in them, and the window shows them one to one.
    void openOn(const QRect& monitor);

public slots:
    void closeEditor();

signals:
    // A tool, colour or width changed and should be kept.
    void saveSettingsRequested();
    // The user began to work in the open edit: the first press anywhere in
    // the window, or Select All. Once an edit.
    void editBegun();
    // The edit ended (closed, cancelled or delivered); the window is hidden.
    void editClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createEditorControls();
    void createTimers();
    void deliver();
    void requestFrame();
    void keyPressed(QKeyEvent* event);
    void beginEdit();
    void followBufferRatio();
    void paintWhole();
    void composeFrame();
    void chooseTool(Tool tool);
    void commitText();
    void undo();
    void redo();

    EditorModel model;
    // How the capture lies on the window; the views go by it.
    ViewScale view;
    Settings settings;
    DeliveryService* delivery = nullptr;
    std::function<uint16_t(const QKeyEvent&)> virtualKeyOf;
    bool exitRequested = false;
    bool editBegunSaid = false;
    SurfaceView* surfaceView = nullptr;
    ToolsPanel* toolsPanel = nullptr;
    TextPanel* textPanel = nullptr;
    QTimer frameTimer;
    QElapsedTimer sinceLastFrame;
    // The device pixel ratio of the back buffer the window last painted
    // into, and the repaints while it is not yet the window's.
    qreal paintedRatio = 1.0;
    QTimer settleTimer;
    int settleRepaints = 0;
};
