#include <QApplication>
#include "app/MainForm.h"
#include "delivery/HistoryForm.h"
#include "settings/SettingsForm.h"

int main(int argc, char** argv) {
    // Editor coordinates are device pixels of the captured monitor, so Qt
    // must not scale the program's windows.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clipvane"));
    // The program lives in the tray: closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The four windows, created in this order and kept until exit.
    TMainForm mainForm;
    TSettingsForm settingsForm(mainForm.Store);
    THistoryForm historyForm;
    mainForm.AttachWindows(&settingsForm, &historyForm);

    return QApplication::exec();
}
