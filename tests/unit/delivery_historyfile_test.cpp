// The upload history kept across runs: what goes into the file and comes
// back, its limit, its mode, damaged and hostile files, and that with
// keeping off nothing touches the disk.
#include "delivery/DeliveryService.h"
#include "delivery/HistoryFile.h"
#include "delivery/UploadHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Fixed day and hour, with only the minute varying; the minute must stay in 0..59 for QTime to be
// valid, which is why callers pass n % 60.
QDateTime at(int minute) { return QDateTime(QDate(2024, 3, 5), QTime(10, minute, 0)); }

// The link carries the full n, so rows stay distinct even when their times repeat (n = 61 and n =
// 1 share a minute). The default empty hash gives a row without a delete code.
StoredUpload row(int n, const QString& hash = QString()) {
    return {at(n % 60), QStringLiteral("https://i.example/%1.png").arg(n), hash};
}

// Parent folders are made first, so paths in folders that do not exist yet work. A failed open
// ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Masks with 07777, so setuid, setgid and sticky bits also count and 0600 compares exactly.
// Returns -1 when stat fails, for example on a missing path.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Returns the bare names of set-aside copies of damaged files in the folder, not full paths.
QStringList setAsideFiles(const QString& folder) {
    return QDir(folder).entryList({"history.json.damaged-*"}, QDir::Files);
}

// One complete row with time, link and code. The damaged cases use it as the part that should
// still be read.
const QByteArray goodRow = R"({"time":"2024-03-05T10:00:00Z","link":"https://i.example/good.png","deletehash":"Good1"})";

}  // namespace

// The clipvane folder does not exist beforehand, so save has to create it, and the 0700 check
// applies to that new folder. Comparing whole lists shows the loaded rows gain nothing and lose
// nothing.
TEST(HistoryFile, RoundTripKeepsTimeLinkAndCodeAndNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("clipvane/history.json");
    const QList<StoredUpload> rows = {row(2, "Two"), row(1)};
    ASSERT_TRUE(HistoryFile::save(path, rows));
    const HistoryFile::Loaded loaded = HistoryFile::load(path);
    EXPECT_TRUE(loaded.problem.isEmpty()) << loaded.problem.toStdString();
    EXPECT_EQ(loaded.rows, rows);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);

    // A file made readable by others is the owner's alone again on the next write.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // After the permissions are widened by hand, saving again must bring the mode back to 0600.
    ASSERT_TRUE(HistoryFile::save(path, rows));
    EXPECT_EQ(modeOf(path), 0600);
}

// 1005 adds against a limit of 1000 drop the five oldest, n = 0..4. The file lists the newest
// first, so it starts with 1004 and ends with 5.
TEST(HistoryFile, AtMostAThousandRowsTheOldestDropped) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.json");
    UploadHistory model;
    // An empty string from keepIn means no problem. Here the file does not exist yet.
    ASSERT_TRUE(model.keepIn(path).isEmpty());
    for (int n = 0; n < 1005; ++n)
        model.add(at(n % 60), QStringLiteral("https://i.example/%1.png").arg(n), "c" + QString::number(n));
    const HistoryFile::Loaded loaded = HistoryFile::load(path);
    ASSERT_EQ(loaded.rows.size(), 1000);
    EXPECT_EQ(loaded.rows.first().link, "https://i.example/1004.png");
    EXPECT_EQ(loaded.rows.last().link, "https://i.example/5.png");
}

// The first model is destroyed at the end of its scope, before the second one reads the file. The
// second adds row 3 before keepIn, so the loaded rows follow it: 3, 2, 1, and then the model's
// trailing empty row, four in all.
TEST(HistoryFile, KeptRowsComeBackInTheNextRunWithTheirStates) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.json");
    UploadHistory::RowId deleted = 0;
    {
        UploadHistory first;
        first.keepIn(path);
        first.add(at(1), "https://i.example/1.png", "One");
        deleted = first.add(at(2), "https://i.example/2.png", "Two");
        first.markDeleted(deleted);
    }
    UploadHistory second;
    second.add(at(3), "https://i.example/3.png");
    EXPECT_TRUE(second.keepIn(path).isEmpty());
    ASSERT_EQ(second.rowCount(), 4);
    EXPECT_EQ(second.index(0, UploadHistory::LinkColumn).data().toString(), "https://i.example/3.png");
    EXPECT_EQ(second.index(1, UploadHistory::LinkColumn).data().toString(), "https://i.example/2.png");
    // The deleted row comes back with its link but without a code, so it can no longer be deleted.
    EXPECT_FALSE(second.canDelete(second.idAt(1))) << "the deleted row's code is gone from the file";
    EXPECT_EQ(second.deleteHashOf(second.idAt(2)), "One");
    EXPECT_EQ(second.index(2, UploadHistory::DateColumn).data().toString(), formatHistoryDate(at(1)));
    EXPECT_EQ(second.index(3, UploadHistory::LinkColumn).data().toString(), "") << "the empty row stays last";

    second.clear();
    EXPECT_TRUE(HistoryFile::load(path).rows.isEmpty()) << "Clear history empties the file";
}

// name becomes the test's suffix. content is written to the file byte for byte.
struct DamagedCase {
    const char* name;
    QByteArray content;
    int readable;  // rows kept
};

class DamagedFile : public testing::TestWithParam<DamagedCase> {};

