#include <QApplication>
#include "app/MainForm.h"
#include "delivery/HistoryForm.h"
#include "delivery/ModalForm.h"
#include "delivery/Upload.h"
#include "platform/X11Window.h"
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
    InitUploadLibrary();
    TMainForm mainForm;
    TModalForm modalForm(X11Window::SkipTaskbarAndPager);
    TSettingsForm settingsForm(mainForm.Store);
    THistoryForm historyForm(X11Window::SkipTaskbarAndPager);
    mainForm.AttachWindows(&modalForm, &settingsForm, &historyForm);

    return QApplication::exec();
}
