#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/IniFile.h"

namespace {

TIniFile Parsed(const QByteArray& Bytes) {
    TIniFile ini;
    ini.Parse(Bytes);
    return ini;
}

// Reading rules on one value, written in a [S] section under key "k".
struct TReadCase {
    const char* Line;  // the whole entry line
    const char* String;  // ReadString with default "def"
    bool BoolDefTrue;    // ReadBool with default true
    bool BoolDefFalse;   // ReadBool with default false
    int32_t Integer;     // ReadInteger with default 77
};

class IniReadTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(IniReadTest, FollowsTheReadingRules) {
    const TReadCase& c = GetParam();
    const TIniFile ini = Parsed(QByteArray("[S]\r\n") + c.Line + "\r\n");
    const QString def = QStringLiteral("def");
    EXPECT_EQ(ini.ReadString("S", "k", def), QString::fromUtf8(c.String)) << c.Line;
    EXPECT_EQ(ini.ReadBool("S", "k", true), c.BoolDefTrue) << c.Line;
    EXPECT_EQ(ini.ReadBool("S", "k", false), c.BoolDefFalse) << c.Line;
    EXPECT_EQ(ini.ReadInteger("S", "k", 77), c.Integer) << c.Line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniReadTest,
    ::testing::Values(
        TReadCase{"k=1", "1", true, true, 1}, TReadCase{"k=0", "0", false, false, 0},
        TReadCase{"k=yes", "yes", false, false, 77}, TReadCase{"k=1abc", "1abc", true, true, 77},
        TReadCase{"k=", "", true, false, 77},  // present but empty
        TReadCase{"  K  =  42  ", "42", false, false, 42}, TReadCase{"k=-5", "-5", false, false, -5},
        TReadCase{"k=abc", "abc", false, false, 77}, TReadCase{"k=12x", "12x", true, true, 77},
        TReadCase{"k=0x10", "0x10", false, false, 77}, TReadCase{"k=4294967296", "4294967296", false, false, 77},
        TReadCase{"k=2147483647", "2147483647", false, false, 2147483647},
        TReadCase{"k=\"a b\"", "a b", false, false, 77}, TReadCase{"k=' 1 '", " 1 ", false, false, 77},
        TReadCase{"k=\"1\"", "1", true, true, 1}, TReadCase{"k=\"\"", "", true, false, 77},
        TReadCase{"k=\"", "\"", false, false, 77},     // one quote is no pair
        TReadCase{"k=\"a'", "\"a'", false, false, 77},  // mismatched pair stays
        TReadCase{"k=a=b", "a=b", false, false, 77},
        TReadCase{";k=1", "def", true, false, 77},  // a comment, not an entry
        TReadCase{"  ;k=1", "def", true, false, 77}, TReadCase{"other=1", "def", true, false, 77}));

TEST(IniFile, SectionsAndKeysMatchWithoutRegardToCase) {
    const TIniFile ini = Parsed("[hOOk]\nmod=3\n[ Tools ]\nVOLUME=7\n");
    EXPECT_EQ(ini.ReadInteger("Hook", "MOD", 1), 3);
    EXPECT_EQ(ini.ReadInteger("tools", "volume", 2), 7);
    // A key belongs to its own section only.
    EXPECT_EQ(ini.ReadInteger("Hook", "volume", 2), 2);
    EXPECT_FALSE(ini.Value("Missing", "MOD").has_value());
}

TEST(IniFile, FirstOfRepeatedSectionsAndKeysCounts) {
    const TIniFile ini = Parsed("[S]\nk=1\nk=2\n[S]\nk=3\nj=4\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    EXPECT_EQ(ini.ReadInteger("S", "j", 0), 0);
}

TEST(IniFile, WritingIntoEmptyStoreLaysOutSectionsWithBlankLinesBetween) {
    TIniFile ini;
    ini.WriteBool("A", "x", true);
    ini.WriteInteger("A", "y", -3);
    ini.WriteString("B", "z", "text");
    EXPECT_EQ(ini.Bytes(), QByteArray("[A]\r\nx=1\r\ny=-3\r\n\r\n[B]\r\nz=text\r\n"));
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
    TIniFile ini = Parsed(original);
    ini.WriteInteger("Hook", "key", 80);      // existing: replaced in place, spelling kept
    ini.WriteInteger("Hook", "MOD", 2);       // missing: after the section's last line
    ini.WriteInteger("Tools", "volume", 4);   // missing, last section of the file
    ini.WriteString("Result", "autohide", "0");  // missing section: at the end
    EXPECT_EQ(ini.Bytes(), QByteArray("\xEF\xBB\xBF; top comment\r\n"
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
    const QByteArray original = "[S]\r\nname=caf\xE9\r\nk=1\r\n";
    TIniFile ini = Parsed(original);
    ini.WriteInteger("S", "k", 2);
    EXPECT_EQ(ini.Bytes(), QByteArray("[S]\r\nname=caf\xE9\r\nk=2\r\n"));
}


class IniValueRoundTripTest : public ::testing::TestWithParam<QString> {};

// Values that reading would trim or unquote are written so that they come
// back as they were.
TEST_P(IniValueRoundTripTest, ReadsBackWhatWasWritten) {
    TIniFile ini;
    ini.WriteString("S", "k", GetParam());
    const TIniFile back = Parsed(ini.Bytes());
    EXPECT_EQ(back.ReadString("S", "k", "def"), GetParam()) << ini.Bytes().constData();
}

INSTANTIATE_TEST_SUITE_P(Table, IniValueRoundTripTest,
                         ::testing::Values(QString(), QStringLiteral("/home/u/Pictures"), QStringLiteral(" lead"),
                                           QStringLiteral("trail "), QStringLiteral("\"quoted\""),
                                           QStringLiteral("'q'"), QStringLiteral("\""), QStringLiteral("a=b;c"),
                                           QStringLiteral("/tmp/\u00E9t\u00E9")));

TEST(IniFile, LineBreaksInValueCannotPlantEntries) {
    TIniFile ini;
    ini.WriteString("Pictures", "images_dir", "/tmp/x\n[Hook]\r\nPRNTSCR=0");
    const TIniFile back = Parsed(ini.Bytes());
    EXPECT_FALSE(back.Value("Hook", "PRNTSCR").has_value());
    EXPECT_EQ(back.ReadString("Pictures", "images_dir", ""), QStringLiteral("/tmp/x[Hook]PRNTSCR=0"));
}

TEST(IniFile, LoadAndSaveFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.ini");
    TIniFile ini;
    ini.WriteString("S", "old", "stale");
    ASSERT_TRUE(ini.Load(path));  // missing file: empty, no error
    EXPECT_EQ(ini.Bytes(), QByteArray());
    EXPECT_FALSE(QFile::exists(path));

    ini.WriteInteger("S", "k", 5);
    ASSERT_TRUE(ini.Save(path));
    TIniFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.ReadInteger("S", "k", 0), 5);
    // Only the file itself is left behind in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
}

}  // namespace
