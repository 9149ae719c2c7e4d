#include "editor/ToolsPanel.h"

#include <QPainter>
#include <iterator>
#include "editor/Tools.h"
#include "resources/Pictures.h"

namespace {
struct ButtonDef {
    const char* Name;
    int32_t Tool;
};
// Bottom to top, as they overlap.
constexpr ButtonDef Buttons[] = {{"ArrowBtn", ToolArrow}, {"SquareBtn", ToolSquare}, {"PencilBtn", ToolPencil},
                                 {"LineBtn", ToolLine},   {"CircleBtn", ToolCircle}, {"TextBtn", ToolText}};
constexpr int KnobTop = 58;
}  // namespace

TToolsPanel::TToolsPanel(TEditorState& State, QWidget* parent) : QWidget(parent), E(State) {
    setObjectName(QStringLiteral("ToolsPnl"));
    resize(E.ToolsPnlSize);

    ToolsImg = new TPictureControl(QStringLiteral("ToolsImg"), QRect(0, 0, 501, 81), this);
    ToolsImg->SetPicture(Pictures::ToolbarBackground());
    ToolsImg->setCursor(Qt::SizeAllCursor);
    ToolsImg->OnMouseDown = [this](TShiftState, int x, int y) { ToolsImgMouseDown(E, x, y); };
    ToolsImg->OnMouseMove = [this](TShiftState s, int x, int y) {
        ToolsImgMouseMove(E, s, x, y);
        Sync();
    };

    UploadBtn = new TPictureControl(QStringLiteral("UploadBtn"), QRect(431, 11, 58, 58), this);
    UploadBtn->SetPicture(Pictures::UploadButton());
    UploadBtn->setCursor(Qt::PointingHandCursor);
    UploadBtn->OnClick = [this] {
        if (OnUploadClick)
            OnUploadClick();
    };

    BackImg = new TPictureControl(QStringLiteral("BackImg"), QRect(30, 17, 32, 20), this);
    BackImg->SetPicture(Pictures::BackArrow());
    BackImg->setCursor(Qt::PointingHandCursor);
    BackImg->OnClick = [this] {
        if (OnBackClick)
            OnBackClick();
    };
    BackImg->hide();
    ForwardImg = new TPictureControl(QStringLiteral("ForwardImg"), QRect(73, 17, 32, 20), this);
    ForwardImg->SetPicture(Pictures::ForwardArrow());
    ForwardImg->setCursor(Qt::PointingHandCursor);
    ForwardImg->OnClick = [this] {
        if (OnForwardClick)
            OnForwardClick();
    };
    ForwardImg->hide();

    // The scissors have a hit area but no visible button; only Ctrl+1 reaches them.
    ScissorsBtn = new TPictureControl(QStringLiteral("ScissorsBtn"), QRect(386, 11, 33, 33), this);
    ScissorsBtn->hide();

    HoverImg = new TPictureControl(QStringLiteral("HoverImg"), QRect(123, 38, 33, 6), this);
    HoverImg->SetPicture(Pictures::HoverBar());
    HoverImg->hide();

    for (size_t i = 0; i < std::size(Buttons); ++i) {
        const int32_t tool = Buttons[i].Tool;
        auto* button = new TPictureControl(QString::fromLatin1(Buttons[i].Name),
                                           QRect(ToolButtonLeft(tool), 11, 33, 33), this);
        button->OnClick = [this, tool] {
            if (OnToolButtonClick)
                OnToolButtonClick(tool);
        };
        button->OnMouseEnter = [this, tool] {
            HoverImg->move(ToolButtonLeft(tool), HoverImg->y());
            HoverImg->show();
        };
        button->OnMouseLeave = [this] { HoverImg->hide(); };
        ToolButtons[i] = button;
    }

    PalleteImg = new TPictureControl(QStringLiteral("PalleteImg"), QRect(PalleteImgLeft, KnobTop, 305, 15), this);
    PalleteImg->setCursor(Qt::PointingHandCursor);
    PalleteImg->OnMouseUp = [this](TShiftState, int x, int) {
        PalleteImgMouseUp(E, x);
        Sync();
        Changed();
    };

    ColorImg = new TPictureControl(QStringLiteral("ColorImg"), QRect(E.ColorImgLeft, KnobTop, 15, 15), this);
    ColorImg->setCursor(Qt::PointingHandCursor);
    ColorImg->SetPicture(Pictures::ColorKnob());
    ColorImg->OnMouseDown = [this](TShiftState, int x, int) { ColorImgMouseDown(E, x); };
    ColorImg->OnMouseMove = [this](TShiftState s, int x, int) {
        ColorImgMouseMove(E, s, x);
        Sync();
    };
    ColorImg->OnMouseUp = [this](TShiftState, int, int) {
        ColorImgMouseUp(E);
        Sync();
    };

    VolumePaletteImg = new TPictureControl(QStringLiteral("VolumePaletteImg"), QRect(15, KnobTop, 87, 15), this);
    VolumePaletteImg->setCursor(Qt::PointingHandCursor);

    VolumeImg = new TPictureControl(QStringLiteral("VolumeImg"), QRect(E.VolumeImgLeft, KnobTop, 15, 15), this);
    VolumeImg->setCursor(Qt::PointingHandCursor);
    VolumeImg->SetPicture(Pictures::VolumeKnob());
    VolumeImg->OnMouseDown = [this](TShiftState, int x, int) { VolumeImgMouseDown(E, x); };
    VolumeImg->OnMouseMove = [this](TShiftState s, int x, int) {
        VolumeImgMouseMove(E, s, x);
        Sync();
    };
    VolumeImg->OnMouseUp = [this](TShiftState, int, int) {
        VolumeImgMouseUp(E);
        Sync();
        Changed();
    };

    // Topmost and without a handler: a click on the tool already in force
    // lands here and does nothing.
    PressedImg = new TPictureControl(QStringLiteral("PressedImg"), QRect(ToolButtonLeft(ToolArrow), 11, 33, 33), this);
    PressedImg->SetPicture(Pictures::PressedFrame());
    PressedImg->OnMouseDown = [](TShiftState, int, int) {};
    PressedImg->hide();
}

void TToolsPanel::Changed() {
    if (OnChanged)
        OnChanged();
}

void TToolsPanel::ShowPressed(bool Visible, int Left) {
    if (Left >= 0)
        PressedImg->move(Left, PressedImg->y());
    PressedImg->setVisible(Visible);
}

void TToolsPanel::ShowArrows(bool CanBack, bool CanForward) {
    BackImg->setVisible(CanBack);
    ForwardImg->setVisible(CanForward);
}

void TToolsPanel::ShowToolColor() {
    // The knob wears a dot of the colour it picked.
    QImage knob = Pictures::ColorKnob().copy();
    QPainter p(&knob);
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(E.ToolColor));
    p.drawEllipse(QRect(4, 4, 8, 8));
    p.end();
    ColorImg->SetPicture(knob);
}

void TToolsPanel::Sync() {
    if (pos() != E.ToolsPnlPos)
        move(E.ToolsPnlPos);
    if (ColorImg->x() != E.ColorImgLeft)
        ColorImg->move(E.ColorImgLeft, KnobTop);
    if (VolumeImg->x() != E.VolumeImgLeft)
        VolumeImg->move(E.VolumeImgLeft, KnobTop);
}
