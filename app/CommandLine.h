#pragma once
#include <QString>
#include <QStringList>

// What a start of the program asks of the copy that runs on this display,
// be it an earlier one or itself.
struct InstanceRequest {
    enum class Kind { Activate, Capture, Settings, History };
    // The highest monitor index a request may name; the editor ignores
    // an index past the monitors there are.
    static constexpr int maxMonitor = 63;

    Kind kind = Kind::Activate;
    // For Capture: the monitor as the tray menu's capture items number
    // them (0 the first), -1 the one under the pointer.
    int monitor = -1;
    // The desktop's activation token the later start was launched with
    // (xdg-activation): it lets the running copy's window take the focus
    // the launcher meant for the new one. Printable ASCII without spaces,
    // at most maxTokenBytes long; empty for none.
    static constexpr int maxTokenBytes = 255;
    QByteArray activationToken;

    bool operator==(const InstanceRequest&) const = default;
};

// The program's arguments, understood.
struct CommandLine {
    enum class Outcome { Run, ShowHelp, ShowVersion, Invalid };

    Outcome outcome = Outcome::Run;
    InstanceRequest request;
    // Why the arguments were not understood (Outcome::Invalid).
    QString error;
};

// Reads arguments as main receives them, the program's name first. Nothing
// is printed and nothing ends the program here.
CommandLine parseCommandLine(const QStringList& arguments);

// The text of --help, ending in a line feed.
QString commandLineHelp();

// The text of --version: "clipvane" and the four-part version of this
// build, as the About box shows it, ending in a line feed.
QString versionText();
