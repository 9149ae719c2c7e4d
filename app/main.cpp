#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/HotkeyController.h"
#include "app/SingleInstance.h"
#include "app/StartupEnvironment.h"
#include "app/TrayMissingNotice.h"
#include "app/Translations.h"
#include "delivery/Upload.h"
#include "platform/UserRuntime.h"
#include "platform/WaylandDisplay.h"
#include "platform/WindowPlacement.h"
#include "platform/X11Display.h"
#include "resources/Pictures.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(main)
};

void say(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything up to the application object runs without a display, so
    // that --help, --version and a clear word about a missing display come
    // before the GUI library could abort.
    const CommandLine commandLine = parseCommandLine(argumentsOf(argc, argv));
    switch (commandLine.outcome) {
    case CommandLine::Outcome::ShowHelp: say(stdout, commandLineHelp()); return 0;
    case CommandLine::Outcome::ShowVersion: say(stdout, versionText()); return 0;
    case CommandLine::Outcome::Invalid:
        say(stderr, Texts::tr("clipvane: %1\nTry 'clipvane --help' for the options.\n")
                        .arg(commandLine.error));
        return 2;
    case CommandLine::Outcome::Run: break;
    }

    const StartupPlan plan = planStartup(QProcessEnvironment::systemEnvironment());
    if (!plan.fatal.isEmpty()) {
        say(stderr, plan.fatal + QLatin1Char('\n'));
        return 1;
    }
    // Editor coordinates are device pixels of the captured monitor: no Qt
    // scaling may come between, whatever the environment asks for.
    for (const QByteArray& name : plan.unset)
        qunsetenv(name.constData());
    for (const auto& [name, value] : plan.set)
        qputenv(name.constData(), value);
    if (plan.probeDisplay) {
        const QString reason = X11Display::unreachableReason(qgetenv("DISPLAY"));
        if (!reason.isEmpty()) {
            say(stderr, displayProblem(reason) + QLatin1Char('\n'));
            return 1;
        }
    }
    if (plan.wayland) {
        const QString reason = WaylandDisplay::unreachableReason(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_RUNTIME_DIR"));
        if (!reason.isEmpty()) {
            say(stderr, waylandDisplayProblem(reason) + QLatin1Char('\n'));
            return 1;
        }
    }

    InstanceRequest request = commandLine.request;
    // The focus the launcher granted this start goes with the request to a
    // running copy; a start that stays keeps it for its own first window.
    request.activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    SingleInstance instance(UserRuntime::privateFolder(), SingleInstance::socketName(plan.instanceDisplay));
    // A later start started by a desktop key binding is on the path from the
    // key to the editor: it hands over before the GUI library starts, which
    // costs tens of milliseconds. A monitor named by number is checked
    // against the screens first, which needs the GUI.
    if (request.kind != InstanceRequest::Kind::Capture || request.monitor < 0) {
        const std::optional<SingleInstance::Role> early = instance.handOverIfRunning(request);
        if (early == SingleInstance::Role::HandedOver)
            return 0;
        if (early) {
            // Taken but not carried out: final, and said in the user's words.
            QCoreApplication words(argc, argv);
            installTranslations(words, QLocale());
            say(stderr, Texts::tr("clipvane: %1\n").arg(instance.problem()));
            return 1;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clipvane"));
    installTranslations(app, QLocale());
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.clipvane.Clipvane"));
    QApplication::setWindowIcon(Pictures::applicationIcon());
    // The program lives in the tray: closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    const int monitors = static_cast<int>(QGuiApplication::screens().size());
    if (request.kind == InstanceRequest::Kind::Capture && request.monitor >= monitors) {
        say(stderr, Texts::tr("clipvane: there is no monitor %1: this display has %2 (0 "
                              "to %3, or -1 for the one under the pointer)\n")
                        .arg(request.monitor)
                        .arg(monitors)
                        .arg(monitors - 1));
        return 2;
    }

    switch (instance.claim(request)) {
    case SingleInstance::Role::HandedOver: return 0;
    case SingleInstance::Role::NoAnswer:
        say(stderr, Texts::tr("clipvane: %1\n").arg(instance.problem()));
        return 1;
    case SingleInstance::Role::Alone:
        say(stderr, Texts::tr("clipvane: %1; later starts will run as copies of their own\n")
                        .arg(instance.problem()));
        break;
    case SingleInstance::Role::Primary: break;
    }
    if (!plan.note.isEmpty())
        say(stderr, plan.note + QLatin1Char('\n'));

    initUploadLibrary();
    ClipvaneApp application;

    TrayMissingNotice trayNotice;
    trayNotice.setSettings(application.settingsStore().settings());
    trayNotice.setHotkeyAdvice(application.hotkeyAdvice());
    QObject::connect(&application, &ClipvaneApp::hotkeyAdviceChanged, &trayNotice,
                     &TrayMissingNotice::setHotkeyAdvice);
    QObject::connect(&application.settingsStore(), &SettingsStore::settingsChanged, &trayNotice,
                     &TrayMissingNotice::setSettings);
    trayNotice.watch();

    const auto carryOut = [&application, &trayNotice](const InstanceRequest& r) {
        WindowPlacement::useActivationToken(r.activationToken);
        switch (r.kind) {
        case InstanceRequest::Kind::Capture: application.capture(r.monitor); break;
        case InstanceRequest::Kind::Settings: application.showSettings(); break;
        case InstanceRequest::Kind::History: application.showHistory(); break;
        case InstanceRequest::Kind::Activate: trayNotice.remind(); break;
        }
    };
    QObject::connect(&instance, &SingleInstance::requestReceived, &application, carryOut);
    // This start's own request, once the program is up. A capture waits as
    // long as the hot key does after start-up, so that it happens when a key
    // press would.
    if (request.kind == InstanceRequest::Kind::Capture)
        QTimer::singleShot(HotkeyController::liveAfterMs, &application, [carryOut, request] { carryOut(request); });
    else if (request.kind != InstanceRequest::Kind::Activate)
        QTimer::singleShot(0, &application, [carryOut, request] { carryOut(request); });

    return QApplication::exec();
}
