/*
 * Runs scripted and seeded sequences of editor operations through History and ReferenceHistory
 * side by side, and checks them against each other after every operation. Edit closures change a
 * QImage. Op pairs a Kind with either an edit or a picture. Replay owns both histories and the
 * arrows each one sent, turns every Op into the same calls on both, and then checks arrows, step
 * count, position, the current picture, the picture undo or redo returned, and every stored step.
 * replayCases supplies hand-written sequences and randomOps generates the rest.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "editor/History.h"
#include "tests/unit/editor_reference_history.h"

// The patching history replays edit sequences side by side with the
// whole-picture one it replaced; after every operation both must show the
// same picture, send the same arrows and rebuild the same steps, byte for
// byte.
namespace {

constexpr int pictureW = 83;  // not a multiple of the band height, so the last band is short
constexpr int pictureH = 53;

// Each channel mixes x, y and seed in its own way and is masked to 0..255, so seeds give distinct
// pictures and neighbouring pixels differ; seed 1 at (0,0) gives qRgb(13, 1, 5).
QImage noise(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed * 13) & 255, (y * 11 + seed) & 255, (x * y + seed * 5) & 255));
    return image;
}

// Every capture has the same size and format, so only the Push ops that use wide, finer,
// withAlpha, a null image or a noise picture of another width change size, format or resolution.
QImage capture(int seed) { return noise(pictureW, pictureH, seed); }

// Every byte of every row, the unused one of Format_RGB32 included, which
// QImage's own comparison skips.
::testing::AssertionResult sameBytes(const QImage& got, const QImage& want) {
    // Null state, size and format are settled before any row is read, so memcmp only compares rows
    // of equal length.
    if (got.isNull() != want.isNull() || got.size() != want.size() || got.format() != want.format())
        return ::testing::AssertionFailure() << "size or format differ";
    // Compared separately because the finer picture differs from a capture in dots per meter only,
    // which the pixel bytes would not show.
    if (got.dotsPerMeterX() != want.dotsPerMeterX() || got.dotsPerMeterY() != want.dotsPerMeterY())
        return ::testing::AssertionFailure() << "resolution differs";
    // Only the visible pixels of a row are compared, never the padding at the end of a scan line;
    // for Format_RGB32 that is 83 * 4 = 332 bytes. A null image has height 0, so no row is read.
    const size_t rowBytes = size_t(got.width()) * size_t(got.depth() / 8);
    for (int y = 0; y < got.height(); ++y)
        if (std::memcmp(got.constScanLine(y), want.constScanLine(y), rowBytes) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

using Edit = std::function<void(QImage&)>;

Edit line(QPoint a, QPoint b, QRgb color, int width = 1) {
    // Captures by value, so one Edit can be copied into many Ops and run twice, once on each
    // history's copy.
    return [=](QImage& image) {
        QPainter p(&image);
        p.setPen(QPen(QColor::fromRgb(color), width));
        p.drawLine(a, b);
    };
}

Edit box(QRect rect, QRgb color) {
    // The temporary painter ends with the statement, before the picture is pushed.
    return [=](QImage& image) { QPainter(&image).fillRect(rect, QColor::fromRgb(color)); };
}

Edit everyPixel(int seed) {
    // Keeps the size of the picture it is given, so one commit changes the whole picture without
    // changing its size.
    return [=](QImage& image) { image = noise(image.width(), image.height(), seed); };
}

Edit nothing() {
    // Leaves the copy untouched, so the push repeats the current step exactly.
    return [](QImage&) {};
}

// What the scissors leave: the cut-out drawn at its new place, the hole
// filled.
Edit moveRegion(QRect from, QPoint to, QRgb hole) {
    return [=](QImage& image) {
        // The cut is taken before the hole is filled; in the other order the hole colour would be
        // drawn at the destination instead of the pixels.
        const QImage cut = image.copy(from);
        QPainter p(&image);
        p.fillRect(from, QColor::fromRgb(hole));
        // Any part of the cut that falls outside the picture is clipped by the painter. The random
        // moves in randomOps can produce such cuts.
        p.drawImage(to, cut);
    };
}

Edit text(QPoint at, const char* words) {
    return [=](QImage& image) {
        QPainter p(&image);
        p.setPen(QColor(10, 20, 30));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        // Whatever font the system resolves, both histories get the same pixels, because the same
        // edit runs on equal copies.
        p.drawText(at, QString::fromLatin1(words));
    };
}

Edit pixels(std::vector<QPoint> points, uint32_t value) {
    return [=](QImage& image) {
        for (QPoint pt : points)
            reinterpret_cast<uint32_t*>(image.scanLine(pt.y()))[pt.x()] = value;
    };
}

enum class Kind {
    Capture,  // a new capture: clear, push the picture
    Commit,   // a tool draws into a copy of the current step and pushes it
    Push,     // a picture pushed as it is
    Undo,
    Redo,
    Deliver,  // an empty text commit, the encoding's read, clear
    Close,    // Escape: clear
};

// Only Commit uses edit, and only Capture and Push use picture; every other kind leaves both
// empty.
struct Op {
    Kind kind;
    Edit edit;
    QImage picture;
};

Op captureOf(const QImage& picture) { return {Kind::Capture, {}, picture}; }
Op commit(Edit edit) { return {Kind::Commit, std::move(edit), {}}; }
Op pushOf(const QImage& picture) { return {Kind::Push, {}, picture}; }
// Shared constants, copied by value into each sequence that uses them.
const Op undo{Kind::Undo, {}, {}};
const Op redo{Kind::Redo, {}, {}};
const Op deliver{Kind::Deliver, {}, {}};
const Op closeEditor{Kind::Close, {}, {}};

// Builds times copies of op; times 0 gives an empty sequence.
std::vector<Op> repeat(const Op& op, int times) { return std::vector<Op>(static_cast<size_t>(times), op); }

// Takes a by value, so chaining sequences in a case never alters the caller's vector.
std::vector<Op> operator+(std::vector<Op> a, const std::vector<Op>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Op> lines(int count, int firstY) {
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i)
        ops.push_back(commit(line({3, (firstY + 2 * i) % pictureH}, {40, (firstY + 2 * i) % pictureH},
                                  qRgb(200, i * 9, 40), 1 + i % 3)));
    return ops;
}

struct ReplayCase {
    const char* name;
    std::vector<Op> ops;
};

class Replay {
public:
    Replay() {
        // Every historyChanged emission is recorded as a (back, forward) pair, so it can be
        // compared with the pairs the reference collects.
        QObject::connect(&history, &History::historyChanged,
                         [this](bool back, bool forward) { sent.emplace_back(back, forward); });
    }

    void run(const Op& op) {
        // Both logs and the returned pair are reset first, so expectSame sees only what this
        // operation caused. For ops other than undo and redo, returned stays two null images,
        // which sameBytes accepts as equal.
        sent.clear();
        reference.sent.clear();
        returned = {};
        switch (op.kind) {
        case Kind::Capture:
            // Clears before pushing, so the capture becomes the only step.
            history.clear();
            reference.clear();
            history.push(op.picture);
            reference.push(op.picture);
            break;
        case Kind::Commit: {
            // Each side draws on its own copy. Only the patching copy is tested for null: after a
            // clear there is nothing to draw on, but both null pictures are still pushed, as the
            // closed-editor case needs.
            QImage mine = history.currentCopy();
            QImage theirs = reference.currentCopy();
            if (!mine.isNull()) {
                op.edit(mine);
                op.edit(theirs);
            }
            history.push(mine);
            reference.push(theirs);
            break;
        }
        case Kind::Push:
            history.push(op.picture);
            reference.push(op.picture);
            break;
        // Each side's returned picture is kept so expectSame can compare them byte for byte.
        case Kind::Undo: returned = {history.back(), reference.back()}; break;
        case Kind::Redo: returned = {history.forward(), reference.forward()}; break;
        case Kind::Deliver:
            // An empty text commit pushes the current step unchanged, and the reference's current
            // step is read as the encoding reads it before both are cleared.
            history.push(history.currentCopy());
            reference.push(reference.currentCopy());
            reference.current();
            history.clear();
            reference.clear();
            // Returns early so the frame read below is skipped, leaving the reference's arrows as
            // the delivery left them.
            return;  // the editor is closed: no frame
        case Kind::Close:
            history.clear();
            reference.clear();
            return;
        }
        // While the editor is open it composes a frame after every change,
        // reading the current step; the old class recomputed its arrows then.
        reference.current();
    }

    void expectSame() const {
        EXPECT_EQ(sent, reference.sent) << "the arrows sent";
        // ASSERT stops here when the counts differ, before steps are indexed by a count the other
        // side lacks.
        ASSERT_EQ(history.stepCount(), reference.steps.size());
        EXPECT_EQ(history.position(), reference.position);
        // A cleared history can keep a nonzero position with no steps, so the empty check must
        // come before indexing.
        const QImage want = reference.steps.empty() ? QImage() : reference.steps[size_t(reference.position)];
        EXPECT_TRUE(sameBytes(history.current(), want)) << "the current step";
        EXPECT_TRUE(sameBytes(returned.first, returned.second)) << "the picture undo or redo returned";
        // Checks every stored step, not only the current one, so a patch that damages a step away
        // from the position is caught.
        for (size_t i = 0; i < reference.steps.size(); ++i)
            EXPECT_TRUE(sameBytes(history.stepPicture(int(i)), reference.steps[i])) << "step " << i;
    }

    History history;
    ReferenceHistory reference;
    std::vector<std::pair<bool, bool>> sent;
    std::pair<QImage, QImage> returned;
};

std::vector<ReplayCase> replayCases() {
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 255, 0);
    const Op start = captureOf(capture(1));
    QImage wide = noise(pictureW + 5, pictureH, 4);
    QImage finer = capture(6);
    // Same pixels as capture(6) but a different horizontal resolution, so only resolution
    // separates it from a capture.
    finer.setDotsPerMeterX(5000);
    // Same size as a capture but ARGB32 with a half-transparent fill, so it differs in format.
    QImage withAlpha(pictureW, pictureH, QImage::Format_ARGB32);
    withAlpha.fill(qRgba(10, 200, 30, 128));

    // Every case opens with the same capture, so each starts from one step showing capture(1).
    return {
        {"small edits, undone and redone",
         std::vector<Op>{start, commit(line({5, 5}, {60, 5}, red)), commit(box({10, 20, 7, 4}, blue)),
                         commit(line({0, 40}, {70, 12}, green, 3))} +
             repeat(undo, 4) + repeat(redo, 4)},
        {"full-screen edits",
         std::vector<Op>{start, commit(everyPixel(2)), commit(everyPixel(3)), undo, commit(everyPixel(5)), undo,
                         undo, redo, redo, redo}},
        {"overlapping edits",
         std::vector<Op>{start, commit(box({10, 10, 30, 20}, red)), commit(box({25, 15, 30, 30}, blue)),
                         commit(box({0, 0, 50, 40}, green)), commit(box({20, 12, 10, 10}, red))} +
             repeat(undo, 4) + repeat(redo, 2) + repeat(undo, 1) + repeat(redo, 3)},
        {"pushes after undo follow the newest step",
         std::vector<Op>{start, commit(line({1, 1}, {30, 1}, red)), commit(line({1, 9}, {30, 9}, blue)),
                         commit(line({1, 17}, {30, 17}, green)), undo, undo, commit(box({50, 30, 9, 9}, red)), undo,
                         undo, undo, commit(box({60, 2, 5, 40}, blue))} +
             repeat(undo, 6) + repeat(redo, 6)},
        {"more than twenty-one steps", std::vector<Op>{start} + lines(25, 2) + repeat(undo, 22) + repeat(redo, 22)},
        {"steps dropped while undone",
         std::vector<Op>{start} + lines(20, 1) + repeat(undo, 10) + lines(5, 30) + repeat(undo, 21) +
             repeat(redo, 3) + lines(2, 7) + repeat(undo, 3)},
        {"an identical picture is a step of its own",
         std::vector<Op>{start, commit(nothing()), commit(line({2, 2}, {20, 30}, red)), commit(nothing()),
                         pushOf(capture(1)), undo, undo, undo, undo, redo, redo}},
        {"a region moved by the scissors",
         std::vector<Op>{start, commit(moveRegion({5, 5, 20, 12}, {50, 30}, qRgb(255, 255, 255))),
                         commit(moveRegion({40, 0, 30, 53}, {0, 0}, qRgb(0, 0, 0))), undo, undo, redo, redo}},
        {"a text commit",
         std::vector<Op>{start, commit(text({10, 25}, "Hello, world")), commit(text({30, 45}, "again")), undo,
                         commit(text({0, 10}, "over")), undo, undo, redo}},
        {"edits at the corners and in the unused byte",
         std::vector<Op>{start, commit(pixels({{0, 0}, {pictureW - 1, pictureH - 1}}, 0xFF123456)),
                         commit(pixels({{pictureW - 1, 0}, {0, pictureH - 1}}, 0xFF654321)),
                         commit(pixels({{40, 16}}, 0x00FFFFFF)), commit(pixels({{40, 16}}, 0xFFFFFFFF)),
                         commit(box({0, pictureH - 1, pictureW, 1}, red)), commit(box({0, 0, 1, pictureH}, blue))} +
             repeat(undo, 6) + repeat(redo, 6)},
        {"a new capture over an editor with undone steps",
         std::vector<Op>{start} + lines(3, 4) +
             std::vector<Op>{undo, captureOf(capture(2)), commit(box({1, 1, 3, 3}, red)), undo, undo}},
        {"an editor closed after undoing, then a capture",
         std::vector<Op>{start} + lines(2, 4) +
             std::vector<Op>{undo, undo, closeEditor, captureOf(capture(3)), undo, redo,
                             commit(line({0, 0}, {82, 52}, red))}},
        {"a delivery after undoing, then a capture",
         std::vector<Op>{start} + lines(3, 4) +
             std::vector<Op>{undo, deliver, captureOf(capture(4)), undo, commit(box({2, 2, 4, 4}, blue)), deliver,
                             captureOf(capture(5)), redo}},
        {"pictures that cannot be patched into each other",
         std::vector<Op>{start, pushOf(finer), pushOf(wide), commit(box({80, 3, 6, 6}, red)), pushOf(QImage()),
                         pushOf(withAlpha), commit(line({1, 1}, {9, 9}, blue))} +
             repeat(undo, 6) + repeat(redo, 6) + std::vector<Op>{undo, undo, pushOf(capture(7))}},
        // Nothing in the editor commits while it is closed, but the history
        // must still answer as it did.
        {"a commit on a closed editor",
         std::vector<Op>{start} + lines(3, 4) + std::vector<Op>{undo, undo, closeEditor, commit(nothing()), undo}},
        {"undo and redo with nothing to move", std::vector<Op>{start, undo, redo, commit(nothing()), redo, redo}},
    };
}

TEST(HistoryReplay, MatchesTheWholePictureHistoryAfterEveryOperation) {
    for (const ReplayCase& c : replayCases()) {
        SCOPED_TRACE(c.name);
        // Recorded so that a case stops at its first difference when no earlier case has failed.
        const bool failedBefore = ::testing::Test::HasFailure();
        Replay replay;
        for (size_t i = 0; i < c.ops.size(); ++i) {
            // Nests inside the case name, so a failure reports both the case and the operation
            // index.
            SCOPED_TRACE("operation " + std::to_string(i));
            replay.run(c.ops[i]);
            replay.expectSame();
            if (::testing::Test::HasFailure() && !failedBefore)
                break;  // the first difference of a case is the one to read
        }
    }
}

// Sequences no one wrote by hand: seeded, so a failure replays the same way.
std::vector<Op> randomOps(std::mt19937& random, size_t length) {
    // Returns 0..n-1 by modulo; n must be positive.
    auto below = [&random](int n) { return int(random() % unsigned(n)); };
    auto point = [&below] { return QPoint(below(pictureW), below(pictureH)); };
    // A sequence always opens with a capture, so the first commit has a picture to copy.
    std::vector<Op> ops{captureOf(capture(below(50)))};
    while (ops.size() < length) {
        const QRgb color = qRgb(below(256), below(256), below(256));
        // Of the 16 outcomes, undo takes 3 and redo 2; box and line take 2 each; every other kind
        // takes 1.
        switch (below(16)) {
        case 0: ops.push_back(captureOf(capture(below(50)))); break;
        case 1: ops.push_back(deliver); break;
        case 2: ops.push_back(closeEditor); break;
        case 3: ops.push_back(commit(everyPixel(below(50)))); break;
        case 4: ops.push_back(commit(nothing())); break;
        // The width is pictureW - 1, pictureW or pictureW + 1, so two of the three choices change
        // the size.
        case 5: ops.push_back(pushOf(noise(pictureW + below(3) - 1, pictureH, below(50)))); break;
        case 6:
        // Normalizing the rectangle lets two random corners come in either order; the rectangle
        // can be as thin as one pixel.
        case 7: ops.push_back(commit(box(QRect(point(), point()).normalized(), color))); break;
        case 8:
        case 9: ops.push_back(commit(line(point(), point(), color, 1 + below(6)))); break;
        // The destination point is random, so the cut may land partly outside and be clipped.
        case 10: ops.push_back(commit(moveRegion(QRect(point(), point()).normalized(), point(), color))); break;
        case 11:
        case 12:
        case 13: ops.push_back(undo); break;
        default: ops.push_back(redo); break;
        }
    }
    return ops;
}

TEST(HistoryReplay, MatchesTheWholePictureHistoryOnSeededSequences) {
    // A fixed seed makes every run generate the same 40 sequences of 80 operations.
    std::mt19937 random(20261216);
    for (int sequence = 0; sequence < 40; ++sequence) {
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        // The generator is shared across sequences, so changing randomOps changes every later
        // sequence, not only one.
        const std::vector<Op> ops = randomOps(random, 80);
        Replay replay;
        for (size_t i = 0; i < ops.size(); ++i) {
            SCOPED_TRACE("operation " + std::to_string(i));
            replay.run(ops[i]);
            replay.expectSame();
            // Returns from the whole test at the first difference, so later sequences do not run.
            if (::testing::Test::HasFailure())
                return;  // the first difference is the one to read
        }
    }
}

}  // namespace
