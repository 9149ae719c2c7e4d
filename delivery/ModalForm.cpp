#include "delivery/ModalForm.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include "delivery/HistoryForm.h"
#include "platform/DpiScale.h"
#include "resources/Pictures.h"

namespace {
// Fades step by this much, 0 to 255 scale, with this pause between steps.
constexpr int FadeStep = 10;
constexpr unsigned long FadePauseMs = 1;
// The pop-up's distance from the primary screen's right and bottom edges,
// at 96 dpi.
constexpr int DesignRightMargin = 20;
constexpr int DesignBottomMargin = 60;
}  // namespace

TModalForm::TModalForm(TPrepareWindow PrepareWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("ModalForm"));
    // Frameless, so the title shows nowhere; it names the window for tools.
    setWindowTitle(QStringLiteral("Clipvane result"));
    // Closing a pop-up must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Laid out in the pixels of a 96 dpi screen and scaled to this one's.
    const DpiScale scale = DpiScale::of(this);
    setFixedSize(scale.scaled(QSize(FormWidth, FormHeight)));
    RightMargin = scale.scaled(DesignRightMargin);
    BottomMargin = scale.scaled(DesignBottomMargin);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(41, 39, 39));
    setPalette(palette);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(scale.fontPixels(11));
    setFont(font);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(scale.scaled(0, 0, FormWidth, FormHeight));
    Image1->setPixmap(scale.scaled(QPixmap::fromImage(Pictures::PopupBackground())));

    Label1 = new QLabel(QStringLiteral("Link copied to clipboard."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(scale.scaled(62, 13, 174, 18));
    QFont labelFont(QStringLiteral("DejaVu Sans"));
    labelFont.setPixelSize(scale.fontPixels(15));
    labelFont.setBold(true);
    // The condensed cut, so the whole sentence fits the label's 174 pixels.
    labelFont.setStretch(QFont::Condensed);
    Label1->setFont(labelFont);
    QPalette labelPalette = Label1->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(labelPalette);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(scale.scaled(62, 40, 177, 21));

    // The close box is drawn in the background picture; this label is only
    // the place that takes the click.
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(scale.scaled(292, 5, 20, 20));
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->installEventFilter(this);

    setWindowOpacity(CurrentOpacity / 255.0);
    winId();
    if (PrepareWindow)
        PrepareWindow(this);
}

void TModalForm::SetOpacity(int Value) {
    CurrentOpacity = Value;
    OpacityLog.push_back(Value);
    setWindowOpacity(Value / 255.0);
}

void TModalForm::DeliverLink(const QString& Link, bool ToClipboard) {
    Edit1->setText(Link);
    if (ToClipboard)
        QGuiApplication::clipboard()->setText(Link);
}

void TModalForm::ShowResult(const QString& LastLink, bool autohide, QTimer& HideTimer, THistoryForm& History) {
    ++ResultsShown;
    History.AddRow(FormatHistoryDate(QDateTime::currentDateTime()), LastLink);

    SetOpacity(HiddenOpacity);
    show();
    raise();
    activateWindow();
    // The fade-in handles no events, so nothing else runs until it is done.
    for (int v = HiddenOpacity + FadeStep; v <= 255; v += FadeStep) {
        SetOpacity(v);
        repaint();
        QThread::msleep(FadePauseMs);
    }
    SetOpacity(255);

    if (autohide && !HideTimer.isActive())
        HideTimer.start();
}

void TModalForm::HideTimerTimer(QTimer& HideTimer) {
    HideTimer.stop();
    const unsigned resultsBefore = ResultsShown;
    for (int n = 255 - FadeStep; n > HiddenOpacity - FadeStep; n -= FadeStep) {
        SetOpacity(n);
        QThread::msleep(FadePauseMs);
        QCoreApplication::processEvents();
        // A result that arrived meanwhile has faded the pop-up in again with
        // its own link; hiding it now would take that link away at once.
        if (ResultsShown != resultsBefore)
            return;
    }
    hide();
    SetOpacity(HiddenOpacity);
}

void TModalForm::Label2Click() {
    hide();
}

void TModalForm::FormShow() {
    // Always the primary screen, wherever the capture was taken.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.x() + g.width() - width() - RightMargin, g.y() + g.height() - height() - BottomMargin);
    }
    Edit1->setFocus();
}

void TModalForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

bool TModalForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Label2->rect().contains(mouse->position().toPoint())) {
            Label2Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
