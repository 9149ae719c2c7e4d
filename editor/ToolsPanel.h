#pragma once
#include <QWidget>
#include <array>
#include "editor/EditorState.h"
#include "editor/PictureControl.h"

// The floating toolbar ToolsPnl: tool buttons, undo and redo arrows, the
// upload button, the colour strip and the width slider. It forwards its
// controls' events to the toolbar logic and shows the state that logic
// keeps (knob positions, the pressed indicator, the panel's position).
//
// On a screen of high DPI the whole toolbar grows by a whole factor: its
// pictures with every pixel repeated, every control's place and size, and
// so its hit areas. The logic keeps working in the design's pixels (knob
// lefts, button lefts, the colour strip), so pointer positions over the
// knobs and the strip are divided by the factor on their way in, and the
// logic's positions multiplied on their way out. The panel's own position
// is a place on the surface and is not scaled; E.ToolsPnlSize is set to the
// size the panel has on the screen, which the placement under or over a
// selection works with.
class TToolsPanel : public QWidget {
    Q_OBJECT
public:
    // Factor 0 takes the factor from the screen's logical DPI.
    TToolsPanel(TEditorState& State, QWidget* parent, int Factor = 0);

    // The toolbar's factor at a logical DPI: whole multiples of 96 only,
    // since a picture grown by a fraction can be neither crisp nor exact
    // about which strip pixel the knob stands on; never below 1.
    static int scaleForDpi(int LogicalDpi);
    int scale() const { return Scale; }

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

signals:
    // A tool button's click (SetTool, then CommitText), the upload button
    // and the arrows are the main window's.
    void toolButtonClicked(int32_t Tool);
    void uploadClicked();
    void backClicked();
    void forwardClicked();
    // Something the next frame shows has changed.
    void changed();

private:
    QRect onScreen(const QRect& Design) const;
    int onScreen(int64_t Design) const;
    int inDesign(int ScreenPixels) const;
    TPictureControl* control(const char* Name, const QRect& Design);

    TEditorState& E;
    int Scale = 1;
};
