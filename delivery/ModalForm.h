#pragma once
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class THistoryForm;

// Called once with a form's native window made and before its first show;
// the application passes X11Window::SkipTaskbarAndPager so the form gets no
// task-bar button. Left empty in tests.
using TPrepareWindow = void (*)(QWidget*);

// The result pop-up: a small frameless box at the bottom right of the primary
// screen that shows the last link, fades in when a result arrives and, with
// autohide on, fades out again when the main window's HideTimer fires.
class TModalForm : public QWidget {
    Q_OBJECT
public:
    // The size at 96 dpi; the pop-up scales with the screen's logical DPI.
    static constexpr int FormWidth = 317;
    static constexpr int FormHeight = 100;
    // Opacity, 0 to 255, whenever the pop-up is hidden.
    static constexpr int HiddenOpacity = 50;
    // The main window's HideTimer runs this long before the fade-out.
    static constexpr int HideDelayMs = 3000;

    explicit TModalForm(TPrepareWindow PrepareWindow = nullptr, QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;

    // The link of a finished upload goes to the link box, and to the
    // clipboard's text when ToClipboard (use_clipboard and link_to_clipboard).
    void DeliverLink(const QString& Link, bool ToClipboard);
    // Records LastLink in History with the local time, shows the pop-up and
    // fades it in; with autohide starts HideTimer unless it already runs.
    void ShowResult(const QString& LastLink, bool autohide, QTimer& HideTimer, THistoryForm& History);
    // HideTimer's event: stops the timer, fades out and hides.
    void HideTimerTimer(QTimer& HideTimer);
    // The close box: hides at once, leaving HideTimer alone.
    void Label2Click();
    // Places the pop-up at the primary screen's bottom right and focuses
    // the link box; runs on every show.
    void FormShow();

    // The current opacity, 0 to 255, and every value set so far in order,
    // so the fades can be followed.
    int Opacity() const { return CurrentOpacity; }
    std::vector<int> OpacityLog;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetOpacity(int Value);

    int CurrentOpacity = HiddenOpacity;
    // The distance from the primary screen's right and bottom edges.
    int RightMargin = 0;
    int BottomMargin = 0;
    // Counts results shown, so a fade-out can tell that a new one arrived
    // while it handled events.
    unsigned ResultsShown = 0;
};
