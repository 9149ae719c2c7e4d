#include "editor/TextPanel.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextLayout>
#include <climits>
#include <cmath>
#include "resources/Pictures.h"

QFont textToolFont(int sizePt) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // Pixels, not points: the memo on screen and the picture must agree
    // whatever dpi the display reports.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(sizePt * 96.0 / 72.0))));
    return font;
}

void drawTextRows(QImage& target, const QStringList& rows, int memoLeft, int memoTop, int sizePt, Color colour,
                  double scale) {
    if (target.isNull() || rows.isEmpty() || !(scale > 0) || scale > 64)
        return;
    // The places are the memo's, measured with its own face and then
    // grown, so that each row's baseline lands where the memo showed it.
    const QFont memoFont = textToolFont(sizePt);
    const QFontMetrics metrics(memoFont);
    QFont font = memoFont;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(memoFont.pixelSize() * scale))));
    const int x = memoLeft + static_cast<int>(std::lround(metrics.horizontalAdvance(QLatin1Char('s')) * scale));
    const int pitch = static_cast<int>(std::trunc(sizePt * 1.8));
    QPainter p(&target);
    p.setFont(font);
    p.setPen(toQColor(colour));
    for (int i = 0; i < rows.size(); ++i)
        p.drawText(x, memoTop + static_cast<int>(std::lround((2 + i * pitch + metrics.ascent()) * scale)), rows[i]);
}

namespace {
// The memo with its text placed where a commit draws it: one "s" in from the
// left and two pixels down, with no frame.
class Memo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    void alignWith(const QFont& font) {
        setFont(font);
        setViewportMargins(QFontMetrics(font).horizontalAdvance(QLatin1Char('s')), 2, 0, 0);
    }
};
}  // namespace

TextPanel::TextPanel(EditorModel& state, QWidget* parent)
    : QWidget(parent), state(state), view(&ViewScale::oneToOne()) {
    setObjectName(QStringLiteral("textPanel"));
    resize(248, 152);

    fontSizeEdit = new QSpinBox(this);
    fontSizeEdit->setObjectName(QStringLiteral("fontSizeEdit"));
    fontSizeEdit->setGeometry(40, 12, 96, 23);
    fontSizeEdit->setRange(8, 40);
    fontSizeEdit->setValue(8);
    connect(fontSizeEdit, &QSpinBox::valueChanged, this, [this] { applyFontSize(); });

    memo = new Memo(this);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setGeometry(40, 40, 185, 89);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->document()->setDocumentMargin(0);
    memo->installEventFilter(this);

    dragHandle = new PictureControl(QStringLiteral("dragHandle"), QRect(7, 40, 35, 37), this);
    dragHandle->setPicture(Pictures::dragHandle());
    connect(dragHandle, &PictureControl::moved, this, &TextPanel::dragByHandle);

    resizeHandle = new PictureControl(QStringLiteral("resizeHandle"), QRect(215, 119, 26, 24), this);
    resizeHandle->setPicture(Pictures::resizeHandle());
    resizeHandle->setCursor(Qt::SizeFDiagCursor);
    connect(resizeHandle, &PictureControl::moved, this, &TextPanel::resizeByHandle);

    hide();
    // The editor window is watched so that closing it closes the panel too.
    if (parent)
        parent->window()->installEventFilter(this);
}

bool TextPanel::hasText() const { return !memo->toPlainText().isEmpty(); }

void TextPanel::setViewScale(const ViewScale& scale) { view = &scale; }

void TextPanel::open(int x, int y) {
    if (hasText())
        commitText();
    move(view->toWindow(QPoint(x, y)));
    show();
    raise();
    static_cast<Memo*>(memo)->alignWith(textToolFont(fontSizeEdit->value()));
    showToolColor();
    memo->setFocus();
    update();
    updateMemoBackground();
    emit changed();
}

