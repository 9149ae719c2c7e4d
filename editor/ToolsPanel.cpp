#include "editor/ToolsPanel.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <iterator>
#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "resources/DpiScale.h"
#include "resources/Pictures.h"

namespace {
struct ButtonDef {
    const char* name;
    Tool tool;
};
// Bottom to top, as they overlap.
constexpr ButtonDef buttons[] = {{"arrowButton", Tool::Arrow}, {"rectangleButton", Tool::Rectangle}, {"pencilButton", Tool::Pencil},
                                 {"lineButton", Tool::Line},   {"ellipseButton", Tool::Ellipse}, {"textButton", Tool::Text}};
constexpr int knobTop = 58;
constexpr int buttonTop = 11;
constexpr int buttonSize = 33;
constexpr int hoverTop = 38;
constexpr int hoverHeight = 6;
// The panel is a pixel narrower and lower than its background picture,
// which it cuts off.
constexpr QSize designSize(500, 80);
}  // namespace

int ToolsPanel::scaleForDpi(int logicalDpi) { return std::max(1, logicalDpi / DpiScale::designDpi); }

ToolsPanel::ToolsPanel(EditorModel& state, QWidget* parent, int factor)
    : QWidget(parent), model(state), view(&ViewScale::oneToOne()) {
    setObjectName(QStringLiteral("toolsPanel"));
    scaleFactor = factor > 0 ? factor : scaleForDpi(logicalDpiY());
    model.setToolbarSize(DpiScale(scaleFactor).scaled(designSize));
    resize(model.toolbarSize());

    // The drag works in surface pixels: the panel's position is one, and
    // the pressed point must stay under the pointer pixel for pixel.
    toolsImg = control("toolbarBackground", QRect(0, 0, 501, 81));
    toolsImg->setPicture(crispScaled(Pictures::toolbarBackground(), scaleFactor));
    toolsImg->setCursor(Qt::SizeAllCursor);
    connect(toolsImg, &PictureControl::pressed, this, [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y) {
        model.grabToolbar(view->toPicture(QPoint(x, y)));
    });
    connect(toolsImg, &PictureControl::moved, this, [this](Qt::MouseButtons b, Qt::KeyboardModifiers, int x, int y) {
        model.dragToolbar(b, view->toPicture(QPoint(x, y)));
        sync();
    });

    uploadBtn = control("uploadButton", QRect(431, 11, 58, 58));
    uploadBtn->setPicture(crispScaled(Pictures::uploadButton(), scaleFactor));
    uploadBtn->setCursor(Qt::PointingHandCursor);
    connect(uploadBtn, &PictureControl::clicked, this, &ToolsPanel::uploadClicked);

    backImg = control("undoArrow", QRect(30, 17, 32, 20));
    backImg->setPicture(crispScaled(Pictures::backArrow(), scaleFactor));
    backImg->setCursor(Qt::PointingHandCursor);
    connect(backImg, &PictureControl::clicked, this, &ToolsPanel::backClicked);
    backImg->hide();
    forwardImg = control("redoArrow", QRect(73, 17, 32, 20));
    forwardImg->setPicture(crispScaled(Pictures::forwardArrow(), scaleFactor));
    forwardImg->setCursor(Qt::PointingHandCursor);
    connect(forwardImg, &PictureControl::clicked, this, &ToolsPanel::forwardClicked);
    forwardImg->hide();

    // The scissors have a hit area but no visible button; only Ctrl+1 reaches them.
    scissorsBtn = control("scissorsButton", QRect(toolButtonLeft(Tool::Scissors), buttonTop, buttonSize, buttonSize));
    scissorsBtn->hide();

    hoverImg = control("hoverBar", QRect(toolButtonLeft(Tool::Arrow), hoverTop, buttonSize, hoverHeight));
    hoverImg->setPicture(crispScaled(Pictures::hoverBar(), scaleFactor));
    hoverImg->hide();

    for (size_t i = 0; i < std::size(buttons); ++i)
        toolButtons[i] = toolButton(buttons[i].name, buttons[i].tool);

    // Smaller than the tiles and over the scissors' hidden place, so it
    // wears a picture of its own rather than one drawn into the background.
    pixelateBtn = toolButton("pixelateButton", Tool::Pixelate);
    pixelateBtn->setPicture(crispScaled(Pictures::pixelateButton(), scaleFactor));
    pixelateBtn->setToolTip(tr("Pixelate (Ctrl+8)"));

    // Over the strip and the knobs the pointer is taken in design pixels:
    // the strip pixel a knob picks, and the width steps, stay the design's.
    paletteImg = control("colorStrip", QRect(paletteImgLeft, knobTop, 305, 15));
    paletteImg->setCursor(Qt::PointingHandCursor);
    connect(paletteImg, &PictureControl::released, this, [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int) {
        pickFromColorStrip(knobs, model, inDesign(x));
        sync();
        emit changed();
    });

    colorImg = control("colorKnob", QRect(0, knobTop, 15, 15));
    colorImg->move(onScreen(knobs.colorLeft), colorImg->y());
    colorImg->setCursor(Qt::PointingHandCursor);
    colorImg->setPicture(crispScaled(Pictures::colorKnob(), scaleFactor));
    connect(colorImg, &PictureControl::pressed, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int) { grabColorKnob(knobs, inDesign(x)); });
    connect(colorImg, &PictureControl::moved, this, [this](Qt::MouseButtons b, Qt::KeyboardModifiers, int x, int) {
        dragColorKnob(knobs, model, b, inDesign(x));
        sync();
    });
    connect(colorImg, &PictureControl::released, this, [this](Qt::MouseButtons, Qt::KeyboardModifiers, int, int) {
        dropColorKnob(knobs, model);
        sync();
    });

    widthPaletteImg = control("widthStrip", QRect(15, knobTop, 87, 15));
    widthPaletteImg->setCursor(Qt::PointingHandCursor);

    widthImg = control("widthKnob", QRect(0, knobTop, 15, 15));
    widthImg->move(onScreen(knobs.widthLeft), widthImg->y());
    widthImg->setCursor(Qt::PointingHandCursor);
    widthImg->setPicture(crispScaled(Pictures::widthKnob(), scaleFactor));
    connect(widthImg, &PictureControl::pressed, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int) { grabWidthKnob(knobs, inDesign(x)); });
    connect(widthImg, &PictureControl::moved, this, [this](Qt::MouseButtons b, Qt::KeyboardModifiers, int x, int) {
        dragWidthKnob(knobs, b, inDesign(x));
        sync();
    });
    connect(widthImg, &PictureControl::released, this, [this](Qt::MouseButtons, Qt::KeyboardModifiers, int, int) {
        dropWidthKnob(knobs, model);
        sync();
        emit changed();
    });

    // Topmost and connected to nothing: a click on the tool already in
    // force lands here and does nothing.
    pressedImg = control("pressedFrame", QRect(toolButtonLeft(Tool::Arrow), buttonTop, buttonSize, buttonSize));
    pressedImg->setPicture(crispScaled(Pictures::pressedFrame(), scaleFactor));
    pressedImg->hide();
}

