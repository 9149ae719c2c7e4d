// The settings file on arbitrary bytes: read, saved and read again it must
// say the same thing, saving the reread file must give the same bytes, and
// writing one of the program's own keys must change that key alone.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "settings/IniFile.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Name {
    QString section;
    QString key;
};

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool sameName(const Name& a, const Name& b) {
    return sameName(a.section, b.section) && sameName(a.key, b.key);
}

bool quoted(const QString& text) {
    return text.size() >= 2 && text.front() == text.back() &&
           (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\''));
}

// An INI reader of its own, reading the file as someone editing it by hand
// would: "[name]" opens a section, "key = value" is an entry, ";" starts a
// comment, names match without regard to case, blanks around names and
// values do not count, and a value in a matching pair of quotes is read
// without them. When a section comes twice the first one counts, and so
// does the first of two equal keys in it.
class Reference {
public:
    explicit Reference(QByteArray bytes) {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        for (QByteArray raw : bytes.split('\n')) {
            if (raw.endsWith('\r'))
                raw.chop(1);
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                sections.append({line.mid(1, line.size() - 2).trimmed(), {}});
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0 || sections.isEmpty())
                continue;  // entries above the first section belong to none
            QString value = line.mid(eq + 1).trimmed();
            if (quoted(value))
                value = value.mid(1, value.size() - 2);
            sections.back().entries.append({line.left(eq).trimmed(), value});
        }
    }

    QList<Name> names() const {
        QList<Name> all;
        for (const Section& section : sections)
            for (const Entry& entry : section.entries)
                all.append({section.name, entry.key});
        return all;
    }

    std::optional<QString> value(const Name& name) const {
        for (const Section& section : sections) {
            if (!sameName(section.name, name.section))
                continue;
            for (const Entry& entry : section.entries)
                if (sameName(entry.key, name.key))
                    return entry.value;
            return std::nullopt;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    QList<Section> sections;
};

// Keys the program itself writes; only these go through writeString here,
// since the store takes the names it is given as they are.
const Name ownKeys[] = {
    {QStringLiteral("Hook"), QStringLiteral("PRNTSCR")},
    {QStringLiteral("Pictures"), QStringLiteral("images_dir")},
    {QStringLiteral("Result"), QStringLiteral("autohide")},
    {QStringLiteral("Tools"), QStringLiteral("color_x")},
};

// On a memory file system where there is one: every save syncs the file to
// its disk, which on a real disk paces the run at a few dozen inputs a second.
QString scratchTemplate() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/clipvane-fuzz-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/clipvane-fuzz-XXXXXX");
}

const QString& scratchFile() {
    static QTemporaryDir dir(scratchTemplate());
    static const QString path = dir.filePath(QStringLiteral("clipvane.ini"));
    FUZZ_CHECK(dir.isValid());
    return path;
}

void checkSameValues(const IniFile& a, const IniFile& b, const QList<Name>& names) {
    for (const Name& name : names)
        FUZZ_CHECK(a.value(name.section, name.key) == b.value(name.section, name.key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Reference reference(bytes);
    QList<Name> names = reference.names();
    for (const Name& own : ownKeys)
        names.append(own);

    IniFile read;
    read.parse(bytes);
    for (const Name& name : names)
        FUZZ_CHECK(read.value(name.section, name.key) == reference.value(name));

    // Saved and read back through a real file, as the settings dialog does.
    const QString& path = scratchFile();
    FUZZ_CHECK(read.save(path));
    IniFile reread;
    FUZZ_CHECK(reread.load(path));
    checkSameValues(read, reread, names);
    FUZZ_CHECK(reread.bytes() == read.bytes());
    IniFile again;
    again.parse(reread.bytes());
    FUZZ_CHECK(again.bytes() == reread.bytes());

    // One own key written with a value made of the input: it reads back as
    // written (less line breaks, which a line cannot hold), from memory and
    // from the file, and every other entry keeps its value.
    const Name& target = ownKeys[size == 0 ? 0 : data[0] % std::size(ownKeys)];
    const QString value = QString::fromUtf8(bytes.mid(1, 96));
    QString expected = value;
    expected.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    IniFile written;
    written.parse(bytes);
    written.writeString(target.section, target.key, value);
    FUZZ_CHECK(written.value(target.section, target.key) == expected);
    for (const Name& name : names)
        if (!sameName(name, target))
            FUZZ_CHECK(written.value(name.section, name.key) == read.value(name.section, name.key));
    FUZZ_CHECK(written.save(path));
    IniFile writtenReread;
    FUZZ_CHECK(writtenReread.load(path));
    FUZZ_CHECK(writtenReread.value(target.section, target.key) == expected);
    return 0;
}
