#pragma once
#include <optional>
#include "editor/EditorSession.h"
#include "editor/PictureControl.h"

// The editor surface: shows EditorSession::Surface 1:1 and hands every
// pointer event to the editor window through the control's signals.
// Composing a frame is the editor window's.
class SurfaceView : public PictureControl {
    Q_OBJECT
public:
    SurfaceView(EditorSession& state, QWidget* parent);

    // Frames ask for the cursor every time; only a change reaches X.
    void showCursor(SurfaceCursor cursor);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    EditorSession& session;
    std::optional<SurfaceCursor> shown;
};
