/*
 * Registers the capture command as a GNOME custom keyboard shortcut by running gsettings as a
 * child process, one step at a time, each with a deadline. run starts a step and stores what comes
 * next in onOutput and onError, and stepEnded calls it once the process exits. lookUp, add and
 * remove therefore each run as a chain of gsettings calls guarded by the busy flag, ending in
 * finish with found or taken, or in fail with failed. The helpers read and write GVariant's text
 * form of strings and string arrays, which is what gsettings prints and takes.
 */
#include "platform/GnomeKeyBinding.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <utility>

#include "platform/VirtualKeys.h"

// The list key holds the paths of all custom keybindings, the user's own included; our entry
// counts only once its path is listed there.
const QString GnomeKeyBinding::listSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString GnomeKeyBinding::listKey = QStringLiteral("custom-keybindings");
const QString GnomeKeyBinding::entrySchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
// The path of our entry under the relocatable custom-keybinding schema; GSettings requires such
// paths to end in a slash.
const QString GnomeKeyBinding::entryPath =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/clipvane/");
// Schemas whose keys may hold accelerators; add searches all of them for a key already bound
// elsewhere.
const QStringList GnomeKeyBinding::bindingSchemas = {
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
    QStringLiteral("org.gnome.shell.keybindings"),
    QStringLiteral("org.gnome.desktop.wm.keybindings"),
    QStringLiteral("org.gnome.mutter.keybindings"),
    QStringLiteral("org.gnome.mutter.wayland.keybindings"),
};

namespace {

// The "schema:path" form gsettings takes to address a relocatable schema at one path.
QString ourEntry() { return GnomeKeyBinding::entrySchema + QLatin1Char(':') + GnomeKeyBinding::entryPath; }

// An accelerator split into its modifiers (as one canonical word each) and
// its key; false when the text is not one.
bool splitAccelerator(const QString& accelerator, QStringList& modifiers, QString& key) {
    // Example: "<ctrl><Shift>s" gives modifiers [Control, Shift] and key "s", and
    // "<Primary><Control>x" gives just [Control]. An unknown modifier word, a '<' without a
    // closing '>', or an empty or non-word key such as "<Control>" alone all give false.
    modifiers.clear();
    key.clear();
    if (accelerator.size() > 200)
        return false;
    qsizetype at = 0;
    while (at < accelerator.size() && accelerator.at(at) == QLatin1Char('<')) {
        const qsizetype end = accelerator.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            return false;
        const QString word = accelerator.mid(at + 1, end - at - 1).toLower();
        QString canonical;
        if (word == QLatin1String("control") || word == QLatin1String("ctrl") || word == QLatin1String("ctl") ||
            word == QLatin1String("primary"))
            canonical = QStringLiteral("Control");
        else if (word == QLatin1String("shift") || word == QLatin1String("shft"))
            canonical = QStringLiteral("Shift");
        else if (word == QLatin1String("alt") || word == QLatin1String("mod1"))
            canonical = QStringLiteral("Alt");
        else if (word == QLatin1String("super") || word == QLatin1String("mod4"))
            canonical = QStringLiteral("Super");
        else if (word == QLatin1String("meta"))
            canonical = QStringLiteral("Meta");
        else if (word == QLatin1String("hyper"))
            canonical = QStringLiteral("Hyper");
        else
            return false;
        // Aliases of one modifier collapse into a single entry.
        if (!modifiers.contains(canonical))
            modifiers << canonical;
        at = end + 1;
    }
    key = accelerator.mid(at);
    static const QRegularExpression keyName(QStringLiteral("^[A-Za-z0-9_]+$"));
    return keyName.match(key).hasMatch();
}

// A command-line word as GNOME's parser (g_shell_parse_argv) reads it back.
QString shellWord(const QString& word) {
    // Plain words pass unchanged; anything else is wrapped in single quotes, and an embedded quote
    // becomes '\'' (close, escaped quote, reopen), so "/opt/my app" becomes '/opt/my app'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:@%=-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Reads one quoted string of GVariant's text form at text[at], moving at
// past it.
bool readString(const QString& text, qsizetype& at, QString& out) {
    // Either quote character may open the string, and only that same one closes it. at must point
    // at the opening quote, and on success it is left just past the closing one.
    out.clear();
    if (at >= text.size())
        return false;
    const QChar quote = text.at(at);
    if (quote != QLatin1Char('\'') && quote != QLatin1Char('"'))
        return false;
    ++at;
    while (at < text.size()) {
        const QChar c = text.at(at++);
        if (c == quote)
            return true;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (at >= text.size())
            return false;
        const QChar e = text.at(at++);
        switch (e.unicode()) {
        case '\\': case '\'': case '"': out += e; break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'v': out += QLatin1Char('\v'); break;
        case 'a': out += QLatin1Char('\a'); break;
        case 'u': case 'U': {
            const int digits = e == QLatin1Char('u') ? 4 : 8;
            if (at + digits > text.size())
                return false;
            bool ok = false;
            const uint code = text.mid(at, digits).toUInt(&ok, 16);
            if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            at += digits;
            const char32_t c32 = code;
            out += QString::fromUcs4(&c32, 1);
            break;
        }
        default:
            return false;
        }
    }
    // The text ended before the closing quote.
    return false;
}

void skipBlanks(const QString& text, qsizetype& at) {
    while (at < text.size() && text.at(at).isSpace())
        ++at;
}

}  // namespace

GnomeKeyBinding::GnomeKeyBinding(QObject* parent) : QObject(parent) {
    // Each step restarts this timer in run; on timeout the step named by stepName is failed.
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("gsettings %1 did not end within %2 s").arg(stepName).arg(stepMs / 1000));
    });
}

