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
// The editor is a full-screen stay-on-top window, so boxes are raised above
// it whenever it opens; they never take its keyboard focus.
class MessageBoxes : public QObject {
    Q_OBJECT
public:
    // Editor: the window whose keys a box must not take while it is visible.
    explicit MessageBoxes(QWidget* editor, QObject* parent = nullptr);
    ~MessageBoxes() override;  // closes the boxes still open

    // Makes a box with an OK button and shows it: in front and with the
    // keyboard focus when the editor is hidden, otherwise above the editor
    // without taking the focus. ObjectName names the box for tests.
    QMessageBox* open(QMessageBox::Icon icon, const QString& caption, const QString& text,
                      const QString& objectName = QString());

    // Puts every open box above the editor again, leaving the focus alone.
    void raiseAll();

    QList<QMessageBox*> openBoxes() const;

    // What Ctrl+C in a box puts on the clipboard, so that a saved file's path
    // or an error can be pasted elsewhere: the caption and the text between
    // rows of dashes, then the button.
    static QString clipboardText(const QString& caption, const QString& text);

signals:
    // A box was dismissed (OK, Escape, Enter or the window's close).
    void dismissed(QMessageBox* box);

private:
    QPointer<QWidget> editor;
    QList<QPointer<QMessageBox>> boxes;
};
