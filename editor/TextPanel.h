#pragma once
#include <QFont>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include "editor/EditorModel.h"
#include "editor/PictureControl.h"
#include "editor/ViewScale.h"

class QPlainTextEdit;
class QSpinBox;

// The face of the memo and of committed text: one face for both, so what is
// typed is what lands in the picture. Sizes are points at 96 dpi.
QFont textToolFont(int sizePt);

// Row i of the text lands with its top-left corner at
// (memoLeft + width of "s", memoTop + 2 + i * trunc(size * 1.8)), in colour,
// with no background. memoLeft and memoTop are the memo's place on target.
// scale: target's pixels per pixel of the memo (a memo on a scaled
// Wayland output is shown that many times larger); the face, the offsets
// and the pitch grow by it, so the text lands as large as it was shown.
void drawTextRows(QImage& target, const QStringList& rows, int memoLeft, int memoTop, int sizePt, Color colour,
                  double scale = 1.0);

// The floating text panel: a memo over the picture, a font size box
// and handles to move the panel and resize the memo. It is laid out in the
// window's logical units and opened at a place of the picture; the editor
// window's view scale turns one into the other.
class TextPanel : public QWidget {
    Q_OBJECT
public:
    TextPanel(EditorModel& state, QWidget* parent);

    // A text-tool press at (X, Y): pending text is committed first.
    void open(int x, int y);
    // Draws the memo's rows into a new step (also when empty) and closes.
    void commitText();
    // The rows as the memo shows them, or would show them once scrolled to:
    // wrapped lines give one row each; a trailing empty line does not count.
    QStringList displayedRows() const;
    void updateMemoBackground();
    void showToolColor();
    bool hasText() const;
    // How the picture lies on the window the panel is in (one to one
    // until told); view must outlive the panel.
    void setViewScale(const ViewScale& view);

    QPlainTextEdit* memo;
    QSpinBox* fontSizeEdit;
    PictureControl* dragHandle;
    PictureControl* resizeHandle;

signals:
    // The editor surface should show the change.
    void changed();

public slots:
    // Closes the panel without drawing its text, which is dropped. The
    // panel does this itself when the editor window is hidden.
    void dismiss();

protected:
    void paintEvent(QPaintEvent*) override;
    // Whenever the panel is hidden, the keyboard focus it held goes back to
    // the editor window.
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFontSize();
    void dragByHandle(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void resizeByHandle(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    EditorModel& state;
    const ViewScale* view;
};