// The problem text must name the set-aside copy, and that copy must match the damaged bytes.
// rowCount is readable + 1 because of the model's trailing empty row.
TEST_P(DamagedFile, IsSetAsideAndTheReadableRowsKept) {
    const DamagedCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("history.json");
    writeFile(path, c.content);
    UploadHistory model;
    const QString problem = model.keepIn(path);
    EXPECT_FALSE(problem.isEmpty());
    const QStringList aside = setAsideFiles(dir.path());
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(problem.contains(aside.first())) << problem.toStdString();
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.content) << "the damaged file is kept as it was";
    EXPECT_EQ(model.rowCount(), c.readable + 1);
    // What could be read is written back clean.
    const HistoryFile::Loaded again = HistoryFile::load(path);
    EXPECT_TRUE(again.problem.isEmpty());
    EXPECT_EQ(again.rows.size(), c.readable);
}

// Failures of the whole document give 0 rows. A bad row is dropped on its own, so goodRow survives
// and gives 1. In Huge, about 5 MiB of padding gets the whole file refused, even though its row is
// good.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    testing::Values(
        DamagedCase{"NotJson", "{\"rows\":[", 0},
        DamagedCase{"NotUtf8", "{\"rows\":[{\"time\":\"\xff\"}]}", 0},
        DamagedCase{"RowsNotAList", "{\"rows\":{\"a\":1}}", 0},
        DamagedCase{"TopLevelList", "[" + goodRow + "]", 0},
        DamagedCase{"RowOfWrongType", "{\"rows\":[" + goodRow + ",42,\"text\",null]}", 1},
        DamagedCase{"LinkNotAString", "{\"rows\":[" + goodRow + ",{\"time\":\"2024-03-05T10:00:00Z\",\"link\":7}]}", 1},
        DamagedCase{"BadTime", "{\"rows\":[" + goodRow + ",{\"time\":\"yesterday\",\"link\":\"https://a.b/c\"}]}", 1},
        DamagedCase{"OddLink", "{\"rows\":[" + goodRow +
                                   ",{\"time\":\"2024-03-05T10:00:00Z\",\"link\":\"javascript:alert(1)\"},"
                                   "{\"time\":\"2024-03-05T10:00:00Z\",\"link\":\"https://a.b/\\u202e\"}]}",
                    1},
        DamagedCase{"LongLink", "{\"rows\":[" + goodRow + ",{\"time\":\"2024-03-05T10:00:00Z\",\"link\":\"https://a.b/" +
                                    QByteArray(3000, 'x') + "\"}]}",
                    1},
        // The row stays, without the code that could leave its path.
        DamagedCase{"OddHash", "{\"rows\":[{\"time\":\"2024-03-05T10:00:00Z\",\"link\":\"https://a.b/c\","
                               "\"deletehash\":\"../../x\"}]}",
                    1},
        DamagedCase{"HashNotAString", "{\"rows\":[{\"time\":\"2024-03-05T10:00:00Z\",\"link\":\"https://a.b/c\","
                                      "\"deletehash\":[1]}]}",
                    1},
        DamagedCase{"DeeplyNested", "{\"rows\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}", 0},
        DamagedCase{"Huge", "{\"rows\":[" + goodRow + "],\"pad\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}", 0}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A code containing a slash is dropped, but the row itself still loads as row 0.
TEST(HistoryFile, OddHashIsNotKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.json");
    writeFile(path, R"({"rows":[{"time":"2024-03-05T10:00:00Z","link":"https://a.b/c","deletehash":"a/b"}]})");
    UploadHistory model;
    model.keepIn(path);
    EXPECT_FALSE(model.canDelete(model.idAt(0)));
}

// Keeping is off, so neither naming the path nor add and clear may create the data folder.
TEST(HistoryFile, KeepingOffTouchesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data/clipvane/history.json");
    DeliveryService delivery;
    delivery.setHistoryFile(path);
    Settings settings;  // keeping is off by default
    delivery.setSettings(settings);
    delivery.history().add(at(1), "https://i.example/1.png", "One");
    delivery.history().clear();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("data"))) << "nothing made, read or written";

    // A damaged file is not even looked at.
    writeFile(path, "not json");
    // With keeping still off, applying the settings again must not read the damaged file, so
    // nothing is set aside.
    delivery.setSettings(settings);
    EXPECT_TRUE(setAsideFiles(QFileInfo(path).absolutePath()).isEmpty());

    // Turned on, the rows go to the file and a damaged one is told of.
    QSignalSpy problems(&delivery, &DeliveryService::historyProblem);
    settings.keepHistory = true;
    delivery.setSettings(settings);
    // Turning keeping on reads the damaged file once, and exactly one historyProblem signal
    // follows.
    EXPECT_EQ(problems.count(), 1);
    delivery.history().add(at(2), "https://i.example/2.png", "Two");
    // Only row Two is in the file: row One was cleared while keeping was off, and the damaged file
    // gave nothing readable.
    EXPECT_EQ(HistoryFile::load(path).rows.size(), 1);
}

// An absolute XDG_DATA_HOME is used as given. A relative one counts the same as an unset one, and
// both fall back to ~/.local/share.
TEST(HistoryFile, DefaultPathFollowsXdgDataHome) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/somewhere/data");
    EXPECT_EQ(HistoryFile::defaultPath(), "/somewhere/data/clipvane/history.json");
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(HistoryFile::defaultPath(), QDir::homePath() + "/.local/share/clipvane/history.json");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(HistoryFile::defaultPath(), QDir::homePath() + "/.local/share/clipvane/history.json");
    // Puts back the value read at the start, so later tests see the environment as before.
    qputenv("XDG_DATA_HOME", saved);
}
