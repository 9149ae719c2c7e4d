#include "app/OutputEditors.h"
#include <utility>
#include "editor/EditorWindow.h"

OutputEditors::OutputEditors(EditorWindow* primary, QObject* parent) : QObject(parent), first(primary) {
    watch(first);
}

// Only the extras are ours; the first editor is the application's, and may
// have gone already.
OutputEditors::~OutputEditors() = default;

void OutputEditors::watch(EditorWindow* editor) {
    connect(editor, &EditorWindow::editBegun, this, [this, editor] { begun(editor); });
    connect(editor, &EditorWindow::editClosed, this, [this, editor] { closed(editor); });
}

QList<EditorWindow*> OutputEditors::editorsFor(int count) {
    // A capture asked for while the last one's editors are open replaces
    // them; the first editor is opened afresh on the new picture.
    undecided.clear();
    QList<EditorWindow*> left;
    for (const std::unique_ptr<EditorWindow>& extra : extras)
        left.append(extra.get());
    for (EditorWindow* extra : left)
        extra->closeEditor();

    QList<EditorWindow*> editors{first};
    for (int i = 1; i < count && makeExtra; ++i) {
        std::unique_ptr<EditorWindow> extra = makeExtra();
        if (!extra)
            break;
        extra->setToolState(first->toolState());
        watch(extra.get());
        editors.append(extra.get());
        extras.push_back(std::move(extra));
    }
    return editors;
}

void OutputEditors::opened(const QList<EditorWindow*>& shown) {
    QList<EditorWindow*> unused;
    for (const std::unique_ptr<EditorWindow>& extra : extras)
        if (!shown.contains(extra.get()))
            unused.append(extra.get());
    for (EditorWindow* extra : unused)
        release(extra);
    if (shown.size() > 1)
        undecided = shown;
}

void OutputEditors::begun(EditorWindow* editor) {
    if (!undecided.contains(editor))
        return;
    const QList<EditorWindow*> others = std::exchange(undecided, {});
    if (editor != first)
        keptExtra = editor;
    for (EditorWindow* other : others)
        if (other != editor)
            other->closeEditor();
}

void OutputEditors::closed(EditorWindow* editor) {
    // Cancelled (or delivered) before the user chose: the capture ends on
    // every output.
    if (undecided.contains(editor)) {
        const QList<EditorWindow*> others = std::exchange(undecided, {});
        for (EditorWindow* other : others)
            if (other != editor)
                other->closeEditor();
    }
    if (editor == keptExtra) {
        first->setToolState(editor->toolState());
        keptExtra = nullptr;
    }
    if (editor != first)
        release(editor);
}

void OutputEditors::release(EditorWindow* editor) {
    undecided.removeAll(editor);
    if (keptExtra == editor)
        keptExtra = nullptr;
    for (auto it = extras.begin(); it != extras.end(); ++it) {
        if (it->get() == editor) {
            // Later: this may run inside the editor's own key or close
            // handling.
            it->release()->deleteLater();
            extras.erase(it);
            return;
        }
    }
}
