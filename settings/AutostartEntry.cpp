#include "settings/AutostartEntry.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The texts of this file, in the user's language.
class Texts {
    Q_DECLARE_TR_FUNCTIONS(AutostartEntry)
};

// One argument of an Exec line: double quotes, with the characters that keep
// a meaning inside them escaped by a backslash.
QString quoteExecArgument(const QString& arg) {
    QString quoted;
    quoted.reserve(arg.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// A Desktop Entry string value: backslashes doubled, control characters as
// escapes, and "%" doubled since Exec reads "%x" as a field code.
QString escapeExecValue(const QString& exec) {
    QString out;
    out.reserve(exec.size() * 2);
    for (const QChar c : exec) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '%': out += QLatin1String("%%"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray execValue(const QString& exePath) { return escapeExecValue(quoteExecArgument(exePath)).toUtf8(); }

// One line of a Desktop Entry file as the launchers read it: group headers
// and key=value pairs, blanks around keys and values ignored, "#" comments.
struct EntryLine {
    QByteArray text;  // without its line end
    QByteArray end;   // "\r" kept apart so that a CR LF file stays CR LF
    bool header = false;
    QByteArray group;
    QByteArray key;
    QByteArray value;
};

std::vector<EntryLine> splitEntry(const QByteArray& bytes) {
    std::vector<EntryLine> lines;
    for (const QByteArray& raw : bytes.split('\n')) {
        EntryLine line;
        line.text = raw;
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.end = "\r";
        }
        const QByteArray trimmed = line.text.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            line.header = true;
            line.group = trimmed.mid(1, trimmed.size() - 2);
        } else if (!trimmed.startsWith('#')) {
            const qsizetype eq = line.text.indexOf('=');
            if (eq > 0) {
                line.key = line.text.left(eq).trimmed();
                line.value = line.text.mid(eq + 1).trimmed();
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

QByteArray joinEntry(const std::vector<EntryLine>& lines) {
    QByteArray out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i].text + lines[i].end;
    }
    return out;
}

// Booleans as the desktops' key-file readers take them.
bool isTrue(const QByteArray& value) { return value == "true" || value == "1"; }
bool isFalse(const QByteArray& value) { return value == "false" || value == "0"; }

const QByteArray desktopEntryGroup = "Desktop Entry";
const QByteArray hiddenKey = "Hidden";
const QByteArray gnomeEnabledKey = "X-GNOME-Autostart-enabled";
const QString programName = QStringLiteral("clipvane");

// The first [Desktop Entry] group's first Exec value; null when the group
// has none, and a missing group gives a null group flag.
struct EntryExec {
    bool hasGroup = false;
    QByteArray value;  // null: no Exec
};

EntryExec findExec(const QByteArray& entry) {
    EntryExec found;
    bool inGroup = false;
    for (const EntryLine& line : splitEntry(entry)) {
        if (line.header) {
            // Only the first group of the name counts, as for the rewrite.
            if (found.hasGroup)
                return found;
            inGroup = line.group == desktopEntryGroup;
            found.hasGroup = inGroup;
            continue;
        }
        if (inGroup && line.key == "Exec") {
            found.value = line.value.isNull() ? QByteArray("") : line.value;
            return found;
        }
    }
    return found;
}

QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// What stands at a path when it is neither a regular file nor a link.
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Why entry's bytes, found at the path or through a link to linkTarget, are
// not this program's entry; empty when they are.
QString foreignReason(const QByteArray& entry, const QString& exePath, const QString& linkTarget) {
    if (isOwnAutostartEntry(entry, exePath))
        return QString();
    const QString what = findExec(entry).hasGroup
                             ? QStringLiteral("an entry that starts another program (%1)")
                                   .arg(quoted(autostartEntryProgram(entry)))
                             : QStringLiteral("not a desktop entry");
    if (linkTarget.isEmpty())
        return QStringLiteral("it is ") + what;
    return QStringLiteral("it is a link to %1, %2").arg(quoted(linkTarget), what);
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

}  // namespace

QByteArray autostartEntry(const QString& exePath) {
    QByteArray out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=Clipvane\n";
    out += "Exec=" + execValue(exePath) + "\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

bool autostartEntryEnabled(const QByteArray& entry) {
    bool inGroup = false;
    for (const EntryLine& line : splitEntry(entry)) {
        if (line.header) {
            inGroup = line.group == desktopEntryGroup;
            continue;
        }
        if (!inGroup)
            continue;
        if (line.key == hiddenKey && isTrue(line.value))
            return false;
        if (line.key == gnomeEnabledKey && isFalse(line.value))
            return false;
    }
    return true;
}

QByteArray autostartEntryFor(const QByteArray& existing, const QString& exePath, bool enable) {
    std::vector<EntryLine> lines = splitEntry(existing);
    const QByteArray exec = execValue(exePath);
    int header = -1;
    int lastInGroup = -1;  // the group's last line that is not blank
    bool inGroup = false;
    bool hasExec = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        EntryLine& line = lines[i];
        if (line.header) {
            // A second group of the same name is an error the launchers
            // reject; only the first one counts.
            inGroup = header < 0 && line.group == desktopEntryGroup;
            if (inGroup)
                header = lastInGroup = i;
            continue;
        }
        if (!inGroup)
            continue;
        if (!line.text.trimmed().isEmpty())
            lastInGroup = i;
        // A line whose value already says what is wanted keeps its spelling,
        // so an entry that needs nothing comes back byte for byte.
        if (line.key == "Exec" && !hasExec) {
            hasExec = true;
            if (line.value != exec)
                line.text = "Exec=" + exec;
        } else if (enable && line.key == hiddenKey && isTrue(line.value)) {
            line.text = hiddenKey + "=false";
        } else if (enable && line.key == gnomeEnabledKey && isFalse(line.value)) {
            line.text = gnomeEnabledKey + "=true";
        }
    }
    if (header < 0)
        return autostartEntry(exePath);
    if (!hasExec) {
        EntryLine line;
        line.text = "Exec=" + exec;
        line.end = lines[header].end;
        lines.insert(lines.begin() + lastInGroup + 1, std::move(line));
    }
    return joinEntry(lines);
}

QString autostartEntryProgram(const QByteArray& entry) {
    const QString value = QString::fromUtf8(findExec(entry).value);
    // The string escapes first: "\\" in the file is one backslash of the
    // command line.
    QString exec;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            exec += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's': exec += QLatin1Char(' '); break;
        case 'n': exec += QLatin1Char('\n'); break;
        case 't': exec += QLatin1Char('\t'); break;
        case 'r': exec += QLatin1Char('\r'); break;
        case '\\': exec += QLatin1Char('\\'); break;
        default: exec += c; exec += value[i];
        }
    }
    // Then the first argument of the command line, its quoting undone.
    qsizetype i = 0;
    while (i < exec.size() && (exec[i] == QLatin1Char(' ') || exec[i] == QLatin1Char('\t')))
        ++i;
    QString program;
    if (i < exec.size() && exec[i] == QLatin1Char('"')) {
        for (++i; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
            if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            program += exec[i];
        }
    } else {
        for (; i < exec.size() && exec[i] != QLatin1Char(' ') && exec[i] != QLatin1Char('\t'); ++i)
            program += exec[i];
    }
    return program.replace(QLatin1String("%%"), QLatin1String("%"));
}

bool isOwnAutostartEntry(const QByteArray& entry, const QString& exePath) {
    const EntryExec exec = findExec(entry);
    if (!exec.hasGroup)
        return false;
    // A group with no Exec starts nothing, so pointing it here takes
    // nothing from anyone.
    if (exec.value.trimmed().isEmpty())
        return true;
    const QString program = autostartEntryProgram(entry);
    if (program == exePath)
        return true;
    const QString name = fileNameOf(program);
    return name == programName || (!name.isEmpty() && name == fileNameOf(exePath));
}

bool autostartCanStart(const QString& exePath) {
    // The launchers look the program up before they read "%%" as "%" (GLib's
    // GDesktopAppInfo, systemd's autostart generator), so a program path
    // with "%" is refused however it is written.
    if (exePath.contains(QLatin1Char('%')) || !exePath.isValidUtf16())
        return false;
    // Bytes that are not UTF-8 reach us as U+FFFD, which then names no file;
    // a real U+FFFD in a name does.
    return !exePath.contains(QChar::ReplacementCharacter) || QFileInfo::exists(exePath);
}

struct AutostartEntry::Found {
    enum class Kind {
        nothing,     // no such path
        file,        // a regular file, read whole
        linkToFile,  // a link to a regular file, read whole
        other,       // anything else: never read, never written
    };
    Kind kind = Kind::nothing;
    QByteArray bytes;
    QString why;         // other: what stands there, for the log
    QString linkTarget;  // linkToFile and links among other
    mode_t mode = 0;     // file: its permission bits, for the rewrite
};

AutostartEntry::AutostartEntry(QString path, QString exePath)
    : entryPath(std::move(path)), exeFile(std::move(exePath)) {}

bool AutostartEntry::canStartExecutable() const { return autostartCanStart(exeFile); }

QString AutostartEntry::cannotStartMessage() const {
    return Texts::tr("Clipvane cannot start at log-on from this folder: its path (%1) contains characters a "
                     "desktop entry cannot hold. Move the program to another folder.")
        .arg(exeFile);
}

// Looks at the path without trusting it: no link is followed but to a
// regular file, nothing but a regular file is opened, and that without
// blocking and no further than the size cap.
AutostartEntry::Found AutostartEntry::inspect() const {
    Found found;
    const QByteArray name = QFile::encodeName(entryPath);
    const auto other = [&found](const QString& why) {
        found.kind = Found::Kind::other;
        found.why = why;
        return found;
    };
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return found;
        return other(QStringLiteral("it cannot be examined (%1)").arg(errnoText(error)));
    }
    const bool link = S_ISLNK(st.st_mode);
    // What stands there, and what happened to it, for the log: "it is a
    // FIFO", "it is a link to "x", a FIFO", "it cannot be read",
    // "it is a link to "x", which cannot be read".
    QString is = QStringLiteral("it is ");
    QString does = QStringLiteral("it ");
    if (link) {
        char target[4096];
        const ssize_t n = ::readlink(name.constData(), target, sizeof target);
        found.linkTarget = n > 0 ? QFile::decodeName(QByteArray(target, n)) : QStringLiteral("?");
        is = QStringLiteral("it is a link to %1, ").arg(quoted(found.linkTarget));
        does = is + QStringLiteral("which ");
        if (::stat(name.constData(), &st) != 0) {
            const int error = errno;
            return other(does + QStringLiteral("cannot be reached (%1)").arg(errnoText(error)));
        }
        if (!S_ISREG(st.st_mode))
            return other(is + kindOf(st.st_mode));
    } else if (!S_ISREG(st.st_mode)) {
        return other(is + kindOf(st.st_mode));
    }
    const QString tooLarge = is + QStringLiteral("larger than %1 KiB").arg(maxSize / 1024);
    if (st.st_size > maxSize)
        return other(tooLarge);

    // O_NONBLOCK: should the path turn into a FIFO after the look above, the
    // open still returns at once, and the check below turns it away.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int error = errno;
        return other(does + QStringLiteral("cannot be read (%1)").arg(errnoText(error)));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
        ::close(fd);
        return other(does + QStringLiteral("changed while it was read"));
    }
    QByteArray bytes(maxSize + 1, Qt::Uninitialized);
    qsizetype size = 0;
    int readError = 0;
    while (size < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + size, static_cast<size_t>(bytes.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        size += n;
    }
    ::close(fd);
    if (readError != 0)
        return other(does + QStringLiteral("cannot be read (%1)").arg(errnoText(readError)));
    if (size > maxSize)
        return other(tooLarge);  // it grew since the look
    bytes.truncate(size);
    found.kind = link ? Found::Kind::linkToFile : Found::Kind::file;
    found.bytes = bytes;
    found.mode = opened.st_mode & 07777;
    return found;
}

// Writes a whole new file and renames it over the path: a failure leaves
// what was there, and a link is replaced itself, never written through.
bool AutostartEntry::replaceWith(const Found& found, const QByteArray& bytes) const {
    const QString folder = QFileInfo(entryPath).absolutePath();
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(folder + QStringLiteral("/.Clipvane.desktop-") +
                                      QString::number(QRandomGenerator::global()->generate64(), 36));
        // 0666 less the umask, as for any new file of the user's.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool written = writeAll(fd, bytes);
    if (written && found.kind == Found::Kind::file)
        written = ::fchmod(fd, found.mode) == 0;
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), QFile::encodeName(entryPath).constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

void AutostartEntry::warnOnce(const QString& line) {
    if (warned.contains(line))
        return;
    warned.insert(line);
    qWarning("%s", qUtf8Printable(line));
}

bool AutostartEntry::followExecutable() {
    const Found found = inspect();
    // One arg() call for both: a path holding "%2" must stay as it is.
    const auto leftAlone = [this](const QString& why) {
        return QStringLiteral("Autostart entry %1 left alone: %2.").arg(quoted(entryPath), why);
    };
    switch (found.kind) {
    case Found::Kind::nothing:
        return false;
    case Found::Kind::other:
        // Something is there, which is all "on" means.
        warnOnce(leftAlone(found.why));
        return true;
    case Found::Kind::file:
    case Found::Kind::linkToFile:
        break;
    }
    if (!autostartEntryEnabled(found.bytes))
        return false;
    if (const QString why = foreignReason(found.bytes, exeFile, found.linkTarget); !why.isEmpty()) {
        warnOnce(leftAlone(why));
        return true;
    }
    const QByteArray wanted = autostartEntryFor(found.bytes, exeFile, false);
    if (wanted == found.bytes)
        return true;
    if (!canStartExecutable()) {
        warnOnce(leftAlone(QStringLiteral("this program's path (%1) contains characters a desktop entry cannot hold")
                               .arg(quoted(exeFile))));
        return true;
    }
    // A failure changes nothing about the entry's existence.
    if (replaceWith(found, wanted) && found.kind == Found::Kind::linkToFile)
        warnOnce(QStringLiteral("Autostart entry %1 was a link to %2; it is now a file of its own that starts %3.")
                     .arg(quoted(entryPath), quoted(found.linkTarget), quoted(exeFile)));
    return true;
}

bool AutostartEntry::enable() {
    if (!canStartExecutable())
        return false;
    if (!QDir().mkpath(QFileInfo(entryPath).absolutePath()))
        return false;
    const Found found = inspect();
    const auto notWritten = [this](const QString& why) {
        return QStringLiteral("Autostart entry %1 not written: %2.").arg(quoted(entryPath), why);
    };
    switch (found.kind) {
    case Found::Kind::nothing:
        return replaceWith(found, autostartEntry(exeFile));
    case Found::Kind::other:
        warnOnce(notWritten(found.why));
        return false;
    case Found::Kind::file:
    case Found::Kind::linkToFile:
        break;
    }
    if (const QString why = foreignReason(found.bytes, exeFile, found.linkTarget); !why.isEmpty()) {
        warnOnce(notWritten(why));
        return false;
    }
    const QByteArray wanted = autostartEntryFor(found.bytes, exeFile, true);
    return wanted == found.bytes || replaceWith(found, wanted);
}

bool AutostartEntry::disable() {
    const Found found = inspect();
    switch (found.kind) {
    case Found::Kind::nothing:
        return true;
    case Found::Kind::file:
    case Found::Kind::linkToFile:
        // Switched off by the desktop's start-up manager, the entry already
        // means "off"; deleting it would take it out of that manager's list.
        if (!autostartEntryEnabled(found.bytes))
            return true;
        break;
    case Found::Kind::other:
        break;
    }
    const QByteArray name = QFile::encodeName(entryPath);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        warnOnce(QStringLiteral("Autostart entry %1 not deleted: it is %2.").arg(quoted(entryPath), kindOf(st.st_mode)));
        return false;
    }
    // unlink takes a link itself away, never what it points at.
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}
