#pragma once
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class EditorWindow;

// The editors a capture opens: the program's own one, made and readied at
// start-up, and for a capture of every output one more for each further
// output, made then. While the user has not shown which output they meant,
// the editor they start to work in (a press, Select All) is kept and the
// others close at once; one that closes before that (Escape, a delivery)
// ends them all. An extra editor holds a capture of its own and goes as soon
// as it closes; the one kept hands the tools as the user left them back to
// the first, which the next capture opens in.
class OutputEditors : public QObject {
    Q_OBJECT
public:
    // An editor given what the first one has (settings, keys, delivery),
    // started up and hidden; null when none could be made.
    using Maker = std::function<std::unique_ptr<EditorWindow>()>;

    explicit OutputEditors(EditorWindow* primary, QObject* parent = nullptr);
    ~OutputEditors() override;

    // Without a maker a capture has the first editor alone.
    void setMaker(Maker make) { makeExtra = std::move(make); }

    // The editors for a capture of count monitors: the first editor, then a
    // new one for each further monitor, with its tools. The last capture's
    // extra editors close before.
    QList<EditorWindow*> editorsFor(int count);
    // Of the editors editorsFor gave, those that took their capture and
    // show it; the others go. Of two or more, the user keeps one.
    void opened(const QList<EditorWindow*>& shown);

    // The extra editors that exist, each holding a capture.
    int extraCount() const { return int(extras.size()); }

private:
    void watch(EditorWindow* editor);
    void begun(EditorWindow* editor);
    void closed(EditorWindow* editor);
    void release(EditorWindow* editor);

    EditorWindow* first;
    Maker makeExtra;
    std::vector<std::unique_ptr<EditorWindow>> extras;
    // The open capture's editors while the user has not chosen among them.
    QList<EditorWindow*> undecided;
    // The extra editor the user chose, until it closes.
    EditorWindow* keptExtra = nullptr;
};
