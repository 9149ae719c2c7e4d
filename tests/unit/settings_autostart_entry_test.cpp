// Which autostart entries are this program's own, and which program paths
// an entry can start at all.
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "settings/AutostartEntry.h"

namespace {

// The running program's path that every row is judged against; rows count as own when the first
// Exec program ends in the same file name, "clipvane", wherever its folder.
const QString exe = QStringLiteral("/home/u/apps/clipvane");

// One table row; its name also becomes the test's suffix, so each must be unique and usable as an
// identifier.
struct OwnCase {
    const char* name;
    QByteArray entry;
    bool own;
    // Empty when no Exec is read from the first [Desktop Entry] group, as in the last three rows,
    // even where the entry still counts as own.
    QString program;  // what the first Exec runs
};

class OwnEntryTest : public ::testing::TestWithParam<OwnCase> {};

TEST_P(OwnEntryTest, TellsOwnEntriesFromOthers) {
    const OwnCase& c = GetParam();
    // Both checks read the same bytes, so a row pins the verdict and the program it rests on, e.g.
    // "env" makes the wrapped row not own.
    EXPECT_EQ(isOwnAutostartEntry(c.entry, exe), c.own);
    EXPECT_EQ(autostartEntryProgram(c.entry), c.program);
}

// The last argument turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    table, OwnEntryTest,
    ::testing::Values(
        OwnCase{"AsWritten", autostartEntry(exe), true, exe},
        OwnCase{"UnquotedWithArguments", "[Desktop Entry]\nExec=/home/u/apps/clipvane --x\n", true, exe},
        OwnCase{"MovedProgram", "[Desktop Entry]\nExec=\"/old place/clipvane\"\n", true, "/old place/clipvane"},
        OwnCase{"OnThePath", "[Desktop Entry]\nExec = clipvane\n", true, "clipvane"},
        OwnCase{"EscapesUndone", "[Desktop Entry]\nExec=\"/a\\\\\\\\b\\\\\"c/clipvane\"\n", true,
                "/a\\b\"c/clipvane"},
        // "\s" is a blank by the time the command line is split.
        OwnCase{"SpaceEscapeSplits", "[Desktop Entry]\nExec=/my\\sapps/clipvane\n", false, "/my"},
        OwnCase{"QuotedSpaceEscape", "[Desktop Entry]\nExec=\"/my\\sapps/clipvane\"\n", true,
                "/my apps/clipvane"},
        OwnCase{"PercentsRead", "[Desktop Entry]\nExec=\"/100%%/clipvane\" %U\n", true, "/100%/clipvane"},
        OwnCase{"NoExecStartsNothing", "[Desktop Entry]\nName=Clipvane\n[Other]\nExec=/usr/bin/x\n", true, ""},
        OwnCase{"AnotherProgram", "[Desktop Entry]\nExec=/usr/bin/clipvane-helper\n", false,
                "/usr/bin/clipvane-helper"},
        OwnCase{"WrappedByAnotherProgram", "[Desktop Entry]\nExec=env A=1 /home/u/apps/clipvane\n", false, "env"},
        OwnCase{"NameInAFolderOnly", "[Desktop Entry]\nExec=/clipvane/other\n", false, "/clipvane/other"},
        OwnCase{"OnlyTheFirstGroupCounts", "[Desktop Entry]\nExec=/usr/bin/x\n[Desktop Entry]\nExec=clipvane\n",
                false, "/usr/bin/x"},
        OwnCase{"NoEntryGroup", "Exec=clipvane\n", false, ""},
        OwnCase{"NotText", QByteArray("\x00\xFF[Desktop Entry\n", 17), false, ""}),
    [](const ::testing::TestParamInfo<OwnCase>& info) { return std::string(info.param.name); });

// A program renamed along with its entry is still the program.
TEST(OwnEntry, FollowsTheExecutablesOwnName) {
    const QByteArray entry = "[Desktop Entry]\nExec=/old/clipvane-2\n";
    // The match follows the executable's own file name: "clipvane-2" matches "clipvane-2" in
    // another folder but not "clipvane".
    EXPECT_TRUE(isOwnAutostartEntry(entry, "/new/clipvane-2"));
    EXPECT_FALSE(isOwnAutostartEntry(entry, "/new/clipvane"));
}

TEST(AutostartCanStart, RefusesPercentsAndBytesThatAreNotUtf8) {
    // Spaces, quotes, backticks, dollars, backslashes and "é" all fit, while any "%", a path
    // decoded from a non-UTF-8 byte, or a lone surrogate does not.
    const struct {
        QString path;
        bool fits;
    } cases[] = {
        {"/usr/bin/clipvane", true},
        {"/opt/my apps/clipvane", true},
        {"/a\"b`c$d\\e/clipvane", true},
        {QStringLiteral("/caf\u00E9/clipvane"), true},
        {"/100%/clipvane", false},
        {"/opt/clip%vane", false},
        {QFile::decodeName("/bad\xFF/clipvane"), false},
        {QString(QChar(0xD800)) + "/clipvane", false},
    };
    // Each failing row reports its path, so one bad row does not hide the others.
    for (const auto& c : cases)
        EXPECT_EQ(autostartCanStart(c.path), c.fits) << c.path.toStdString();
}

}  // namespace