QStringList TextPanel::displayedRows() const {
    // The memo lays out only the paragraphs it has had to show, and a
    // paragraph scrolled out of view keeps the rows of an older font or
    // width until it comes back. So every paragraph is laid out here
    // afresh, by the rules the memo lays it out with: its font, its text
    // option (wrap mode included) and the width it gives its document.
    const QTextDocument* doc = memo->document();
    const QFont font = doc->defaultFont();
    const QTextOption option = doc->defaultTextOption();
    const QPaintDevice* device = doc->documentLayout()->paintDevice();
    // The memo hands its document the width of its viewport, which is
    // narrower while the scroll bar shows; one squeezed to nothing does not
    // wrap at all.
    qreal width = memo->viewport()->width();
    if (width <= 0)
        width = qreal(INT_MAX);
    width -= 2 * doc->documentMargin();
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        width -= QFontMetricsF(font).horizontalAdvance(QChar(0x21B5));

    QStringList rows;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        QTextLayout layout(text, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        if (layout.lineCount() == 0)
            rows << text;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            QString row = text.mid(line.textStart(), line.textLength());
            // A wrapped row keeps the blank it broke at; it is not drawn.
            if (i + 1 < layout.lineCount())
                while (row.endsWith(QLatin1Char(' ')))
                    row.chop(1);
            rows << row;
        }
    }
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

void TextPanel::commitText() {
    QImage step = state.pictureCopy();
    const QPoint memoCorner = view->toPicture(pos() + memo->pos());
    drawTextRows(step, displayedRows(), memoCorner.x(), memoCorner.y(), fontSizeEdit->value(), state.color(),
                 view->y());
    state.addStep(step);
    memo->clear();
    hide();
    emit changed();
}

void TextPanel::dismiss() {
    memo->clear();
    hide();
    emit changed();
}

void TextPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!isHidden())
        return;  // only the window went, which has its own handling
    // A hidden memo that keeps the focus swallows the keys meant for the
    // editor: Enter would start a new line nobody sees instead of
    // delivering. The window also hands the focus back to the control that
    // had it when it is shown again, so the next capture would suffer too.
    QWidget* editor = window();
    QWidget* focused = editor->focusWidget();
    if (editor != this && focused && (focused == this || isAncestorOf(focused)))
        editor->setFocus(Qt::OtherFocusReason);
}

void TextPanel::showToolColor() {
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Text, toQColor(state.color()));
    memo->setPalette(palette);
}

void TextPanel::updateMemoBackground() {
    // The memo shows the picture under it, so typed text is seen where it
    // will land.
    QWidget* viewport = memo->viewport();
    const QPoint origin = pos() + viewport->mapTo(this, QPoint(0, 0));
    // In the picture's own pixels, which the brush shows one to one.
    const QImage background = view->cut(state.picture(), QRect(origin, viewport->size()));
    QPalette palette = memo->palette();
    palette.setBrush(QPalette::Base, QBrush(QPixmap::fromImage(background)));
    memo->setPalette(palette);
    memo->viewport()->update();
}

void TextPanel::paintEvent(QPaintEvent*) {
    const QImage& current = state.picture();
    QPainter p(this);
    if (current.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    view->paint(p, current, rect(), -pos());
}

void TextPanel::applyFontSize() {
    static_cast<Memo*>(memo)->alignWith(textToolFont(fontSizeEdit->value()));
    memo->viewport()->update();
    updateMemoBackground();
}

void TextPanel::dragByHandle(Qt::MouseButtons buttons, Qt::KeyboardModifiers, int dx, int dy) {
    if (!buttons.testFlag(Qt::LeftButton))
        return;
    move(x() + dx - dragHandle->width() / 2, y() + dy - dragHandle->height() / 2);
    updateMemoBackground();
    update();
    emit changed();
}

void TextPanel::resizeByHandle(Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int y) {
    if (!buttons.testFlag(Qt::LeftButton))
        return;
    const int dx = x - resizeHandle->width() / 2;
    const int dy = y - resizeHandle->height() / 2;
    resizeHandle->move(resizeHandle->x() + dx, resizeHandle->y() + dy);
    memo->resize(resizeHandle->x() + 10 - memo->x(), resizeHandle->y() + 10 - memo->y());
    resize(width() + dx, height() + dy);
    update();
    updateMemoBackground();
    emit changed();
}

bool TextPanel::eventFilter(QObject* watched, QEvent* event) {
    // The editor closing without a delivery (Escape, the window manager)
    // drops the text that was not committed: the edit it belonged to is
    // over, and the panel must not reappear with it over the next capture.
    // A hide that the window system reports (minimising) is no close.
    if (watched == window() && watched != this && event->type() == QEvent::Hide && !event->spontaneous() &&
        !isHidden())
        dismiss();

    // A key released in the memo: Ctrl+Enter commits; every other key is the memo's.
    if (watched == memo && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier))
            commitText();
    }
    return QWidget::eventFilter(watched, event);
}
