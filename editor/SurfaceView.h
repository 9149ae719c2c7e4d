#pragma once
#include <optional>
#include "editor/EditorModel.h"
#include "editor/PictureControl.h"

// The editor surface: shows the model's surface 1:1 and hands every
// pointer event to the editor window through the control's signals.
// Composing a frame is the editor window's.
class SurfaceView : public PictureControl {
    Q_OBJECT
public:
    SurfaceView(const EditorModel& state, QWidget* parent);

    // Frames ask for the cursor every time; only a change reaches X.
    void showCursor(SurfaceCursor cursor);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const EditorModel& model;
    std::optional<SurfaceCursor> shown;
};