// A step still running ends with its QProcess, a child of ours, which
// kills it.
GnomeKeyBinding::~GnomeKeyBinding() {
    // Without this, the child's finishing during destruction could call stepEnded or the lambdas
    // on an object already half destroyed.
    if (process)
        process->disconnect(this);
}

bool GnomeKeyBinding::desktopIsGnome(const QString& currentDesktop) {
    // XDG_CURRENT_DESKTOP is a colon-separated list: "ubuntu:GNOME" is GNOME, while
    // "GNOME-Classic" alone is not, since each entry must equal GNOME as a whole.
    const QStringList desktops = currentDesktop.left(1000).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& d : desktops)
        if (d.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool GnomeKeyBinding::desktopIsGnome() {
    return desktopIsGnome(QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")));
}

// Uses the same modifier flags as the settings, written in the order Control, Alt, Shift: flags 6
// with key name K give "<Control><Shift>K".
QString GnomeKeyBinding::acceleratorFor(bool printScreen, uint8_t modifiers, uint16_t virtualKey) {
    if (printScreen)
        return QStringLiteral("Print");
    // GNOME reads keys by the names xkbcommon gives their keysyms, the
    // names the portal's format uses too.
    const char* key = VirtualKeys::xdgKeyName(virtualKey);
    if (!key)
        return {};
    QString accelerator;
    if (modifiers & 2)
        accelerator += QLatin1String("<Control>");
    if (modifiers & 1)
        accelerator += QLatin1String("<Alt>");
    if (modifiers & 4)
        accelerator += QLatin1String("<Shift>");
    return accelerator + QLatin1String(key);
}

// Choices in order of preference; add binds the first one that no other key holds.
QStringList GnomeKeyBinding::choicesFor(bool printScreen, uint8_t modifiers, uint16_t virtualKey) {
    const QString accelerator = acceleratorFor(printScreen, modifiers, virtualKey);
    if (accelerator.isEmpty())
        return {};
    if (printScreen)
        // Shift and Alt with Print are GNOME's too (a screenshot at once, of
        // the window).
        return {accelerator, QStringLiteral("<Control>Print"), QStringLiteral("<Super><Shift>s")};
    return {accelerator};
}

// Modifiers keep the order they are written in and Control shows as Ctrl, so "<control><shift>s"
// reads "Ctrl+Shift+S". Longer key names stay as written, and a text that is not an accelerator
// gives empty.
QString GnomeKeyBinding::readableAccelerator(const QString& accelerator) {
    QStringList modifiers;
    QString key;
    if (!splitAccelerator(accelerator, modifiers, key))
        return {};
    QString text;
    for (const QString& m : modifiers)
        text += (m == QLatin1String("Control") ? QStringLiteral("Ctrl") : m) + QLatin1Char('+');
    return text + (key.size() == 1 ? key.toUpper() : key);
}

// Modifier order and aliases do not matter, so "<Shift><Ctrl>A" equals "<Control><Shift>a". If
// either side cannot be parsed the answer is false, so such a value never counts as a clash.
bool GnomeKeyBinding::sameAccelerator(const QString& a, const QString& b) {
    QStringList modifiersA, modifiersB;
    QString keyA, keyB;
    if (!splitAccelerator(a, modifiersA, keyA) || !splitAccelerator(b, modifiersB, keyB))
        return false;
    modifiersA.sort();
    modifiersB.sort();
    // GNOME binds a letter whichever case it is written in.
    return modifiersA == modifiersB && keyA.compare(keyB, Qt::CaseInsensitive) == 0;
}

QString GnomeKeyBinding::captureCommand(const QString& executable) {
    return shellWord(executable) + QLatin1String(" --capture");
}

// Accepts only a complete string array, including the "@as []" form gsettings prints for an empty
// one. A trailing comma, anything after the closing bracket, or more than maxEntries items all
// give nullopt.
std::optional<QStringList> GnomeKeyBinding::parseStringArray(const QString& input) {
    if (input.size() > maxOutputBytes)
        return std::nullopt;
    QString text = input.trimmed();
    if (text.startsWith(QLatin1String("@as ")))
        text = text.mid(4).trimmed();
    if (!text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    QStringList list;
    qsizetype at = 1;
    skipBlanks(text, at);
    if (at < text.size() && text.at(at) == QLatin1Char(']'))
        return at + 1 == text.size() ? std::optional<QStringList>(list) : std::nullopt;
    for (;;) {
        QString value;
        skipBlanks(text, at);
        if (!readString(text, at, value) || list.size() >= maxEntries)
            return std::nullopt;
        list << value;
        skipBlanks(text, at);
        if (at >= text.size())
            return std::nullopt;
        const QChar c = text.at(at++);
        if (c == QLatin1Char(']'))
            return at == text.size() ? std::optional<QStringList>(list) : std::nullopt;
        if (c != QLatin1Char(','))
            return std::nullopt;
    }
}

// One quoted string with nothing after it, as gsettings prints a string key.
std::optional<QString> GnomeKeyBinding::parseString(const QString& input) {
    if (input.size() > maxOutputBytes)
        return std::nullopt;
    const QString text = input.trimmed();
    qsizetype at = 0;
    QString value;
    if (!readString(text, at, value) || at != text.size())
        return std::nullopt;
    return value;
}

QString GnomeKeyBinding::formatString(const QString& value) {
    QString out = QStringLiteral("'");
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

QString GnomeKeyBinding::formatStringArray(const QStringList& values) {
    // gsettings reads the type from the key, so an empty list needs none.
    QStringList items;
    for (const QString& v : values)
        items << formatString(v);
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

// With our path listed exactly once, the list is returned as it is. Otherwise every copy is
// dropped and one is appended at the end, so [a, ours, b, ours] becomes [a, b, ours].
QStringList GnomeKeyBinding::withOurEntry(const QStringList& list) {
    // Listed once already, it keeps its place.
    if (list.count(entryPath) == 1)
        return list;
    return withoutOurEntry(list) << entryPath;
}

QStringList GnomeKeyBinding::withoutOurEntry(const QStringList& list) {
    QStringList out;
    for (const QString& entry : list)
        if (entry != entryPath)
            out << entry;
    return out;
}

// Each line of list-recursively reads "schema key value", and the value starts after the second
// space. The result holds "schema key" for each key whose value, an array or a single string, has
// a matching accelerator; lines with fewer than two spaces are skipped.
QStringList GnomeKeyBinding::keysHolding(const QString& listing, const QString& accelerator) {
    QStringList where;
    const QStringList lines = listing.left(maxOutputBytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype schemaEnd = line.indexOf(QLatin1Char(' '));
        const qsizetype keyEnd = schemaEnd < 0 ? -1 : line.indexOf(QLatin1Char(' '), schemaEnd + 1);
        if (keyEnd < 0)
            continue;
        const QString value = line.mid(keyEnd + 1);
        QStringList accelerators;
        if (const auto list = parseStringArray(value))
            accelerators = *list;
        else if (const auto one = parseString(value))
            accelerators << *one;
        for (const QString& a : std::as_const(accelerators))
            if (sameAccelerator(a, accelerator)) {
                where << line.left(keyEnd);
                break;
            }
    }
    return where;
}

// Only one step runs at a time, held in process. tool, when set, is used in place of the gsettings
// found on PATH.
void GnomeKeyBinding::run(const QStringList& arguments, Next next, Next orElse) {
    QString program = tool;
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty()) {
        fail(QStringLiteral("gsettings is missing (Debian package libglib2.0-bin)"));
        return;
    }
    stepName = arguments.value(0);
    onOutput = std::move(next);
    onError = std::move(orElse);
    process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, [this] {
        // Output is capped while it arrives, so an endless printer is failed before it fills
        // memory.
        if (process && process->bytesAvailable() > maxOutputBytes)
            fail(QStringLiteral("gsettings %1 printed more than GNOME's settings hold").arg(stepName));
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start is handled here; every other ending arrives through finished.
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("gsettings could not be started: %1").arg(process ? process->errorString() : QString()));
    });
    connect(process, &QProcess::finished, this, &GnomeKeyBinding::stepEnded);
    deadline.start(stepMs);
    process->start();
}

// Clearing process first makes a late timeout or signal find no step to act on.
void GnomeKeyBinding::stepEnded() {
    if (!process)
        return;
    deadline.stop();
    QProcess* done = std::exchange(process, nullptr);
    done->disconnect(this);
    done->deleteLater();
    const QString output = QString::fromUtf8(done->read(maxOutputBytes));
    const bool ok = done->exitStatus() == QProcess::NormalExit && done->exitCode() == 0;
    // The continuations are taken out before being called, because each one usually calls run at
    // once, and run stores the next step's continuations in these same fields.
    const Next next = std::exchange(onOutput, {});
    const Next orElse = std::exchange(onError, {});
    if (ok) {
        next(output);
        return;
    }
    QString why = QString::fromUtf8(done->readAllStandardError().left(400)).simplified();
    if (why.isEmpty())
        why = QStringLiteral("exit code %1").arg(done->exitCode());
    // orElse lets a step treat a failed gsettings call as an answer rather than an error, as
    // readBindings does for missing schemas.
    if (orElse) {
        orElse(why);
        return;
    }
    fail(QStringLiteral("gsettings %1: %2").arg(stepName, why));
}

void GnomeKeyBinding::fail(const QString& why) {
    deadline.stop();
    // The killed child is deleted once it has ended, or at once if it never ran. Clearing the
    // continuations and busy lets the next call start afresh.
    if (QProcess* p = std::exchange(process, nullptr)) {
        p->disconnect(this);
        p->kill();
        // Reaped by QProcess once it ends; deleted then.
        connect(p, &QProcess::finished, p, &QObject::deleteLater);
        if (p->state() == QProcess::NotRunning)
            p->deleteLater();
    }
    onOutput = {};
    onError = {};
    busy = false;
    emit failed(why);
}

void GnomeKeyBinding::finish() { busy = false; }

void GnomeKeyBinding::readList(const std::function<void(const QStringList& list)>& next) {
    // A list that cannot be parsed stops the whole chain, so nothing is ever built from a misread
    // list.
    run({QStringLiteral("get"), listSchema, listKey}, [this, next](const QString& output) {
        const auto list = parseStringArray(output);
        if (!list) {
            // Never written back over: the user's shortcuts are in there.
            fail(QStringLiteral("GNOME's list of custom shortcuts is not one gsettings should print: %1")
                     .arg(output.left(200).simplified()));
            return;
        }
        next(*list);
    });
}

void GnomeKeyBinding::lookUp() {
    // When busy, failed is emitted without calling fail, which would kill the running step and
    // clear busy under it.
    if (std::exchange(busy, true)) {
        emit failed(QStringLiteral("busy with GNOME's shortcuts already"));
        return;
    }
    readList([this](const QStringList& list) {
        if (!list.contains(entryPath)) {
            finish();
            emit found(false, {});
            return;
        }
        run({QStringLiteral("get"), ourEntry(), QStringLiteral("binding")}, [this](const QString& output) {
            finish();
            // A binding that cannot be parsed is reported as empty, and the name shown is cut to
            // 200 characters.
            emit found(true, parseString(output).value_or(QString()).left(200));
        });
    });
}

// Runs one list-recursively step per schema in turn and collects the output, one listing per
// schema separated by newlines. With five schemas that is five steps before next gets the whole
// text.
void GnomeKeyBinding::readBindings(int schema, QString listing, const std::function<void(const QString&)>& next) {
    if (schema >= bindingSchemas.size()) {
        next(listing);
        return;
    }
    const auto onward = [this, schema, next](const QString& more) { readBindings(schema + 1, more, next); };
    // A schema this GNOME does not have binds nothing.
    run({QStringLiteral("list-recursively"), bindingSchemas.at(schema)},
        [listing, onward](const QString& output) { onward(listing + output + QLatin1Char('\n')); },
        [listing, onward](const QString&) { onward(listing); });
}

void GnomeKeyBinding::add(const QStringList& accelerators, const QString& command, const QString& name) {
    if (std::exchange(busy, true)) {
        emit failed(QStringLiteral("busy with GNOME's shortcuts already"));
        return;
    }
    QStringList modifiers;
    QString key;
    // Only the first choice is checked here; a later choice that cannot be parsed is never matched
    // by keysHolding, so it never looks free.
    if (accelerators.isEmpty() || !splitAccelerator(accelerators.constFirst(), modifiers, key)) {
        fail(QStringLiteral("the key has no name GNOME knows"));
        return;
    }
    readBindings(0, {}, [this, accelerators, command, name](const QString& listing) {
        QString accelerator;
        for (const QString& a : accelerators)
            if (keysHolding(listing, a).isEmpty()) {
                accelerator = a;
                break;
            }
        // When every choice is held, taken names the holders of the first, the one the user asked
        // for.
        if (accelerator.isEmpty()) {
            finish();
            emit taken(accelerators.constFirst(), keysHolding(listing, accelerators.constFirst()));
            return;
        }
        write(accelerator, command, name);
    });
}

void GnomeKeyBinding::write(const QString& accelerator, const QString& command, const QString& name) {
    // The list is read again here rather than reused, so the paths written back are as current as
    // possible. Any failed set ends the chain through fail, since no step has an orElse.
    readList([this, accelerator, command, name](const QStringList& list) {
        // The entry is complete before GNOME finds it listed.
        run({QStringLiteral("set"), ourEntry(), QStringLiteral("name"), formatString(name)}, [=, this](const QString&) {
            run({QStringLiteral("set"), ourEntry(), QStringLiteral("command"), formatString(command)},
                [=, this](const QString&) {
                    run({QStringLiteral("set"), ourEntry(), QStringLiteral("binding"), formatString(accelerator)},
                        [=, this](const QString&) {
                            const QStringList wanted = withOurEntry(list);
                            const auto done = [this, accelerator](const QString&) {
                                finish();
                                emit found(true, accelerator);
                            };
                            // With our path already listed, the list key is not written at all.
                            if (wanted == list) {
                                done({});
                                return;
                            }
                            run({QStringLiteral("set"), listSchema, listKey, formatStringArray(wanted)}, done);
                        });
                });
        });
    });
}

void GnomeKeyBinding::remove() {
    if (std::exchange(busy, true)) {
        emit failed(QStringLiteral("busy with GNOME's shortcuts already"));
        return;
    }
    // Our path leaves the list before the entry's keys are reset, the reverse of write, so GNOME
    // never lists an entry that has been half taken apart.
    readList([this](const QStringList& list) {
        const auto forget = [this](const QString&) {
            run({QStringLiteral("reset-recursively"), ourEntry()}, [this](const QString&) {
                finish();
                emit found(false, {});
            });
        };
        const QStringList wanted = withoutOurEntry(list);
        if (wanted == list) {
            forget({});
            return;
        }
        run({QStringLiteral("set"), listSchema, listKey, formatStringArray(wanted)}, forget);
    });
}
