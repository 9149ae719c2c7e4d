/*
 * Checks where Paths::fallbackImagesFolder puts pictures for a home folder left in each of several
 * states. SetUp makes a temporary home with a .config folder, points HOME and XDG_CONFIG_HOME at
 * it and clears XDG_PICTURES_DIR; each case then prepares the home, and the answer must equal the
 * case's path, with "~" made the home, and be an existing folder. TearDown gives write rights
 * back, so the temporary folder can be deleted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <unistd.h>

#include "platform/Paths.h"
#include "tests/unit/scoped_env.h"

namespace {

// Owner may list and enter the folder but not create or remove entries in it.
constexpr QFileDevice::Permissions readOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions openFolder = readOnlyFolder | QFileDevice::WriteOwner;

// A home folder as a case leaves it before asking, and where the pictures
// should then go ("~" stands for the home folder).
struct FallbackCase {
    const char* Name;
    // Returns false when the setup failed, which fails the case before any folder is asked for.
    std::function<bool(const QString& home)> prepare;
    const char* expected;
    bool needsBindingPermissions;  // a case about a folder this process may not write
};

class FallbackImagesFolderTest : public ::testing::TestWithParam<FallbackCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath("home");
        ASSERT_TRUE(QDir().mkpath(home + "/.config"));
        env = std::make_unique<ScopedEnv>(std::initializer_list<std::pair<const char*, ScopedEnv::Value>>{
            {"HOME", QFile::encodeName(home)},
            {"XDG_CONFIG_HOME", QFile::encodeName(home + "/.config")},
            {"XDG_PICTURES_DIR", std::nullopt}});
    }
    // Root writes into read-only folders: cases about them prove nothing.
    bool permissionsIgnored() {
        // The probe is made beside the home, not in it, so the state a case left in the home stays
        // as it was.
        const QString probe = dir.filePath("probe");
        QDir().mkdir(probe);
        QFile::setPermissions(probe, readOnlyFolder);
        return ::access(QFile::encodeName(probe).constData(), W_OK) == 0;
    }

    void TearDown() override {
        // Both are reopened whatever the case did; for a case without Pictures the second call
        // just fails.
        QFile::setPermissions(home, openFolder);
        QFile::setPermissions(home + "/Pictures", openFolder);
        env.reset();
    }

    QTemporaryDir dir;
    QString home;
    std::unique_ptr<ScopedEnv> env;
};

TEST_P(FallbackImagesFolderTest, GivesAFolderThatExists) {
    const FallbackCase& c = GetParam();
    ASSERT_TRUE(c.prepare(home));
    if (c.needsBindingPermissions && permissionsIgnored())
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    // For "~/Shots/Bilder" this gives the temporary folder's "home/Shots/Bilder".
    const QString expected = QString::fromUtf8(c.expected).replace(QLatin1Char('~'), home);
    const QString folder = Paths::fallbackImagesFolder();
    EXPECT_EQ(folder, expected);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

INSTANTIATE_TEST_SUITE_P(
    table, FallbackImagesFolderTest,
    ::testing::Values(
        FallbackCase{"PicturesMissingIsMade", [](const QString&) { return true; }, "~/Pictures", false},
        FallbackCase{"PicturesPresent", [](const QString& h) { return QDir(h).mkdir("Pictures"); }, "~/Pictures",
                      false},
        FallbackCase{"UserDirsFolderMissingIsMadeToo",
                      [](const QString& h) {
                          // The file under XDG_CONFIG_HOME names a folder two levels deep that
                          // does not exist yet, so the answer shows that it is made.
                          return writeFile(h + "/.config/user-dirs.dirs",
                                           "XDG_PICTURES_DIR=\"$HOME/Shots/Bilder\"\n");
                      },
                      "~/Shots/Bilder", false},
        // A file in the way binds root too.
        FallbackCase{"FileWherePicturesShouldBe", [](const QString& h) { return writeFile(h + "/Pictures", "x"); },
                      "~", false},
        FallbackCase{"ReadOnlyHome", [](const QString& h) { return QFile::setPermissions(h, readOnlyFolder); }, "~",
                      true},
        FallbackCase{"ReadOnlyPictures",
                      [](const QString& h) {
                          return QDir(h).mkdir("Pictures") && QFile::setPermissions(h + "/Pictures", readOnlyFolder);
                      },
                      "~", true}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.Name); });

}  // namespace
