#pragma once
#include <QImage>
#include <QObject>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

// A deep copy of image. Whole-screen pictures get memory the kernel may back
// with huge pages: a fresh 4K step then costs a few faults instead of
// thousands, which is most of a commit's time.
QImage copyImage(const QImage& image);

// The undo history, oldest step first, at most 21 steps. Only the current
// step is kept as a whole picture; between two neighbouring steps the history
// keeps the pixels of the rectangles that differ, as they are in the step not
// on show. Undo and redo swap those pixels with the picture in place, so a
// line of a few hundred pixels costs about its own area instead of a whole
// screen, and dropping the oldest step just drops its rectangles.
// It also keeps the capture as taken, which lives from one capture to the
// next; frames dim it as they draw it outside the selection.
class History : public QObject {
    Q_OBJECT
public:
    static constexpr int maxSteps = 21;

    // Adds image (as Format_RGB32) as the newest step, after every existing
    // step, even those undone, and makes it current.
    void push(const QImage& image);
    // Move one step back or forward (staying put at either end) and return
    // the picture then current; its pixels are the caller's to change.
    QImage back();
    QImage forward();
    // The current step (an empty image when there are none), without a
    // copy: its pixels change in place with the next push, back or forward.
    const QImage& current() const;
    // A copy of the current step to draw into before it is pushed.
    QImage currentCopy();
    // Drops every step; the position and the arrow flags stay, so a new
    // capture first shows the arrows the closing editor had.
    void clear();
    // Sends the arrow flags as they stand.
    void updateButtons();

    size_t stepCount() const;
    // The index of the current step, oldest first.
    int32_t position() const;
    // Step index rebuilt from the current picture and the changes between;
    // an empty image when there is no such step.
    QImage stepPicture(int index) const;
    // What the steps other than the current one keep, in bytes.
    size_t storedBytes() const;

    QImage rawCapture;

signals:
    // The undo and redo arrows should show or hide; sent after every push,
    // undo and redo with the flags as they then stand.
    void historyChanged(bool canUndo, bool canRedo);

private:
    struct FreeDeleter {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    // One rectangle that differs between two neighbouring steps, with its
    // pixels row by row as they are in whichever of the two is not current.
    struct Patch {
        QRect rect;
        std::unique_ptr<uint32_t, FreeDeleter> pixels;
    };
    // What lies between step k and step k + 1. Pictures that cannot be
    // patched (another size, or a null one) are kept whole instead.
    struct Change {
        std::vector<Patch> patches;
        bool whole = false;
        QImage other;
    };

    void applyArrowRule();
    void ownPicture();
    void swapChange(Change& change);
    Change takeDifference(const QImage& next);

    QImage picture;
    // changes[k] lies between step k and step k + 1; those before the
    // current step hold the older side, the others the newer one.
    std::deque<Change> changes;
    size_t count = 0;
    int32_t index = 0;
    bool canBack = false;
    bool canForward = false;
};
