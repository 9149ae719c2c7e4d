#pragma once
#include <QWidget>
#include <functional>
#include <optional>
#include "editor/EditorState.h"

// The editor surface: shows TEditorState::Surface 1:1 and hands every
// pointer event to the main window. Composing a frame is the main window's.
class TMainImage : public QWidget {
    Q_OBJECT
public:
    explicit TMainImage(TEditorState& State, QWidget* parent);

    std::function<void(TShiftState, int x, int y)> OnMouseDown;
    std::function<void(TShiftState, int x, int y)> OnMouseMove;
    std::function<void(TShiftState, int x, int y)> OnMouseUp;

    // Frames ask for the cursor every time; only a change reaches X.
    void ShowCursor(TCursor Cursor);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    TEditorState& E;
    std::optional<TCursor> Shown;
};
