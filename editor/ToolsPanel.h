#pragma once
#include <QWidget>
#include <array>
#include <functional>
#include "editor/EditorState.h"
#include "editor/PictureControl.h"

// The floating toolbar ToolsPnl: tool buttons, undo and redo arrows, the
// upload button, the colour strip and the width slider. It forwards its
// controls' events to the toolbar logic and shows the state that logic
// keeps (knob positions, the pressed indicator, the panel's position).
class TToolsPanel : public QWidget {
    Q_OBJECT
public:
    TToolsPanel(TEditorState& State, QWidget* parent);

    // A tool button's click (SetTool, then CommitText), the upload button
    // and the arrows are the main window's.
    std::function<void(int32_t Tool)> OnToolButtonClick;
    std::function<void()> OnUploadClick;
    std::function<void()> OnBackClick;
    std::function<void()> OnForwardClick;
    // Something the next frame shows has changed.
    std::function<void()> OnChanged;

    void ShowPressed(bool Visible, int Left);
    void ShowArrows(bool CanBack, bool CanForward);
    void ShowToolColor();
    // Moves the panel and its knobs to where the state has them.
    void Sync();

    TPictureControl* ToolsImg;
    TPictureControl* UploadBtn;
    TPictureControl* BackImg;
    TPictureControl* ForwardImg;
    TPictureControl* ScissorsBtn;
    TPictureControl* HoverImg;
    std::array<TPictureControl*, 6> ToolButtons{};
    TPictureControl* PalleteImg;
    TPictureControl* ColorImg;
    TPictureControl* VolumePaletteImg;
    TPictureControl* VolumeImg;
    TPictureControl* PressedImg;

private:
    void Changed();
    TEditorState& E;
};
