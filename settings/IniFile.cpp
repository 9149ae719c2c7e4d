#include "settings/IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");

enum class LineKind { Blank, Comment, section, Entry, Other };

struct Line {
    LineKind kind = LineKind::Other;
    QString name;   // section name or key, trimmed
    QString value;  // entry value, trimmed, still quoted
};

Line classify(const QByteArray& raw) {
    Line line;
    const QString text = QString::fromUtf8(raw).trimmed();
    if (text.isEmpty()) {
        line.kind = LineKind::Blank;
    } else if (text.startsWith(QLatin1Char(';'))) {
        line.kind = LineKind::Comment;
    } else if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
        line.kind = LineKind::section;
        line.name = text.mid(1, text.size() - 2).trimmed();
    } else if (const qsizetype eq = text.indexOf(QLatin1Char('=')); eq >= 0) {
        line.kind = LineKind::Entry;
        line.name = text.left(eq).trimmed();
        line.value = text.mid(eq + 1).trimmed();
    }
    return line;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isQuoted(const QString& text) {
    return text.size() >= 2 && text.front() == text.back() &&
           (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\''));
}

// Reading trims blanks and strips one pair of quotes, so a value that would
// lose either is written inside double quotes and reads back as it was.
// Line breaks cannot be held by a line-based file at all: writing them would
// split the entry and plant the rest as lines of their own, so they are left
// out.
QString valueForWriting(QString value) {
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    if (value != value.trimmed() || isQuoted(value))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QByteArray entryLine(const QString& key, const QString& value) {
    return (key + QLatin1Char('=') + valueForWriting(value)).toUtf8();
}

}  // namespace

bool IniFile::load(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parse(file.readAll());
    return true;
}

void IniFile::parse(const QByteArray& bytes) {
    clear();
    QByteArray text = bytes;
    if (text.startsWith(utf8Bom)) {
        bom = true;
        text.remove(0, utf8Bom.size());
    }
    if (text.isEmpty())
        return;
    for (QByteArray& line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line);
    }
    // The line end of the last line leaves an empty piece behind it.
    if (text.endsWith('\n'))
        lines.pop_back();
}

void IniFile::clear() {
    bom = false;
    lines.clear();
}

QByteArray IniFile::bytes() const {
    QByteArray out;
    if (bom)
        out += utf8Bom;
    for (const QByteArray& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

bool saveFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The buffered bytes reach the disk only at the flush, and commit() would
    // rename a short temporary file over the old one when the failure shows
    // only there (a full disk), so the flush is checked here.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool IniFile::save(const QString& path) const {
    return saveFileAtomically(path, bytes());
}

std::optional<IniFile::SectionSpan> IniFile::findSection(const QString& section) const {
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        const Line line = classify(lines[i]);
        if (line.kind != LineKind::section || !sameName(line.name, section))
            continue;
        SectionSpan span{i, count};
        for (int j = i + 1; j < count; ++j)
            if (classify(lines[j]).kind == LineKind::section) {
                span.end = j;
                break;
            }
        return span;
    }
    return std::nullopt;
}

int IniFile::findEntry(const SectionSpan& span, const QString& key) const {
    for (int i = span.header + 1; i < span.end; ++i) {
        const Line line = classify(lines[i]);
        if (line.kind == LineKind::Entry && sameName(line.name, key))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const auto span = findSection(section);
    if (!span)
        return std::nullopt;
    const int index = findEntry(*span, key);
    if (index < 0)
        return std::nullopt;
    QString value = classify(lines[index]).value;
    if (isQuoted(value))
        value = value.mid(1, value.size() - 2);
    return value;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const {
    return value(section, key).value_or(fallback);
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const {
    const QString text = readString(section, key, QString());
    if (text.isEmpty())
        return fallback;
    return text.front() == QLatin1Char('1');
}

int32_t IniFile::readInteger(const QString& section, const QString& key, int32_t fallback) const {
    // Decimal digits with an optional sign and nothing else: Qt would also
    // let blanks inside quotes pass.
    const QString text = readString(section, key, QString());
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (text.size() == digitsFrom)
        return fallback;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return fallback;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    auto span = findSection(section);
    if (!span) {
        if (!lines.empty() && classify(lines.back()).kind != LineKind::Blank)
            lines.emplace_back();
        lines.push_back((QLatin1Char('[') + section + QLatin1Char(']')).toUtf8());
        lines.push_back(entryLine(key, value));
        return;
    }
    if (const int index = findEntry(*span, key); index >= 0) {
        lines[index] = entryLine(classify(lines[index]).name, value);
        return;
    }
    // After the section's last non-blank line, so that the blank line that
    // parts it from the next section stays between them.
    int at = span->end;
    while (at > span->header + 1 && classify(lines[at - 1]).kind == LineKind::Blank)
        --at;
    lines.insert(lines.begin() + at, entryLine(key, value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeInteger(const QString& section, const QString& key, int32_t value) {
    writeString(section, key, QString::number(value));
}
