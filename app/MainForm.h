#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include "app/MainImage.h"
#include "editor/EditorState.h"
#include "settings/Settings.h"

class TToolsPanel;
class TTextPanel;

// The full-screen editor a capture opens in: the picture, the tool bar and
// the text panel, the keys it answers, and the pacing of its frames. It
// hands the finished picture on with deliveryReady and leaves everything
// after that, and everything around it, to the application.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    TMainForm();
    ~TMainForm() override;

    // The rest of the start-up, once the settings have given the tools their
    // values: the window is made, hidden and kept out of task bars.
    void FinishStartup();

    // The tool values the settings file keeps.
    void ApplyToolValues(const TToolValues& Values);
    TToolValues ToolValues() const;

    // From here on a close request ends the window instead of the edit.
    void SetExiting();

public slots:
    // Captures the monitor of that index (-1: the one under the pointer) and
    // opens the editor over it.
    void CaptureScreen(int MonitorIndex);
    void CloseEditor();

signals:
    // The editor has just come up over a capture.
    void editorOpened();
    // A capture was taken and the editor opened on it.
    void captured();
    // The editor closed on a picture to upload or save, encoded once.
    void deliveryReady(const QByteArray& jpeg);
    // A tool, colour or width changed and should be kept.
    void saveSettingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateEditorControls();
    void CreateTimers();
    void OpenEditor();
    void Deliver();
    void PrepareDelivery();
    void RequestFrame();
    void FormKeyDown(QKeyEvent* event);
    void ComposeFrame();
    void ShowStep(const QImage& Step);
    void UploadBtnClick();
    void ToolButtonClick(int32_t Tool);
    void CommitText();
    void Undo();
    void Redo();

    TEditorState E;
    bool ExitRequested = false;
    TMainImage* MainImage = nullptr;
    TToolsPanel* ToolsPnl = nullptr;
    TTextPanel* TextPnl = nullptr;
    QTimer FrameTimer;
    QElapsedTimer SinceLastFrame;
};
