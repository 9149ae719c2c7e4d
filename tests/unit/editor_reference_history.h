#pragma once
#include <QImage>
#include <cstdint>
#include <utility>
#include <vector>

// The undo history as it was when every step was a whole picture, kept to
// check the patching one against. Only the signal became a list, so no moc
// is needed: sent collects every (canUndo, canRedo) pair the old class
// emitted. Reading the current step recomputes the arrow flags here, as it
// always did.
class ReferenceHistory {
public:
    static constexpr int maxSteps = 21;

    void push(const QImage& image) {
        if (steps.size() > maxSteps - 1)
            steps.erase(steps.begin());
        QImage step = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
        steps.push_back(step);
        position = static_cast<int32_t>(steps.size()) - 1;
        if (steps.size() > 1)
            canBack = true;
        updateButtons();
    }

    QImage back() {
        if (position > 0)
            --position;
        QImage copy = currentCopy();
        updateButtons();
        return copy;
    }

    QImage forward() {
        if (position < static_cast<int32_t>(steps.size()) - 1)
            ++position;
        QImage copy = currentCopy();
        updateButtons();
        return copy;
    }

    QImage& current() {
        canBack = position > 1;
        canForward = position < static_cast<int32_t>(steps.size()) - 1;
        if (steps.empty()) {
            empty = QImage();
            return empty;
        }
        return steps[static_cast<size_t>(position)];
    }

    QImage currentCopy() { return current().copy(); }

    void clear() { steps.clear(); }

    void updateButtons() { sent.emplace_back(canBack, canForward); }

    std::vector<QImage> steps;
    int32_t position = 0;
    bool canBack = false;
    bool canForward = false;
    std::vector<std::pair<bool, bool>> sent;

private:
    QImage empty;
};
