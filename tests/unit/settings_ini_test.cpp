/*
 * Checks IniFile's parsing, reading, writing and file round trips, mostly on bytes in memory
 * through a helper that parses a buffer into a fresh object. A table of single entry lines fixes
 * how readString, readBool and readInteger trim, unquote and fall back to their defaults. Other
 * cases fix case-insensitive matching, first-wins for repeats, the layout of new sections,
 * byte-for-byte keeping of lines a write does not touch and the escaping that lets written values
 * read back unchanged.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/IniFile.h"

namespace {

// Returns the parsed object by value, so each case works on its own copy.
IniFile parsed(const QByteArray& bytes) {
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

// Reading rules on one value, written in a [S] section under key "k".
struct ReadCase {
    const char* line;  // the whole entry line
    const char* string;  // readString with default "def"
    bool boolDefTrue;    // readBool with default true
    bool boolDefFalse;   // readBool with default false
    int32_t integer;     // readInteger with default 77
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, FollowsTheReadingRules) {
    const ReadCase& c = GetParam();
    // The entry is the only line of section S, so every value comes from c.line.
    const IniFile ini = parsed(QByteArray("[S]\r\n") + c.line + "\r\n");
    const QString def = QStringLiteral("def");
    EXPECT_EQ(ini.readString("S", "k", def), QString::fromUtf8(c.string)) << c.line;
    EXPECT_EQ(ini.readBool("S", "k", true), c.boolDefTrue) << c.line;
    EXPECT_EQ(ini.readBool("S", "k", false), c.boolDefFalse) << c.line;
    EXPECT_EQ(ini.readInteger("S", "k", 77), c.integer) << c.line;
}

// In this table readBool gives true exactly where the unquoted value starts with 1, and the
// default only where it is empty or missing; readInteger takes only a whole signed decimal that
// fits in 32 bits, so 4294967296, 0x10 and 12x fall back to 77.
INSTANTIATE_TEST_SUITE_P(
    table, IniReadTest,
    ::testing::Values(
        ReadCase{"k=1", "1", true, true, 1}, ReadCase{"k=0", "0", false, false, 0},
        ReadCase{"k=yes", "yes", false, false, 77}, ReadCase{"k=1abc", "1abc", true, true, 77},
        ReadCase{"k=", "", true, false, 77},  // present but empty
        ReadCase{"  K  =  42  ", "42", false, false, 42}, ReadCase{"k=-5", "-5", false, false, -5},
        ReadCase{"k=abc", "abc", false, false, 77}, ReadCase{"k=12x", "12x", true, true, 77},
        ReadCase{"k=0x10", "0x10", false, false, 77}, ReadCase{"k=4294967296", "4294967296", false, false, 77},
        ReadCase{"k=2147483647", "2147483647", false, false, 2147483647},
        ReadCase{"k=\"a b\"", "a b", false, false, 77}, ReadCase{"k=' 1 '", " 1 ", false, false, 77},
        ReadCase{"k=\"1\"", "1", true, true, 1}, ReadCase{"k=\"\"", "", true, false, 77},
        ReadCase{"k=\"", "\"", false, false, 77},     // one quote is no pair
        ReadCase{"k=\"a'", "\"a'", false, false, 77},  // mismatched pair stays
        ReadCase{"k=a=b", "a=b", false, false, 77},
        ReadCase{";k=1", "def", true, false, 77},  // a comment, not an entry
        ReadCase{"  ;k=1", "def", true, false, 77}, ReadCase{"other=1", "def", true, false, 77}));

TEST(IniFile, SectionsAndKeysMatchWithoutRegardToCase) {
    // Spaces inside the brackets are trimmed, so "[ Tools ]" matches "tools".
    const IniFile ini = parsed("[hOOk]\nmod=3\n[ Tools ]\nVOLUME=7\n");
    EXPECT_EQ(ini.readInteger("Hook", "MOD", 1), 3);
    EXPECT_EQ(ini.readInteger("tools", "volume", 2), 7);
    // A key belongs to its own section only.
    EXPECT_EQ(ini.readInteger("Hook", "volume", 2), 2);
    EXPECT_FALSE(ini.value("Missing", "MOD").has_value());
}

TEST(IniFile, FirstOfRepeatedSectionsAndKeysCounts) {
    // The second k and everything in the repeated [S] section are ignored, so j reads its default
    // 0.
    const IniFile ini = parsed("[S]\nk=1\nk=2\n[S]\nk=3\nj=4\n");
    EXPECT_EQ(ini.readInteger("S", "k", 0), 1);
    EXPECT_EQ(ini.readInteger("S", "j", 0), 0);
}

TEST(IniFile, WritingIntoEmptyStoreLaysOutSectionsWithBlankLinesBetween) {
    IniFile ini;
    ini.writeBool("A", "x", true);
    ini.writeInteger("A", "y", -3);
    ini.writeString("B", "z", "text");
    // Lines end in CRLF, and one blank line separates a new section from the one before it.
    EXPECT_EQ(ini.bytes(), QByteArray("[A]\r\nx=1\r\ny=-3\r\n\r\n[B]\r\nz=text\r\n"));
}

TEST(IniFile, RewriteKeepsEverythingItDoesNotOwn) {
    const QByteArray original =
        "\xEF\xBB\xBF; top comment\n"
        "[Hook]\n"
        "  Key = 65 \n"
        "; inside\n"
        "unknown=keep me\n"
        "\n"
        "[Other]\n"
        "a=b\n"
        "[Tools]\n"
        "prev=3\n";
    IniFile ini = parsed(original);
    // "  Key = 65 " becomes "Key=80": the key keeps its spelling and the spaces go.
    ini.writeInteger("Hook", "key", 80);      // existing: replaced in place, spelling kept
    // MOD lands after the section's last entry line and before the blank line that ends it.
    ini.writeInteger("Hook", "MOD", 2);       // missing: after the section's last line
    ini.writeInteger("Tools", "volume", 4);   // missing, last section of the file
    ini.writeString("Result", "autohide", "0");  // missing section: at the end
    // Every line of the output ends in CRLF, including lines that were left untouched.
    EXPECT_EQ(ini.bytes(), QByteArray("\xEF\xBB\xBF; top comment\r\n"
                                      "[Hook]\r\n"
                                      "Key=80\r\n"
                                      "; inside\r\n"
                                      "unknown=keep me\r\n"
                                      "MOD=2\r\n"
                                      "\r\n"
                                      "[Other]\r\n"
                                      "a=b\r\n"
                                      "[Tools]\r\n"
                                      "prev=3\r\n"
                                      "volume=4\r\n"
                                      "\r\n"
                                      "[Result]\r\n"
                                      "autohide=0\r\n"));
}

TEST(IniFile, BytesThatAreNotUtf8SurviveUntouchedLines) {
    // The \xE9 byte is not valid UTF-8, and its line must come back as the same bytes.
    const QByteArray original = "[S]\r\nname=caf\xE9\r\nk=1\r\n";
    IniFile ini = parsed(original);
    ini.writeInteger("S", "k", 2);
    EXPECT_EQ(ini.bytes(), QByteArray("[S]\r\nname=caf\xE9\r\nk=2\r\n"));
}


class IniValueRoundTripTest : public ::testing::TestWithParam<QString> {};

// Values that reading would trim or unquote are written so that they come
// back as they were.
TEST_P(IniValueRoundTripTest, ReadsBackWhatWasWritten) {
    IniFile ini;
    ini.writeString("S", "k", GetParam());
    const IniFile back = parsed(ini.bytes());
    EXPECT_EQ(back.readString("S", "k", "def"), GetParam()) << ini.bytes().constData();
}

INSTANTIATE_TEST_SUITE_P(table, IniValueRoundTripTest,
                         ::testing::Values(QString(), QStringLiteral("/home/u/Pictures"), QStringLiteral(" lead"),
                                           QStringLiteral("trail "), QStringLiteral("\"quoted\""),
                                           QStringLiteral("'q'"), QStringLiteral("\""), QStringLiteral("a=b;c"),
                                           QStringLiteral("/tmp/\u00E9t\u00E9")));

TEST(IniFile, LineBreaksInValueCannotPlantEntries) {
    IniFile ini;
    // The line breaks are dropped on writing, so the text stays inside the single images_dir
    // entry.
    ini.writeString("Pictures", "images_dir", "/tmp/x\n[Hook]\r\nPRNTSCR=0");
    const IniFile back = parsed(ini.bytes());
    EXPECT_FALSE(back.value("Hook", "PRNTSCR").has_value());
    EXPECT_EQ(back.readString("Pictures", "images_dir", ""), QStringLiteral("/tmp/x[Hook]PRNTSCR=0"));
}

TEST(IniFile, LoadAndSaveFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.ini");
    IniFile ini;
    ini.writeString("S", "old", "stale");
    // Loading a missing file succeeds, clears the earlier content and creates no file.
    ASSERT_TRUE(ini.load(path));  // missing file: empty, no error
    EXPECT_EQ(ini.bytes(), QByteArray());
    EXPECT_FALSE(QFile::exists(path));

    ini.writeInteger("S", "k", 5);
    ASSERT_TRUE(ini.save(path));
    IniFile back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.readInteger("S", "k", 0), 5);
    // Only the file itself is left behind in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
}

}  // namespace
