#pragma once
#include <QWidget>
#include <array>
#include "editor/EditorModel.h"
#include "editor/PictureControl.h"
#include "editor/ToolbarKnobs.h"
#include "editor/ViewScale.h"

// The floating toolbar toolsPanel: tool buttons, undo and redo arrows, the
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
// is a place on the surface, in the picture's pixels, and is not scaled by
// the factor; on a scaled Wayland output the panel is laid out in logical
// units like any window there, and the editor window's view scale turns
// the place and the drags of the panel between the two. The editor learns
// the size the panel has on the screen, which the placement under or over
// a selection works with.
class ToolsPanel : public QWidget {
    Q_OBJECT
public:
    // A factor of 0 takes the factor from the screen's logical DPI.
    ToolsPanel(EditorModel& state, QWidget* parent, int factor = 0);

    // The toolbar's factor at a logical DPI: whole multiples of 96 only,
    // since a picture grown by a fraction can be neither crisp nor exact
    // about which strip pixel the knob stands on; never below 1.
    static int scaleForDpi(int logicalDpi);
    int scale() const { return scaleFactor; }

    void showPressed(bool visible, int left);
    void showArrows(bool canBack, bool canForward);
    void showToolColor();
    // Moves the panel and its knobs to where the state has them.
    void sync();
    // How the picture lies on the window the panel is in (one to one
    // until told); view must outlive the panel.
    void setViewScale(const ViewScale& view);

    PictureControl* toolsImg;
    PictureControl* uploadBtn;
    PictureControl* backImg;
    PictureControl* forwardImg;
    PictureControl* scissorsBtn;
    PictureControl* hoverImg;
    std::array<PictureControl*, 6> toolButtons{};
    PictureControl* pixelateBtn;
    PictureControl* paletteImg;
    PictureControl* colorImg;
    PictureControl* widthPaletteImg;
    PictureControl* widthImg;
    PictureControl* pressedImg;

    // Where the knobs stand; the settings keep the colour knob's.
    KnobPositions knobs;

signals:
    // A tool button's click (chooseTool, then commitText), the upload button
    // and the arrows are the editor window's.
    void toolButtonClicked(Tool tool);
    void uploadClicked();
    void backClicked();
    void forwardClicked();
    // Something the next frame shows has changed.
    void changed();

private:
    QRect onScreen(const QRect& design) const;
    int onScreen(int64_t design) const;
    int inDesign(int screenPixels) const;
    PictureControl* control(const char* name, const QRect& design);
    PictureControl* toolButton(const char* name, Tool tool);
    void showHoverBar(Tool tool);

    EditorModel& model;
    const ViewScale* view;
    int scaleFactor = 1;
};
