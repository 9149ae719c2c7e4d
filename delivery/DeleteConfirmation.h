#pragma once
#include <QPointer>
#include <functional>
#include "delivery/LinkPopup.h"

class QMessageBox;

// The question before a picture is deleted from the image host, in a box
// that blocks nothing: Cancel is its default and Escape's answer, and only
// "Delete" runs onDelete. The box stays on top and deletes itself when
// answered; prepareWindow, when given, readies its native window.
QMessageBox* askDeleteFromHost(PrepareWindow prepareWindow, std::function<void()> onDelete);
