#include "editor/ToolsPanel.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <iterator>
#include "editor/Tools.h"
#include "platform/DpiScale.h"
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
constexpr int ButtonTop = 11;
constexpr int ButtonSize = 33;
// The panel is a pixel narrower and lower than its background picture,
// which it cuts off.
constexpr QSize DesignSize(500, 80);
}  // namespace

int TToolsPanel::scaleForDpi(int LogicalDpi) { return std::max(1, LogicalDpi / DpiScale::DesignDpi); }

TToolsPanel::TToolsPanel(TEditorState& State, QWidget* parent, int Factor) : QWidget(parent), E(State) {
    setObjectName(QStringLiteral("ToolsPnl"));
    Scale = Factor > 0 ? Factor : scaleForDpi(logicalDpiY());
    E.ToolsPnlSize = DpiScale(Scale).scaled(DesignSize);
    resize(E.ToolsPnlSize);

    // The drag works in surface pixels: the panel's position is one, and
    // the pressed point must stay under the pointer pixel for pixel.
    ToolsImg = control("ToolsImg", QRect(0, 0, 501, 81));
    ToolsImg->SetPicture(crispScaled(Pictures::ToolbarBackground(), Scale));
    ToolsImg->setCursor(Qt::SizeAllCursor);
    connect(ToolsImg, &TPictureControl::pressed, this,
            [this](TShiftState, int x, int y) { ToolsImgMouseDown(E, x, y); });
    connect(ToolsImg, &TPictureControl::moved, this, [this](TShiftState s, int x, int y) {
        ToolsImgMouseMove(E, s, x, y);
        Sync();
    });

    UploadBtn = control("UploadBtn", QRect(431, 11, 58, 58));
    UploadBtn->SetPicture(crispScaled(Pictures::UploadButton(), Scale));
    UploadBtn->setCursor(Qt::PointingHandCursor);
    connect(UploadBtn, &TPictureControl::clicked, this, &TToolsPanel::uploadClicked);

    BackImg = control("BackImg", QRect(30, 17, 32, 20));
    BackImg->SetPicture(crispScaled(Pictures::BackArrow(), Scale));
    BackImg->setCursor(Qt::PointingHandCursor);
    connect(BackImg, &TPictureControl::clicked, this, &TToolsPanel::backClicked);
    BackImg->hide();
    ForwardImg = control("ForwardImg", QRect(73, 17, 32, 20));
    ForwardImg->SetPicture(crispScaled(Pictures::ForwardArrow(), Scale));
    ForwardImg->setCursor(Qt::PointingHandCursor);
    connect(ForwardImg, &TPictureControl::clicked, this, &TToolsPanel::forwardClicked);
    ForwardImg->hide();

    // The scissors have a hit area but no visible button; only Ctrl+1 reaches them.
    ScissorsBtn = control("ScissorsBtn", QRect(ToolButtonLeft(ToolScissors), ButtonTop, ButtonSize, ButtonSize));
    ScissorsBtn->hide();

    HoverImg = control("HoverImg", QRect(ToolButtonLeft(ToolArrow), 38, ButtonSize, 6));
    HoverImg->SetPicture(crispScaled(Pictures::HoverBar(), Scale));
    HoverImg->hide();

    for (size_t i = 0; i < std::size(Buttons); ++i) {
        const int32_t tool = Buttons[i].Tool;
        auto* button = control(Buttons[i].Name, QRect(ToolButtonLeft(tool), ButtonTop, ButtonSize, ButtonSize));
        connect(button, &TPictureControl::clicked, this, [this, tool] { emit toolButtonClicked(tool); });
        connect(button, &TPictureControl::entered, this, [this, tool] {
            HoverImg->move(onScreen(ToolButtonLeft(tool)), HoverImg->y());
            HoverImg->show();
        });
        connect(button, &TPictureControl::left, HoverImg, &QWidget::hide);
        ToolButtons[i] = button;
    }

    // Over the strip and the knobs the pointer is taken in design pixels:
    // the strip pixel a knob picks, and the width steps, stay the design's.
    PalleteImg = control("PalleteImg", QRect(PalleteImgLeft, KnobTop, 305, 15));
    PalleteImg->setCursor(Qt::PointingHandCursor);
    connect(PalleteImg, &TPictureControl::released, this, [this](TShiftState, int x, int) {
        PalleteImgMouseUp(E, inDesign(x));
        Sync();
        emit changed();
    });

    ColorImg = control("ColorImg", QRect(0, KnobTop, 15, 15));
    ColorImg->move(onScreen(E.ColorImgLeft), ColorImg->y());
    ColorImg->setCursor(Qt::PointingHandCursor);
    ColorImg->SetPicture(crispScaled(Pictures::ColorKnob(), Scale));
    connect(ColorImg, &TPictureControl::pressed, this,
            [this](TShiftState, int x, int) { ColorImgMouseDown(E, inDesign(x)); });
    connect(ColorImg, &TPictureControl::moved, this, [this](TShiftState s, int x, int) {
        ColorImgMouseMove(E, s, inDesign(x));
        Sync();
    });
    connect(ColorImg, &TPictureControl::released, this, [this](TShiftState, int, int) {
        ColorImgMouseUp(E);
        Sync();
    });

    VolumePaletteImg = control("VolumePaletteImg", QRect(15, KnobTop, 87, 15));
    VolumePaletteImg->setCursor(Qt::PointingHandCursor);

    VolumeImg = control("VolumeImg", QRect(0, KnobTop, 15, 15));
    VolumeImg->move(onScreen(E.VolumeImgLeft), VolumeImg->y());
    VolumeImg->setCursor(Qt::PointingHandCursor);
    VolumeImg->SetPicture(crispScaled(Pictures::VolumeKnob(), Scale));
    connect(VolumeImg, &TPictureControl::pressed, this,
            [this](TShiftState, int x, int) { VolumeImgMouseDown(E, inDesign(x)); });
    connect(VolumeImg, &TPictureControl::moved, this, [this](TShiftState s, int x, int) {
        VolumeImgMouseMove(E, s, inDesign(x));
        Sync();
    });
    connect(VolumeImg, &TPictureControl::released, this, [this](TShiftState, int, int) {
        VolumeImgMouseUp(E);
        Sync();
        emit changed();
    });

    // Topmost and connected to nothing: a click on the tool already in
    // force lands here and does nothing.
    PressedImg = control("PressedImg", QRect(ToolButtonLeft(ToolArrow), ButtonTop, ButtonSize, ButtonSize));
    PressedImg->SetPicture(crispScaled(Pictures::PressedFrame(), Scale));
    PressedImg->hide();
}

