// What the store does with whatever stands at the autostart entry's path:
// the path is outside input, since anyone with the user's rights (a dotfiles
// manager, a careless script, an attacker who got a file written) may have
// put something there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "settings/SettingsStore.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/file_bytes.h"

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// What stands at a path, told without following it: its type, inode, link
// target, and the bytes of the regular file it is or points at. Two equal
// descriptions mean nothing there was written, replaced or removed.
std::string describe(const QString& path) {
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0)
        return "nothing";
    std::string text = "inode " + std::to_string(st.st_ino);
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(encoded(path).constData(), target, sizeof target);
        text += " link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        if (::stat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return text;
    } else if (!S_ISREG(st.st_mode)) {
        return text + " type " + std::to_string(st.st_mode & S_IFMT);
    }
    const QByteArray bytes = readAll(path);
    return text + " file of " + std::to_string(bytes.size()) + " bytes: " + bytes.left(200).toHex().toStdString();
}

bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Bytes that are no desktop entry, the same on every run.
QByteArray randomBytes(int size) {
    std::mt19937 generator(15);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// This program's own entry for a program that has moved, padded with
// comments to size bytes: an entry the store would rewrite if it read it.
QByteArray ownEntryOfSize(qsizetype size) {
    QByteArray entry = "[Desktop Entry]\nType=Application\nExec=/old/place/clipvane\n";
    while (entry.size() < size)
        entry += QByteArray(qMin<qsizetype>(79, size - entry.size() - 1), '#') + '\n';
    entry.truncate(size);
    return entry;
}

// Lets a program that opens a FIFO for reading carry on: whoever opens it
// is handed a few bytes and an end of file, so that code which blocks on
// it shows up as a failed case instead of a hung run. Code that leaves the
// FIFO alone never gives it a reader, and it never writes. Anything but a
// FIFO at the path is left alone.
class FifoUnblocker {
public:
    explicit FifoUnblocker(const QString& path) : name(encoded(path)) {
        thread = std::thread([this] {
            while (!stop) {
                struct stat st {};
                const int fd = ::lstat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode)
                                   ? ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
                                   : -1;
                if (fd >= 0) {
                    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
                        (void)!::write(fd, "junk\n", 5);
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoUnblocker() {
        stop = true;
        thread.join();
    }

private:
    QByteArray name;
    std::atomic<bool> stop{false};
    std::thread thread;
};

class HostileAutostartTest : public ::testing::Test {
public:  // the case table's makers reach the folder's paths
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("bin"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("config/autostart"));
        iniPath = dir.filePath("clipvane.ini");
        autostartPath = dir.filePath("config/autostart/Clipvane.desktop");
        exePath = dir.filePath("bin/clipvane");
        notesPath = dir.filePath("notes.txt");
        ASSERT_TRUE(writeAll(notesPath, notes));
    }

    SettingsStore& store() {
        if (!storePtr) {
            storePtr = std::make_unique<SettingsStore>(iniPath, autostartPath, exePath);
            QObject::connect(storePtr.get(), &SettingsStore::errorOccurred, [this](const QString& m) { errors << m; });
        }
        return *storePtr;
    }

    // Saves with the startup box as given, the rest as loaded.
    bool saveWithStartupBox(bool on) {
        Settings edited = store().settings();
        edited.startup = on;
        return store().saveSettings(edited);
    }

    bool linkEntryTo(const QString& target) {
        return ::symlink(encoded(target).constData(), encoded(autostartPath).constData()) == 0;
    }

    // The log lines that name the entry.
    QStringList linesAboutTheEntry() const { return LogCapture::lines().filter(autostartPath); }

    QTemporaryDir dir;
    QString iniPath, autostartPath, exePath, notesPath;
    const QByteArray notes = "Things to remember\nmilk\n";
    std::unique_ptr<SettingsStore> storePtr;
    QStringList errors;
    LogCapture log;
};

// Something at the entry's path that is not this program's entry, made by
// Make in the case's folder.
struct HostileCase {
    const char* name;
    std::function<void(HostileAutostartTest&)> make;
};

const HostileCase hostileCases[] = {
    {"LinkToTheUsersNotes", [](HostileAutostartTest& t) { ASSERT_TRUE(t.linkEntryTo(t.notesPath)); }},
    {"LinkToDevZero", [](HostileAutostartTest& t) { ASSERT_TRUE(t.linkEntryTo("/dev/zero")); }},
    {"LinkToNothing", [](HostileAutostartTest& t) { ASSERT_TRUE(t.linkEntryTo(t.dir.filePath("gone.desktop"))); }},
    {"LinkToAnotherProgramsEntry",
     [](HostileAutostartTest& t) {
         const QString other = t.dir.filePath("other.desktop");
         ASSERT_TRUE(writeAll(other, "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n"));
         ASSERT_TRUE(t.linkEntryTo(other));
     }},
    {"Fifo", [](HostileAutostartTest& t) { ASSERT_EQ(::mkfifo(encoded(t.autostartPath).constData(), 0600), 0); }},
    {"Folder", [](HostileAutostartTest& t) { ASSERT_TRUE(QDir().mkpath(t.autostartPath)); }},
    {"OwnEntryBeyondTheSizeCap",
     [](HostileAutostartTest& t) {
         ASSERT_TRUE(writeAll(t.autostartPath, ownEntryOfSize(AutostartEntry::maxSize + 1)));
     }},
    {"RandomBytes", [](HostileAutostartTest& t) { ASSERT_TRUE(writeAll(t.autostartPath, randomBytes(4096))); }},
    {"EntryOfAnotherProgram",
     [](HostileAutostartTest& t) {
         ASSERT_TRUE(writeAll(t.autostartPath, "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/other\" %U\n"));
     }},
};

class HostileEntryTest : public HostileAutostartTest, public ::testing::WithParamInterface<HostileCase> {};

// At start: there is something, so the box reads on, but nothing is written
// and the log tells why, once however many loads follow.
TEST_P(HostileEntryTest, LoadLeavesItAloneAndSaysSoOnce) {
    GetParam().make(*this);
    const FifoUnblocker unblocker(autostartPath);
    const std::string before = describe(autostartPath);

    store().loadSettings();
    EXPECT_TRUE(store().settings().startup);
    store().loadSettings();

    EXPECT_EQ(describe(autostartPath), before);
    EXPECT_EQ(readAll(notesPath), notes);
    EXPECT_EQ(linesAboutTheEntry().size(), 1) << LogCapture::lines().join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty());
}

// The box ticked: the save stops with the usual message rather than write
// over what is there or through a link.
TEST_P(HostileEntryTest, TickedBoxDoesNotWriteOverIt) {
    GetParam().make(*this);
    const FifoUnblocker unblocker(autostartPath);
    const std::string before = describe(autostartPath);

    EXPECT_FALSE(saveWithStartupBox(true));
    EXPECT_EQ(errors, QStringList{"Failed to set data for value \"Clipvane\""});
    EXPECT_EQ(describe(autostartPath), before);
    EXPECT_EQ(readAll(notesPath), notes);
    EXPECT_FALSE(QFileInfo::exists(iniPath)) << "the save goes no further";
    EXPECT_FALSE(linesAboutTheEntry().isEmpty()) << "the log says why";
}

INSTANTIATE_TEST_SUITE_P(table, HostileEntryTest, ::testing::ValuesIn(hostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The box unticked: a file or a link is deleted as the entry always was (a
// link itself, never what it points at); a FIFO or a folder is refused.
TEST_F(HostileAutostartTest, UntickedBoxDeletesFilesAndLinksOnly) {
    const struct {
        const char* name;
        bool deleted;
    } expected[] = {
        {"LinkToTheUsersNotes", true}, {"LinkToDevZero", true}, {"LinkToNothing", true},
        {"LinkToAnotherProgramsEntry", true}, {"Fifo", false}, {"Folder", false},
        {"OwnEntryBeyondTheSizeCap", true}, {"RandomBytes", true}, {"EntryOfAnotherProgram", true},
    };
    ASSERT_EQ(std::size(expected), std::size(hostileCases));
    for (size_t i = 0; i < std::size(hostileCases); ++i) {
        const HostileCase& c = hostileCases[i];
        ASSERT_STREQ(expected[i].name, c.name);
        SCOPED_TRACE(c.name);
        storePtr.reset();
        errors.clear();
        c.make(*this);
        const FifoUnblocker unblocker(autostartPath);
        const QString otherEntry = dir.filePath("other.desktop");
        const std::string otherBefore = describe(otherEntry);
        const std::string before = describe(autostartPath);

        if (expected[i].deleted) {
            EXPECT_TRUE(saveWithStartupBox(false));
            EXPECT_EQ(describe(autostartPath), "nothing");
            EXPECT_TRUE(errors.isEmpty());
        } else {
            EXPECT_FALSE(saveWithStartupBox(false));
            EXPECT_EQ(describe(autostartPath), before);
            EXPECT_EQ(errors, QStringList{"Failed to delete value \"Clipvane\""});
        }
        EXPECT_EQ(readAll(notesPath), notes);
        EXPECT_EQ(describe(otherEntry), otherBefore);
        QDir(autostartPath).removeRecursively();
        ::unlink(encoded(autostartPath).constData());
        ::unlink(encoded(otherEntry).constData());
    }
}

// A link to this program's own entry (kept with the user's dotfiles, say):
// the entry is pointed here by replacing the link with a file of its own,
// and the file it pointed at stays as it was.
TEST_F(HostileAutostartTest, LinkToTheOwnEntryOfAMovedProgramIsReplacedNotWrittenThrough) {
    const QString kept = dir.filePath("dotfiles/Clipvane.desktop");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("dotfiles")));
    const QByteArray old = "[Desktop Entry]\nType=Application\nExec=/old/place/clipvane\nX-Mine=1\n";
    ASSERT_TRUE(writeAll(kept, old));
    ASSERT_TRUE(linkEntryTo(kept));

    store().loadSettings();
    EXPECT_TRUE(store().settings().startup);
    EXPECT_EQ(readAll(kept), old);
    EXPECT_TRUE(isRegularFile(autostartPath));
    EXPECT_EQ(readAll(autostartPath),
              "[Desktop Entry]\nType=Application\nExec=\"" + exePath.toUtf8() + "\"\nX-Mine=1\n");
    EXPECT_EQ(linesAboutTheEntry().size(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HostileAutostartTest, LinkToTheOwnEntryThatIsRightStaysALink) {
    const QString kept = dir.filePath("Clipvane.desktop");
    const QByteArray entry = autostartEntry(exePath);
    ASSERT_TRUE(writeAll(kept, entry));
    ASSERT_TRUE(linkEntryTo(kept));
    const std::string before = describe(autostartPath);

    store().loadSettings();
    EXPECT_TRUE(store().settings().startup);
    EXPECT_TRUE(saveWithStartupBox(true));
    EXPECT_EQ(describe(autostartPath), before);
    EXPECT_TRUE(linesAboutTheEntry().isEmpty());

    // Switched off by the desktop through the link: still off, still a link.
    const QByteArray off = entry + "Hidden=true\n";
    ASSERT_TRUE(writeAll(kept, off));
    EXPECT_TRUE(saveWithStartupBox(false));
    EXPECT_TRUE(isLink(autostartPath));
    EXPECT_EQ(readAll(kept), off);
    EXPECT_FALSE(store().settings().startup);

    // Switched on again from the dialog: the link gives way to a file.
    EXPECT_TRUE(saveWithStartupBox(true));
    EXPECT_EQ(readAll(kept), off);
    EXPECT_TRUE(isRegularFile(autostartPath));
    EXPECT_EQ(readAll(autostartPath), entry + "Hidden=false\n");
    EXPECT_TRUE(errors.isEmpty());
}

// The cap is on the file's size, not on what it holds: this program's own
// entry just within it is followed, one byte more is left alone.
TEST_F(HostileAutostartTest, SizeCapIsExact) {
    for (const qsizetype size : {AutostartEntry::maxSize, AutostartEntry::maxSize + 1}) {
        SCOPED_TRACE(size);
        storePtr.reset();
        const QByteArray entry = ownEntryOfSize(size);
        ASSERT_TRUE(writeAll(autostartPath, entry));
        store().loadSettings();
        EXPECT_TRUE(store().settings().startup);
        const bool followed = readAll(autostartPath).contains("Exec=\"" + exePath.toUtf8() + "\"\n");
        EXPECT_EQ(followed, size <= AutostartEntry::maxSize);
        EXPECT_EQ(readAll(autostartPath).size() == size, !followed);
    }
}

// --- executables that no autostart entry can start ------------------------

struct UnfitPathCase {
    const char* name;
    QByteArray folder;  // as the file system holds it
};

class UnfitExecutableTest : public HostileAutostartTest, public ::testing::WithParamInterface<UnfitPathCase> {
protected:
    void SetUp() override {
        HostileAutostartTest::SetUp();
        // As Qt reads the program's path: bytes that are not UTF-8 arrive as
        // U+FFFD.
        exePath = QFile::decodeName(encoded(dir.path()) + "/" + GetParam().folder + "/clipvane");
        // A pictures folder of its own, so that no load looks for a default
        // one outside the case's folder.
        ASSERT_TRUE(writeAll(iniPath, ini));
    }
    QString message() const {
        return "Clipvane cannot start at log-on from this folder: its path (" + exePath +
               ") contains characters a desktop entry cannot hold. Move the program to another folder.";
    }
    const QByteArray ini = "[Pictures]\r\nimages_dir=/srv/shots\r\n";
};

// The launchers look the program up by its Exec argument before "%%" is
// read as "%", and cannot find a path that is not UTF-8: an entry written
// for such a path would start nothing, so the user is told instead.
TEST_P(UnfitExecutableTest, TickedBoxTellsTheUserAndWritesNothing) {
    store().loadSettings();
    EXPECT_FALSE(saveWithStartupBox(true));
    EXPECT_EQ(errors, QStringList{message()});
    EXPECT_FALSE(QFileInfo::exists(autostartPath));
    EXPECT_EQ(readAll(iniPath), ini) << "the save goes no further";

    // Unticked, the box saves as ever.
    errors.clear();
    EXPECT_TRUE(saveWithStartupBox(false));
    EXPECT_TRUE(errors.isEmpty());
}

// An entry from before the move keeps what it says rather than point at a
// path no launcher can start.
TEST_P(UnfitExecutableTest, LoadLeavesTheOwnEntryPointingWhereItDid) {
    const QByteArray entry = "[Desktop Entry]\nExec=/old/place/clipvane\n";
    ASSERT_TRUE(writeAll(autostartPath, entry));
    store().loadSettings();
    store().loadSettings();
    EXPECT_TRUE(store().settings().startup);
    EXPECT_EQ(readAll(autostartPath), entry);
    EXPECT_EQ(linesAboutTheEntry().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(table, UnfitExecutableTest,
                         ::testing::Values(UnfitPathCase{"Percent", "100%"}, UnfitPathCase{"PercentCode", "a%U"},
                                           UnfitPathCase{"NotUtf8", "bad\xFF"},
                                           UnfitPathCase{"Latin1", "caf\xE9"}),
                         [](const ::testing::TestParamInfo<UnfitPathCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
