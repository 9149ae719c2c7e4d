#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The small window that asks the desktop's permission to take screenshots
// at a moment the user expects the question: it says why, offers "Allow
// screenshots", which makes the desktop ask its own question while this
// window has the focus, and then says how that ended. It never blocks
// anything: it is shown, never run modal.
class ScreenshotPermissionWindow : public QDialog {
    Q_OBJECT
public:
    enum class State {
        // First start: nobody has been asked yet.
        Offer,
        // A capture did not happen because nobody has been asked yet.
        AfterCapture,
        // The desktop's question is open.
        Waiting,
        Allowed,
        // The answer is no; detail is the command that has it forgotten.
        Refused,
        // The question was closed without an answer.
        NotAllowed,
        // The desktop did not answer in time.
        NoAnswer,
        // The request failed; detail says how.
        Failed,
    };

    explicit ScreenshotPermissionWindow(QWidget* parent = nullptr);

    // Shows the window in front in that state, the focus on the button the
    // state asks for.
    void showState(State state, const QString& detail = {});
    State state() const { return state_; }

    // What the window says in a state.
    static QString message(State state, const QString& detail = {});

signals:
    // "Allow screenshots" was pressed.
    void allowRequested();

private:
    QLabel* text_ = nullptr;
    QPushButton* allow_ = nullptr;
    QPushButton* close_ = nullptr;
    State state_ = State::Offer;
};
