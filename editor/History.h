#pragma once
#include <QImage>
#include <QObject>
#include <vector>

// The undo history: one whole image per step, oldest first, at most 21.
// It also keeps the capture as taken and its dimmed copy, which live from one
// capture to the next.
// A deep copy of Image. Whole-screen pictures get memory the kernel may back
// with huge pages: a fresh 4K step then costs a few faults instead of
// thousands, which is most of a commit's time.
QImage copyImage(const QImage& image);

class History : public QObject {
    Q_OBJECT
public:
    static constexpr int maxSteps = 21;

    // Adds a copy of Image as the newest step, after every existing step,
    // and makes it current.
    void push(const QImage& image);
    QImage back();
    QImage forward();
    // The current step itself (an empty image when there are none). Reading
    // it recomputes the arrow flags, which the next updateButtons shows.
    QImage& current();
    // A copy of the current step to draw into before it is pushed.
    QImage currentCopy();
    void clear();
    void updateButtons();

    std::vector<QImage> steps;
    int32_t position = 0;
    bool canBack = false;
    bool canForward = false;
    QImage dimmed;
    QImage rawCapture;

signals:
    // The undo and redo arrows should show or hide; sent after every push,
    // undo and redo with the flags as they then stand.
    void historyChanged(bool canUndo, bool canRedo);

private:
    QImage empty;
};
