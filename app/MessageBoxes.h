#pragma once
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QWidget;

// The program's message boxes (About, the upload warning, error boxes).
// None of them is modal: while one is open the tray menu, the tray click,
// the hot key, the editor and further deliveries all keep working. Each box
// stays on top, has no task-bar button and deletes itself when dismissed.
// The full-screen editor is the topmost window while it is open: boxes open
// before it stay beneath it, and a box that comes while it is open waits,
// unshown, until it closes, so that nothing covers the selection and the
// toolbar or takes the editor's keys.
class MessageBoxes : public QObject {
    Q_OBJECT
public:
    // editor: the window no box may cover while it is visible.
    explicit MessageBoxes(QWidget* editor, QObject* parent = nullptr);
    ~MessageBoxes() override;  // closes the boxes still open

    // Makes a box with an OK button and shows it in front with the keyboard
    // focus; while the editor is open the box is kept back and shown so as
    // soon as the editor hides. objectName names the box for tests.
    QMessageBox* open(QMessageBox::Icon icon, const QString& caption, const QString& text,
                      const QString& objectName = QString());

    // Every box made and not yet dismissed, shown or still waiting for the
    // editor to close.
    QList<QMessageBox*> openBoxes() const;

    // What Ctrl+C in a box puts on the clipboard, so that a saved file's path
    // or an error can be pasted elsewhere: the caption and the text between
    // rows of dashes, then the button.
    static QString clipboardText(const QString& caption, const QString& text);

signals:
    // A box was dismissed (OK, Escape, Enter or the window's close).
    void dismissed(QMessageBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void showInFront(QMessageBox* box);

    QPointer<QWidget> editor;
    QList<QPointer<QMessageBox>> boxes;
    // Opened while the editor was open, in the order they came.
    QList<QPointer<QMessageBox>> waiting;
};
