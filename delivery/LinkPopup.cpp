#include "delivery/LinkPopup.h"

#include <QCoreApplication>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <utility>
#include "delivery/DeleteConfirmation.h"
#include "resources/DpiScale.h"
#include "resources/Pictures.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(LinkPopup)
};

// Fades step by this much, 0 to 255 scale, one step per tick.
constexpr int fadeStep = 10;
constexpr int fadeTickMs = 1;
// The pop-up's distance from the primary screen's right and bottom edges,
// at 96 dpi.
constexpr int designRightMargin = 20;
constexpr int designBottomMargin = 60;
}  // namespace

LinkPopup::LinkPopup(PrepareWindow prepareWindow, QWidget* parent, bool opacitySupported)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), prepare(prepareWindow) {
    setObjectName(QStringLiteral("linkPopup"));
    // Frameless, so the title shows nowhere; it names the window for tools.
    setWindowTitle(Texts::tr("Clipvane result"));
    // Closing a pop-up must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Laid out in the pixels of a 96 dpi screen and scaled to this one's.
    const DpiScale scale = DpiScale::of(this);
    setFixedSize(scale.scaled(QSize(formWidth, formHeight)));
    rightMargin = scale.scaled(designRightMargin);
    bottomMargin = scale.scaled(designBottomMargin);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(41, 39, 39));
    setPalette(palette);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scale.fontPixels(11));
    setFont(font);

    background = new QLabel(this);
    background->setObjectName(QStringLiteral("background"));
    background->setGeometry(scale.scaled(0, 0, formWidth, formHeight));
    background->setPixmap(scale.scaled(QPixmap::fromImage(Pictures::popupBackground())));

    captionLabel = new QLabel(Texts::tr("Link copied to clipboard."), this);
    captionLabel->setObjectName(QStringLiteral("captionLabel"));
    captionLabel->setGeometry(scale.scaled(62, 13, 174, 18));
    QFont labelFont(QStringLiteral("DejaVu Sans"));
    labelFont.setPixelSize(scale.fontPixels(15));
    labelFont.setBold(true);
    // The condensed cut, so the whole sentence fits the label's 174 pixels.
    labelFont.setStretch(QFont::Condensed);
    captionLabel->setFont(labelFont);
    QPalette labelPalette = captionLabel->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    captionLabel->setPalette(labelPalette);

    linkEdit = new QLineEdit(this);
    linkEdit->setObjectName(QStringLiteral("linkEdit"));
    linkEdit->setGeometry(scale.scaled(62, 40, 177, 21));

    deleteButton = new QPushButton(Texts::tr("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setGeometry(scale.scaled(243, 40, 46, 21));
    deleteButton->setEnabled(false);
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        // The pop-up stays while the question is open.
        autohideTimer.stop();
        askDeleteFromHost(prepare, [this] { emit deleteConfirmed(); });
    });

    // The close box is drawn in the background picture; this label is only
    // the place that takes the click.
    closeBox = new QLabel(this);
    closeBox->setObjectName(QStringLiteral("closeBox"));
    closeBox->setGeometry(scale.scaled(292, 5, 20, 20));
    closeBox->setCursor(Qt::PointingHandCursor);
    closeBox->installEventFilter(this);

    copyButton = new QPushButton(Texts::tr("Copy"), this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setGeometry(scale.scaled(244, 39, 56, 23));
    copyButton->hide();
    connect(copyButton, &QPushButton::clicked, this, &LinkPopup::copyLink);
    // The link box takes Ctrl+C for a selection; the whole link is what
    // the user is after.
    linkEdit->installEventFilter(this);

    fadeTimer.setInterval(fadeTickMs);
    // A coarse timer may bunch 1 ms ticks together; each step should show.
    fadeTimer.setTimerType(Qt::PreciseTimer);
    connect(&fadeTimer, &QTimer::timeout, this, &LinkPopup::stepFade);
    autohideTimer.setInterval(hideDelayMs);
    connect(&autohideTimer, &QTimer::timeout, this, &LinkPopup::fadeOut);

    opacityWorks = opacitySupported;
    setOpacity(hiddenOpacity);
    winId();
    if (prepareWindow)
        prepareWindow(this);
}

void LinkPopup::setOpacity(int value) {
    if (opacityWorks)
        setWindowOpacity(value / 255.0);
}

void LinkPopup::setOpacitySupported(bool supported) {
    opacityWorks = supported;
    if (!supported)
        setWindowOpacity(1.0);
}

