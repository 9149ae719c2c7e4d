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
class TIniFile {
public:
    // Reads a file whole. A missing file gives an empty store and true;
    // false when the file exists but cannot be read (the store is then left
    // as it was).
    bool Load(const QString& Path);
    void Parse(const QByteArray& Bytes);
    void Clear();

    // The whole file as it would be written: CR LF line ends, the byte-order
    // mark first when the file read had one.
    QByteArray Bytes() const;
    // Writes Bytes() to Path atomically: a temporary file in the same folder
    // renamed over the old one, so a failure leaves the old file whole.
    bool Save(const QString& Path) const;

    // The value of an entry; nullopt when the section or the key is missing.
    std::optional<QString> Value(const QString& Section, const QString& Key) const;

    // A missing entry gives Default; one present but empty gives "".
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    // A missing or empty entry gives Default; otherwise true when the text
    // starts with "1".
    bool ReadBool(const QString& Section, const QString& Key, bool Default) const;
    // A missing, empty or non-decimal entry, or one outside 32 bits, gives
    // Default.
    int32_t ReadInteger(const QString& Section, const QString& Key, int32_t Default) const;

    // Replaces the value of an existing entry (its name keeps the spelling of
    // the file), else appends the entry at the end of its section, else
    // appends the section at the end of the file.
    void WriteString(const QString& Section, const QString& Key, const QString& Value);
    void WriteBool(const QString& Section, const QString& Key, bool Value);
    void WriteInteger(const QString& Section, const QString& Key, int32_t Value);

private:
    struct TSectionSpan {
        int Header = -1;  // line of the "[name]" header
        int End = -1;     // one past the section's last line
    };
    std::optional<TSectionSpan> FindSection(const QString& Section) const;
    int FindEntry(const TSectionSpan& Span, const QString& Key) const;

    bool Bom = false;
    std::vector<QByteArray> Lines;  // without line ends
};

// Writes Bytes to Path through a temporary file in the same folder renamed
// over the old one: on any failure the old file stays as it was.
bool SaveFileAtomically(const QString& Path, const QByteArray& Bytes);
