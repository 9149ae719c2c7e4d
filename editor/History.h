#pragma once
#include <QImage>
#include <functional>
#include <vector>

// The undo history: one whole image per step, oldest first, at most 21.
// It also keeps the capture as taken and its dimmed copy, which live from one
// capture to the next.
class THistory {
public:
    static constexpr int MaxSteps = 21;

    // Adds a copy of Image as the newest step, after every existing step,
    // and makes it current.
    void Push(const QImage& Image);
    QImage Back();
    QImage Forward();
    // The current step itself (an empty image when there are none). Reading
    // it recomputes the arrow flags, which the next UpdateButtons shows.
    QImage& Current();
    void Clear();
    void UpdateButtons();

    std::vector<QImage> Steps;
    int32_t Position = 0;
    bool CanBack = false;
    bool CanForward = false;
    QImage Dimmed;
    QImage RawCapture;

    // Shows or hides the editor's undo and redo arrows.
    std::function<void(bool canBack, bool canForward)> OnUpdateButtons;

private:
    QImage Empty;
};