void LinkPopup::setDeleteEnabled(bool enabled) { deleteButton->setEnabled(enabled); }

void LinkPopup::setHideDelay(int ms) { autohideTimer.setInterval(ms); }

void LinkPopup::setClipboardWriter(ClipboardWriter* writer) { clipboardWriter = writer; }

void LinkPopup::showLink(const QString& link, bool autohide, ClipboardWrite copy) {
    linkEdit->setText(link);
    showCopyState(copy);

    // A fade-in cut short still owes its result the hide timer it would
    // have started at its end.
    if (fade == Fade::In)
        startPendingHideTimer();
    stopFade();
    hideAfterFadeIn = autohide;

    // Shown again from the start even in the middle of a fade-out: the new
    // link must not disappear with the old one.
    fade = Fade::In;
    fadeLevel = hiddenOpacity;
    fadeTimer.start();
    setOpacity(fadeLevel);
    show();
    raise();
    activateWindow();
}

void LinkPopup::linkCopied(const QString& link, bool copied) {
    if (link == linkEdit->text())
        showCopyState(copied ? ClipboardWrite::Copied : ClipboardWrite::NotCopied);
}

void LinkPopup::copyLink() {
    const QString link = linkEdit->text();
    if (link.isEmpty())
        return;
    // A click or a key in the pop-up: a window of ours has the focus, which
    // is all that any clipboard asks for.
    if (clipboardWriter) {
        showCopyState(clipboardWriter->setText(link));
        return;
    }
    QGuiApplication::clipboard()->setText(link);
    showCopyState(ClipboardWrite::Copied);
}

void LinkPopup::showCopyState(ClipboardWrite copy) {
    switch (copy) {
    case ClipboardWrite::Copied: captionLabel->setText(Texts::tr("Link copied to clipboard.")); break;
    case ClipboardWrite::Waiting: captionLabel->setText(Texts::tr("Copying the link...")); break;
    case ClipboardWrite::NotCopied: captionLabel->setText(Texts::tr("Link not copied yet.")); break;
    }
    copyButton->setVisible(copy == ClipboardWrite::NotCopied);
}

void LinkPopup::fadeOut() {
    autohideTimer.stop();
    // A fade-in still running when the timer fires belongs to a later
    // result that found the timer running, so it must not start it again.
    hideAfterFadeIn = false;
    stopFade();
    fadeLevel = 255;
    fade = Fade::Out;
    fadeTimer.start();
}

void LinkPopup::closeAtOnce() {
    if (fade == Fade::In)
        startPendingHideTimer();
    stopFade();
    hide();
    setOpacity(hiddenOpacity);
}

void LinkPopup::stepFade() {
    // Every step settles the fade's state before it sets the opacity: the
    // window reports each change at once, and whoever listens may start
    // another fade or close the pop-up from there.
    switch (fade) {
    case Fade::In:
        fadeLevel += fadeStep;
        if (fadeLevel < 255) {
            setOpacity(fadeLevel);
            return;
        }
        // The steps of ten end at 250; the last one goes to full opacity.
        stopFade();
        startPendingHideTimer();
        setOpacity(255);
        return;
    case Fade::Out:
        if (fadeLevel > hiddenOpacity) {
            fadeLevel -= fadeStep;
            setOpacity(fadeLevel);
            return;
        }
        // The last step went below hiddenOpacity and showed for one tick.
        stopFade();
        hide();
        setOpacity(hiddenOpacity);
        return;
    case Fade::None:
        stopFade();
        return;
    }
}

void LinkPopup::stopFade() {
    fadeTimer.stop();
    fade = Fade::None;
}

void LinkPopup::startPendingHideTimer() {
    // An already running timer is left alone: the first result's three
    // seconds count, not the latest one's.
    if (std::exchange(hideAfterFadeIn, false) && !autohideTimer.isActive())
        autohideTimer.start();
}

void LinkPopup::placeAndFocus() {
    // Always the primary screen, wherever the capture was taken.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.x() + g.width() - width() - rightMargin, g.y() + g.height() - height() - bottomMargin);
    }
    linkEdit->setFocus();
}

void LinkPopup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        placeAndFocus();
}

void LinkPopup::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copyLink();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool LinkPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == linkEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copyLink();
        return true;
    }
    if (watched == closeBox && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && closeBox->rect().contains(mouse->position().toPoint())) {
            closeAtOnce();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