TPictureControl* TToolsPanel::control(const char* Name, const QRect& Design) {
    return new TPictureControl(QString::fromLatin1(Name), onScreen(Design), this);
}

QRect TToolsPanel::onScreen(const QRect& Design) const { return DpiScale(Scale).scaled(Design); }

// Knob lefts come from the settings file unchecked; a wild one must not
// overflow on its way to the screen.
int TToolsPanel::onScreen(int64_t Design) const {
    return int(std::clamp<int64_t>(Design * Scale, INT_MIN, INT_MAX));
}

// Rounds towards minus infinity: a pointer dragged left of a knob gives
// negative positions, and the design pixel under screen pixel x is the
// same for every x of its block.
int TToolsPanel::inDesign(int ScreenPixels) const {
    const int q = ScreenPixels / Scale;
    return (ScreenPixels % Scale < 0) ? q - 1 : q;
}

void TToolsPanel::ShowPressed(bool Visible, int Left) {
    if (Left >= 0)
        PressedImg->move(onScreen(Left), PressedImg->y());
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
    ColorImg->SetPicture(crispScaled(knob, Scale));
}

void TToolsPanel::Sync() {
    if (pos() != E.ToolsPnlPos)
        move(E.ToolsPnlPos);
    const int colorLeft = onScreen(E.ColorImgLeft);
    if (ColorImg->x() != colorLeft)
        ColorImg->move(colorLeft, ColorImg->y());
    const int volumeLeft = onScreen(E.VolumeImgLeft);
    if (VolumeImg->x() != volumeLeft)
        VolumeImg->move(volumeLeft, VolumeImg->y());
}
