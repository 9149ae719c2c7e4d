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

constexpr QFileDevice::Permissions ReadOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OpenFolder = ReadOnlyFolder | QFileDevice::WriteOwner;

// A home folder as a case leaves it before asking, and where the pictures
// should then go ("~" stands for the home folder).
struct TFallbackCase {
    const char* Name;
    std::function<bool(const QString& Home)> Prepare;
    const char* Expected;
    bool NeedsBindingPermissions;  // a case about a folder this process may not write
};

class FallbackImagesFolderTest : public ::testing::TestWithParam<TFallbackCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Home = Dir.filePath("home");
        ASSERT_TRUE(QDir().mkpath(Home + "/.config"));
        Env = std::make_unique<ScopedEnv>(std::initializer_list<std::pair<const char*, ScopedEnv::Value>>{
            {"HOME", QFile::encodeName(Home)},
            {"XDG_CONFIG_HOME", QFile::encodeName(Home + "/.config")},
            {"XDG_PICTURES_DIR", std::nullopt}});
    }
    // Root writes into read-only folders: cases about them prove nothing.
    bool PermissionsIgnored() {
        const QString probe = Dir.filePath("probe");
        QDir().mkdir(probe);
        QFile::setPermissions(probe, ReadOnlyFolder);
        return ::access(QFile::encodeName(probe).constData(), W_OK) == 0;
    }

    void TearDown() override {
        QFile::setPermissions(Home, OpenFolder);
        QFile::setPermissions(Home + "/Pictures", OpenFolder);
        Env.reset();
    }

    QTemporaryDir Dir;
    QString Home;
    std::unique_ptr<ScopedEnv> Env;
};

TEST_P(FallbackImagesFolderTest, GivesAFolderThatExists) {
    const TFallbackCase& c = GetParam();
    ASSERT_TRUE(c.Prepare(Home));
    if (c.NeedsBindingPermissions && PermissionsIgnored())
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    const QString expected = QString::fromUtf8(c.Expected).replace(QLatin1Char('~'), Home);
    const QString folder = Paths::FallbackImagesFolder();
    EXPECT_EQ(folder, expected);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FallbackImagesFolderTest,
    ::testing::Values(
        TFallbackCase{"PicturesMissingIsMade", [](const QString&) { return true; }, "~/Pictures", false},
        TFallbackCase{"PicturesPresent", [](const QString& h) { return QDir(h).mkdir("Pictures"); }, "~/Pictures",
                      false},
        TFallbackCase{"UserDirsFolderMissingIsMadeToo",
                      [](const QString& h) {
                          return WriteFile(h + "/.config/user-dirs.dirs",
                                           "XDG_PICTURES_DIR=\"$HOME/Shots/Bilder\"\n");
                      },
                      "~/Shots/Bilder", false},
        // A file in the way binds root too.
        TFallbackCase{"FileWherePicturesShouldBe", [](const QString& h) { return WriteFile(h + "/Pictures", "x"); },
                      "~", false},
        TFallbackCase{"ReadOnlyHome", [](const QString& h) { return QFile::setPermissions(h, ReadOnlyFolder); }, "~",
                      true},
        TFallbackCase{"ReadOnlyPictures",
                      [](const QString& h) {
                          return QDir(h).mkdir("Pictures") && QFile::setPermissions(h + "/Pictures", ReadOnlyFolder);
                      },
                      "~", true}),
    [](const ::testing::TestParamInfo<TFallbackCase>& info) { return std::string(info.param.Name); });

}  // namespace
