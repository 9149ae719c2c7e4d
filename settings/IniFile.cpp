#include "settings/IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

enum class TLineKind { Blank, Comment, Section, Entry, Other };

struct TLine {
    TLineKind Kind = TLineKind::Other;
    QString Name;   // section name or key, trimmed
    QString Value;  // entry value, trimmed, still quoted
};

TLine Classify(const QByteArray& Raw) {
    TLine line;
    const QString text = QString::fromUtf8(Raw).trimmed();
    if (text.isEmpty()) {
        line.Kind = TLineKind::Blank;
    } else if (text.startsWith(QLatin1Char(';'))) {
        line.Kind = TLineKind::Comment;
    } else if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
        line.Kind = TLineKind::Section;
        line.Name = text.mid(1, text.size() - 2).trimmed();
    } else if (const qsizetype eq = text.indexOf(QLatin1Char('=')); eq >= 0) {
        line.Kind = TLineKind::Entry;
        line.Name = text.left(eq).trimmed();
        line.Value = text.mid(eq + 1).trimmed();
    }
    return line;
}

bool SameName(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool IsQuoted(const QString& Text) {
    return Text.size() >= 2 && Text.front() == Text.back() &&
           (Text.front() == QLatin1Char('"') || Text.front() == QLatin1Char('\''));
}

// Reading trims blanks and strips one pair of quotes, so a value that would
// lose either is written inside double quotes and reads back as it was.
// Line breaks cannot be held by a line-based file at all: writing them would
// split the entry and plant the rest as lines of their own, so they are left
// out.
QString ValueForWriting(QString Value) {
    Value.remove(QLatin1Char('\r'));
    Value.remove(QLatin1Char('\n'));
    if (Value != Value.trimmed() || IsQuoted(Value))
        return QLatin1Char('"') + Value + QLatin1Char('"');
    return Value;
}

QByteArray EntryLine(const QString& Key, const QString& Value) {
    return (Key + QLatin1Char('=') + ValueForWriting(Value)).toUtf8();
}

}  // namespace

bool TIniFile::Load(const QString& Path) {
    QFile file(Path);
    if (!file.exists()) {
        Clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Parse(file.readAll());
    return true;
}

void TIniFile::Parse(const QByteArray& Bytes) {
    Clear();
    QByteArray text = Bytes;
    if (text.startsWith(Utf8Bom)) {
        Bom = true;
        text.remove(0, Utf8Bom.size());
    }
    if (text.isEmpty())
        return;
    for (QByteArray& line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        Lines.push_back(line);
    }
    // The line end of the last line leaves an empty piece behind it.
    if (text.endsWith('\n'))
        Lines.pop_back();
}

void TIniFile::Clear() {
    Bom = false;
    Lines.clear();
}

QByteArray TIniFile::Bytes() const {
    QByteArray out;
    if (Bom)
        out += Utf8Bom;
    for (const QByteArray& line : Lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

bool SaveFileAtomically(const QString& Path, const QByteArray& Bytes) {
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The buffered bytes reach the disk only at the flush, and commit() would
    // rename a short temporary file over the old one when the failure shows
    // only there (a full disk), so the flush is checked here.
    if (file.write(Bytes) != Bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool TIniFile::Save(const QString& Path) const {
    return SaveFileAtomically(Path, Bytes());
}

std::optional<TIniFile::TSectionSpan> TIniFile::FindSection(const QString& Section) const {
    const int count = static_cast<int>(Lines.size());
    for (int i = 0; i < count; ++i) {
        const TLine line = Classify(Lines[i]);
        if (line.Kind != TLineKind::Section || !SameName(line.Name, Section))
            continue;
        TSectionSpan span{i, count};
        for (int j = i + 1; j < count; ++j)
            if (Classify(Lines[j]).Kind == TLineKind::Section) {
                span.End = j;
                break;
            }
        return span;
    }
    return std::nullopt;
}

int TIniFile::FindEntry(const TSectionSpan& Span, const QString& Key) const {
    for (int i = Span.Header + 1; i < Span.End; ++i) {
        const TLine line = Classify(Lines[i]);
        if (line.Kind == TLineKind::Entry && SameName(line.Name, Key))
            return i;
    }
    return -1;
}

std::optional<QString> TIniFile::Value(const QString& Section, const QString& Key) const {
    const auto span = FindSection(Section);
    if (!span)
        return std::nullopt;
    const int index = FindEntry(*span, Key);
    if (index < 0)
        return std::nullopt;
    QString value = Classify(Lines[index]).Value;
    if (IsQuoted(value))
        value = value.mid(1, value.size() - 2);
    return value;
}

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
    return Value(Section, Key).value_or(Default);
}

bool TIniFile::ReadBool(const QString& Section, const QString& Key, bool Default) const {
    const QString text = ReadString(Section, Key, QString());
    if (text.isEmpty())
        return Default;
    return text.front() == QLatin1Char('1');
}

int32_t TIniFile::ReadInteger(const QString& Section, const QString& Key, int32_t Default) const {
    // Decimal digits with an optional sign and nothing else: Qt would also
    // let blanks inside quotes pass.
    const QString text = ReadString(Section, Key, QString());
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (text.size() == digitsFrom)
        return Default;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return Default;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : Default;
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
    auto span = FindSection(Section);
    if (!span) {
        if (!Lines.empty() && Classify(Lines.back()).Kind != TLineKind::Blank)
            Lines.emplace_back();
        Lines.push_back((QLatin1Char('[') + Section + QLatin1Char(']')).toUtf8());
        Lines.push_back(EntryLine(Key, Value));
        return;
    }
    if (const int index = FindEntry(*span, Key); index >= 0) {
        Lines[index] = EntryLine(Classify(Lines[index]).Name, Value);
        return;
    }
    // After the section's last non-blank line, so that the blank line that
    // parts it from the next section stays between them.
    int at = span->End;
    while (at > span->Header + 1 && Classify(Lines[at - 1]).Kind == TLineKind::Blank)
        --at;
    Lines.insert(Lines.begin() + at, EntryLine(Key, Value));
}

void TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
    WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int32_t Value) {
    WriteString(Section, Key, QString::number(Value));
}
