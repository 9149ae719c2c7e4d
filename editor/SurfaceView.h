#pragma once
#include <optional>
#include "editor/EditorModel.h"
#include "editor/PictureControl.h"

class ViewScale;

// The editor surface: shows the model's surface, each of its pixels on one
// of the screen's where the window allows it, and hands every pointer
// event to the editor window through the control's signals, at the
// picture pixel under the pointer. Composing a frame is the editor
// window's.
class SurfaceView : public PictureControl {
    Q_OBJECT
public:
    // view: how the picture lies on the window, kept by the window.
    SurfaceView(const EditorModel& state, const ViewScale& view, QWidget* parent);

    // Frames ask for the cursor every time; only a change reaches X.
    void showCursor(SurfaceCursor cursor);
    // Repaints where these pixels of the surface changed.
    void showChanged(const QRegion& surfacePixels);

protected:
    void paintEvent(QPaintEvent*) override;
    QPoint pointOf(const QMouseEvent& event) const override;

private:
    const EditorModel& model;
    const ViewScale& view;
    std::optional<SurfaceCursor> shown;
};