PictureControl* ToolsPanel::toolButton(const char* name, Tool tool) {
    auto* button = control(name, toolButtonBox(tool));
    connect(button, &PictureControl::clicked, this, [this, tool] { emit toolButtonClicked(tool); });
    connect(button, &PictureControl::entered, this, [this, tool] { showHoverBar(tool); });
    connect(button, &PictureControl::left, hoverImg, &QWidget::hide);
    return button;
}

void ToolsPanel::showHoverBar(Tool tool) {
    // Under the button's bottom rows, as wide as the button.
    const QRect box = toolButtonBox(tool);
    const QRect bar(box.left(), hoverTop, box.width(), hoverHeight);
    if (hoverImg->width() != onScreen(bar).width())
        hoverImg->setPicture(crispScaled(bar.width() == buttonSize ? Pictures::hoverBar() : Pictures::pixelateHoverBar(),
                                         scaleFactor));
    hoverImg->setGeometry(onScreen(bar));
    hoverImg->show();
}

PictureControl* ToolsPanel::control(const char* name, const QRect& design) {
    return new PictureControl(QString::fromLatin1(name), onScreen(design), this);
}

QRect ToolsPanel::onScreen(const QRect& design) const { return DpiScale(scaleFactor).scaled(design); }

// Knob lefts come from the settings file unchecked; a wild one must not
// overflow on its way to the screen.
int ToolsPanel::onScreen(int64_t design) const {
    return int(std::clamp<int64_t>(design * scaleFactor, INT_MIN, INT_MAX));
}

// Rounds towards minus infinity: a pointer dragged left of a knob gives
// negative positions, and the design pixel under screen pixel x is the
// same for every x of its block.
int ToolsPanel::inDesign(int screenPixels) const {
    const int q = screenPixels / scaleFactor;
    return (screenPixels % scaleFactor < 0) ? q - 1 : q;
}

void ToolsPanel::showPressed(bool visible, int left) {
    if (left >= 0) {
        const QRect box = pressedFrameBox(left);
        if (pressedImg->width() != onScreen(box).width())
            pressedImg->setPicture(crispScaled(
                box.width() == buttonSize ? Pictures::pressedFrame() : Pictures::pixelatePressedFrame(), scaleFactor));
        pressedImg->setGeometry(onScreen(box));
    }
    pressedImg->setVisible(visible);
}

void ToolsPanel::showArrows(bool canBack, bool canForward) {
    backImg->setVisible(canBack);
    forwardImg->setVisible(canForward);
}

void ToolsPanel::showToolColor() {
    // The knob wears a dot of the colour it picked.
    QImage knob = Pictures::colorKnob().copy();
    QPainter p(&knob);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(model.color()));
    p.drawEllipse(QRect(4, 4, 8, 8));
    p.end();
    colorImg->setPicture(crispScaled(knob, scaleFactor));
}

void ToolsPanel::setViewScale(const ViewScale& scale) { view = &scale; }

void ToolsPanel::sync() {
    if (const QPoint at = view->toWindow(model.toolbarPos()); pos() != at)
        move(at);
    const int colorLeft = onScreen(knobs.colorLeft);
    if (colorImg->x() != colorLeft)
        colorImg->move(colorLeft, colorImg->y());
    const int volumeLeft = onScreen(knobs.widthLeft);
    if (widthImg->x() != volumeLeft)
        widthImg->move(volumeLeft, widthImg->y());
}
