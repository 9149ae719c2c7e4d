/*
 * Turns main's arguments into a CommandLine. Help and version are checked first; then it checks
 * that at most one request is given, and that --monitor appears once, goes with --capture and is
 * in range. The same option list builds both the parser and the help text, and versionText formats
 * the build's four version numbers.
 */
#include "app/CommandLine.h"
#include <QCoreApplication>

#include <QCommandLineParser>
#include <QRegularExpression>
#include "Version.h"

namespace {
// The texts of this file, in the user's language.
class Texts {
    // Gives Texts a static tr with the translation context CommandLine.
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

// These names are shared by describeOptions and the checks below, so each option is looked up by
// the name it was added under.
const QString captureName = QStringLiteral("capture");
const QString monitorName = QStringLiteral("monitor");
const QString settingsName = QStringLiteral("settings");
const QString historyName = QStringLiteral("history");

// One parser for reading and for the help text, so the two never disagree.
void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        Texts::tr("Clipvane, a screenshot tool in the tray: Print Screen freezes a monitor and opens an editor over\n"
                  "it; Enter uploads the selection and copies the link.\n"
                  "Only one copy runs per user and display: a later start hands its request over to it and ends."));
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, Texts::tr("Show this help and exit.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, Texts::tr("Show the version and exit.")});
    parser.addOption({captureName, Texts::tr("Capture a monitor and open the editor, starting "
                                             "Clipvane first when it is not running.")});
    parser.addOption({monitorName,
                      Texts::tr("With --capture: the monitor to capture, 0 for the first, 1 for the "
                                "second (the tray menu's \"monitor 2\") and so on; -1, the default, "
                                "for the one under the pointer."),
                      Texts::tr("index")});
    parser.addOption({settingsName, Texts::tr("Open the settings dialog.")});
    parser.addOption({historyName, Texts::tr("Open the upload history.")});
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
    // The parser skips the first argument as the program's name, so an empty list gets one put in.
    if (!parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("clipvane")} : arguments))
        return invalid(parser.errorText());
    // Any positional argument is refused; only the first one is named in the error.
    if (!parser.positionalArguments().isEmpty())
        return invalid(Texts::tr("unexpected argument '%1'")
                           .arg(parser.positionalArguments().constFirst()));

    CommandLine result;
    // Help and version win before the conflict checks: "--help --capture --settings" shows help,
    // not an error.
    if (parser.isSet(QStringLiteral("help"))) {
        result.outcome = CommandLine::Outcome::ShowHelp;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.outcome = CommandLine::Outcome::ShowVersion;
        return result;
    }

    int requests = 0;
    for (const QString& name : {captureName, settingsName, historyName})
        if (parser.isSet(name))
            ++requests;
    if (requests > 1)
        return invalid(
            Texts::tr("--capture, --settings and --history go one at a time"));
    // A repeated --monitor would otherwise be read as its last value, so it is refused instead.
    if (parser.values(monitorName).size() > 1)
        return invalid(Texts::tr("--monitor is given more than once"));

    if (parser.isSet(monitorName)) {
        if (!parser.isSet(captureName))
            return invalid(Texts::tr("--monitor goes with --capture"));
        // Digits only (and one minus sign): no spaces, plus signs or
        // numbers too large to mean a monitor.
        static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,3}$"));
        const QString text = parser.value(monitorName);
        // Text the pattern rejects becomes -2, so the range check fails it. For example, "abc"
        // gives -2 and "-5" gives -5; "100" passes the pattern but is above maxMonitor 63; "-1"
        // and "007" (7) are kept.
        const int index = number.match(text).hasMatch() ? text.toInt() : -2;
        if (index < -1 || index > InstanceRequest::maxMonitor)
            return invalid(Texts::tr("--monitor takes -1 or a monitor index from 0 to %1, not '%2'")
                               .arg(InstanceRequest::maxMonitor)
                               .arg(text));
        result.request.monitor = index;
    }
    // With none of the three set, the request stays Activate with monitor -1.
    if (parser.isSet(captureName))
        result.request.kind = InstanceRequest::Kind::Capture;
    else if (parser.isSet(settingsName))
        result.request.kind = InstanceRequest::Kind::Settings;
    else if (parser.isSet(historyName))
        result.request.kind = InstanceRequest::Kind::History;
    return result;
}

QString commandLineHelp() {
    QCommandLineParser parser;
    describeOptions(parser);
    // The parser's usage line names the program by the application object,
    // which does not exist yet when help is asked for: it is written here.
    const QString text = parser.helpText();
    // Everything before the first line feed, the parser's own usage line, is dropped and replaced.
    return Texts::tr("Usage: clipvane [options]") +
           text.mid(text.indexOf(QLatin1Char('\n')));
}

// The build's version macros, in major, minor, patch, tweak order, joined by dots.
QString versionText() {
    return QStringLiteral("clipvane %1.%2.%3.%4\n")
        .arg(CLIPVANE_VERSION_MAJOR)
        .arg(CLIPVANE_VERSION_MINOR)
        .arg(CLIPVANE_VERSION_PATCH)
        .arg(CLIPVANE_VERSION_TWEAK);
}
