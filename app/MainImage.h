#pragma once
#include <optional>
#include "editor/EditorState.h"
#include "editor/PictureControl.h"

// The editor surface: shows TEditorState::Surface 1:1 and hands every
// pointer event to the main window through the control's signals.
// Composing a frame is the main window's.
class TMainImage : public TPictureControl {
    Q_OBJECT
public:
    TMainImage(TEditorState& State, QWidget* parent);

    // Frames ask for the cursor every time; only a change reaches X.
    void ShowCursor(TCursor Cursor);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TEditorState& E;
    std::optional<TCursor> Shown;
};
