#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include "Version.h"

namespace {

const QString CaptureName = QStringLiteral("capture");
const QString MonitorName = QStringLiteral("monitor");
const QString SettingsName = QStringLiteral("settings");
const QString HistoryName = QStringLiteral("history");

// One parser for reading and for the help text, so the two never disagree.
void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Clipvane, a screenshot tool in the tray: Print Screen freezes a monitor and opens an editor over\n"
        "it; Enter uploads the selection and copies the link.\n"
        "Only one copy runs per user and display: a later start hands its request over to it and ends."));
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and exit.")});
    parser.addOption({CaptureName, QStringLiteral("Capture a monitor and open the editor, starting Clipvane first "
                                                  "when it is not running.")});
    parser.addOption({MonitorName,
                      QStringLiteral("With --capture: the monitor to capture, 0 for the first, 1 for the second "
                                     "(the tray menu's \"monitor 2\") and so on; -1, the default, for the one "
                                     "under the pointer."),
                      QStringLiteral("index")});
    parser.addOption({SettingsName, QStringLiteral("Open the settings dialog.")});
    parser.addOption({HistoryName, QStringLiteral("Open the upload history.")});
}

CommandLine invalid(const QString& error) {
    CommandLine result;
    result.outcome = CommandLine::Outcome::Invalid;
    result.error = error;
    return result;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("clipvane")} : arguments))
        return invalid(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return invalid(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    CommandLine result;
    if (parser.isSet(QStringLiteral("help"))) {
        result.outcome = CommandLine::Outcome::ShowHelp;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.outcome = CommandLine::Outcome::ShowVersion;
        return result;
    }

    int requests = 0;
    for (const QString& name : {CaptureName, SettingsName, HistoryName})
        if (parser.isSet(name))
            ++requests;
    if (requests > 1)
        return invalid(QStringLiteral("--capture, --settings and --history go one at a time"));
    if (parser.values(MonitorName).size() > 1)
        return invalid(QStringLiteral("--monitor is given more than once"));

    if (parser.isSet(MonitorName)) {
        if (!parser.isSet(CaptureName))
            return invalid(QStringLiteral("--monitor goes with --capture"));
        // Digits only (and one minus sign): no spaces, plus signs or
        // numbers too large to mean a monitor.
        static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,3}$"));
        const QString text = parser.value(MonitorName);
        const int index = number.match(text).hasMatch() ? text.toInt() : -2;
        if (index < -1 || index > InstanceRequest::MaxMonitor)
            return invalid(QStringLiteral("--monitor takes -1 or a monitor index from 0 to %1, not '%2'")
                               .arg(InstanceRequest::MaxMonitor)
                               .arg(text));
        result.request.monitor = index;
    }
    if (parser.isSet(CaptureName))
        result.request.kind = InstanceRequest::Kind::Capture;
    else if (parser.isSet(SettingsName))
        result.request.kind = InstanceRequest::Kind::Settings;
    else if (parser.isSet(HistoryName))
        result.request.kind = InstanceRequest::Kind::History;
    return result;
}

QString commandLineHelp() {
    QCommandLineParser parser;
    describeOptions(parser);
    // The parser's usage line names the program by the application object,
    // which does not exist yet when help is asked for: it is written here.
    const QString text = parser.helpText();
    return QStringLiteral("Usage: clipvane [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
}

QString versionText() {
    return QStringLiteral("clipvane %1.%2.%3.%4\n")
        .arg(CLIPVANE_VERSION_MAJOR)
        .arg(CLIPVANE_VERSION_MINOR)
        .arg(CLIPVANE_VERSION_PATCH)
        .arg(CLIPVANE_VERSION_TWEAK);
}
