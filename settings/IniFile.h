#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A small INI store that rewrites a file without disturbing what it does not
// own: every line is kept as it was read (comments, unknown keys and
// sections, blank lines, their order, a UTF-8 byte-order mark), and only the
// lines of entries written through it change. Names match without regard to
// case, blanks around names and values are ignored, and a value in a matching
// pair of double or single quotes is read without them.
class IniFile {
public:
    // Reads a file whole. A missing file gives an empty store and true;
    // false when the file exists but cannot be read (the store is then left
    // as it was).
    bool load(const QString& path);
    void parse(const QByteArray& bytes);
    void clear();

    // The whole file as it would be written: CR LF line ends, the byte-order
    // mark first when the file read had one.
    QByteArray bytes() const;
    // Writes bytes() to path atomically: a temporary file in the same folder
    // renamed over the old one, so a failure leaves the old file whole.
    bool save(const QString& path) const;

    // The value of an entry; nullopt when the section or the key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;

    // A missing entry gives fallback; one present but empty gives "".
    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    // A missing or empty entry gives fallback; otherwise true when the text
    // starts with "1".
    bool readBool(const QString& section, const QString& key, bool fallback) const;
    // A missing, empty or non-decimal entry, or one outside 32 bits, gives
    // fallback.
    int32_t readInteger(const QString& section, const QString& key, int32_t fallback) const;

    // Replaces the value of an existing entry (its name keeps the spelling of
    // the file), else appends the entry at the end of its section, else
    // appends the section at the end of the file.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeBool(const QString& section, const QString& key, bool value);
    void writeInteger(const QString& section, const QString& key, int32_t value);

private:
    struct SectionSpan {
        int header = -1;  // line of the "[name]" header
        int end = -1;     // one past the section's last line
    };
    std::optional<SectionSpan> findSection(const QString& section) const;
    int findEntry(const SectionSpan& span, const QString& key) const;

    bool bom = false;
    std::vector<QByteArray> lines;  // without line ends
};

// Writes bytes to path through a temporary file in the same folder renamed
// over the old one: on any failure the old file stays as it was.
bool saveFileAtomically(const QString& path, const QByteArray& bytes);
