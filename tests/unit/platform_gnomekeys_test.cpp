/*
 * Checks the GNOME custom-shortcut helper in two layers. Its pure functions are called directly
 * with tables of cases: accelerator spelling and comparison, parsing and formatting the gsettings
 * string-array syntax, list editing, scanning a key listing, and command quoting. A fixture then
 * drives GnomeKeyBinding's asynchronous lookUp, add and remove against the gsettings tool, with
 * every write kept in a temporary home. runToEnd waits until the binding is no longer busy and
 * keeps the first found, taken and failed signal arguments for the assertions that follow.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include "platform/GnomeKeyBinding.h"
#include "platform/VirtualKeys.h"
#include "tests/unit/scoped_env.h"

// The capture key as a GNOME custom shortcut: the settings' key in GNOME's
// accelerator syntax, GNOME's list read and written back with only our
// entry changed, and the whole round through the real gsettings tool on a
// settings file of the test's own (GLib's keyfile backend, no dconf, no
// bus). The shortcut pressed in a running GNOME is test_gnome_keys.py's.

namespace {

// Read when used: the path is another file's static.
QString ours() { return GnomeKeyBinding::entryPath; }

// Modifier bits map to GNOME names in a fixed order (Control, Alt, Shift), whatever the bit order.
// Letters are lowercase in the accelerator and uppercase in the readable form. For example,
// modifiers 6 with 'S' give "<Control><Shift>s", then "Ctrl+Shift+S". With printScreen set,
// modifiers and key are ignored. Bits above 4 are dropped, so 0xf8|2 acts as Ctrl alone.
TEST(GnomeKeyBinding, AcceleratorOfTheSettingsKey) {
    struct Case {
        const char* name;
        bool printScreen;
        uint8_t modifiers;  // 1 Alt, 2 Ctrl, 4 Shift
        uint16_t key;       // virtual-key code
        const char* accelerator;  // "": no name in GNOME
        const char* readable;
    };
    const Case cases[] = {
        {"print screen", true, 0, 0, "Print", "Print"},
        {"print screen with stale modifiers", true, 7, 'S', "Print", "Print"},
        {"alt", false, 1, 'P', "<Alt>p", "Alt+P"},
        {"ctrl", false, 2, 'P', "<Control>p", "Ctrl+P"},
        {"shift", false, 4, 'P', "<Shift>p", "Shift+P"},
        {"ctrl shift", false, 6, 'S', "<Control><Shift>s", "Ctrl+Shift+S"},
        {"all three", false, 7, 'Z', "<Control><Alt><Shift>z", "Ctrl+Alt+Shift+Z"},
        {"no modifier", false, 0, 'Q', "q", "Q"},
        {"unused bits", false, 0xf8 | 2, 'A', "<Control>a", "Ctrl+A"},
        {"digit", false, 2, '5', "<Control>5", "Ctrl+5"},
        {"function key", false, 1, 117, "<Alt>F6", "Alt+F6"},
        {"enter", false, 2, 13, "<Control>Return", "Ctrl+Return"},
        {"space", false, 4, 32, "<Shift>space", "Shift+space"},
        {"print as a key", false, 2, VirtualKeys::VK_SNAPSHOT, "<Control>Print", "Ctrl+Print"},
        {"no key", false, 2, 0, "", ""},
        {"a modifier as the key", false, 2, 16, "", ""},
    };
    for (const Case& c : cases) {
        const QString accelerator = GnomeKeyBinding::acceleratorFor(c.printScreen, c.modifiers, c.key);
        EXPECT_EQ(accelerator, QLatin1String(c.accelerator)) << c.name;
        // The readable form is derived from the accelerator string alone, so an empty accelerator
        // reads back as empty.
        EXPECT_EQ(GnomeKeyBinding::readableAccelerator(accelerator), QLatin1String(c.readable)) << c.name;
    }
}

// Print Screen is GNOME's own screenshot key (and Shift and Alt with it):
// the keys near it come next; any other key is tried alone.
TEST(GnomeKeyBinding, ChoicesForPrintScreenAvoidGnomesOwnKeys) {
    // For Print Screen the order matters: add takes the first choice GNOME does not already hold.
    // Any other key yields its single accelerator. Key 0 yields no choice at all.
    EXPECT_EQ(GnomeKeyBinding::choicesFor(true, 0, 0),
              (QStringList{"Print", "<Control>Print", "<Super><Shift>s"}));
    EXPECT_EQ(GnomeKeyBinding::choicesFor(false, 6, 'S'), QStringList{"<Control><Shift>s"});
    EXPECT_TRUE(GnomeKeyBinding::choicesFor(false, 2, 0).isEmpty());
}

// Modifier order does not matter, and Primary, Ctrl and Control are one modifier, as are Mod4 and
// Super. Key names compare without case. Trailing junk or an unknown modifier makes two spellings
// differ. An empty accelerator, or one with no key, never equals anything, not even itself.
TEST(GnomeKeyBinding, SameAcceleratorWhateverTheSpelling) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"<Control><Shift>s", "<Shift><Control>s", true},
        {"<Primary>s", "<Ctrl>S", true},
        {"<Control>s", "<Control><Shift>s", false},
        {"<Mod4>t", "<Super>t", true},
        {"Print", "print", true},
        {"Print", "<Shift>Print", false},
        {"<Control>s", "<Control>s<", false},
        {"<Bogus>s", "s", false},
        {"", "", false},
        {"<Control>", "<Control>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GnomeKeyBinding::sameAccelerator(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
}

// The list as gsettings prints it, odd values included; anything that is
// not a list of strings is refused rather than guessed at, as the list is
// written back.
TEST(GnomeKeyBinding, ReadsTheListAsGsettingsPrintsIt) {
    const struct {
        const char* text;
        std::optional<QStringList> list;
    } cases[] = {
        {"@as []", QStringList{}},
        {"[]\n", QStringList{}},
        {"['/a/']", QStringList{"/a/"}},
        {"['/a/', '/b/']\n", QStringList{"/a/", "/b/"}},
        {"[\"/it's/\", '/b/']", QStringList{"/it's/", "/b/"}},
        {"['/back\\\\slash/', '/q\\'uote/']", QStringList{"/back\\slash/", "/q'uote/"}},
        {"['caf\\u00e9', 'tab\\there']", QStringList{QStringLiteral("caf\u00e9"), "tab\there"}},
        {"[ '/a/' ,'/b/' ]", QStringList{"/a/", "/b/"}},
        {"", std::nullopt},
        {"['/a/'", std::nullopt},
        {"['/a/',]", std::nullopt},
        {"['/a/'] trailing", std::nullopt},
        {"['/a/' '/b/']", std::nullopt},
        {"'/a/'", std::nullopt},
        {"[1, 2]", std::nullopt},
        {"['unterminated]", std::nullopt},
        {"['bad \\q escape']", std::nullopt},
        {"['\\u0000']", std::nullopt},
        {"No such schema", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GnomeKeyBinding::parseStringArray(QString::fromUtf8(c.text)), c.list) << c.text;

    // Too many entries to be a user's list.
    QStringList many;
    // The loop runs from 0 to maxEntries inclusive, so the list holds maxEntries + 1 entries, one
    // more than allowed.
    for (int i = 0; i <= GnomeKeyBinding::maxEntries; ++i)
        many << QStringLiteral("'/e%1/'").arg(i);
    EXPECT_EQ(GnomeKeyBinding::parseStringArray(QLatin1Char('[') + many.join(QLatin1Char(',')) + QLatin1Char(']')),
              std::nullopt);
}

// What is written reads back as the same list, whatever its entries hold.
TEST(GnomeKeyBinding, WrittenListsReadBackUnchanged) {
    // The third list holds an apostrophe, a backslash, double quotes, a newline, non-ASCII text
    // and a control character. These are the characters that formatStringArray must quote or
    // escape for parseStringArray to get them back.
    const QStringList lists[] = {
        {},
        {ours()},
        {"/a/", "/it's/", "/back\\slash/", "/\"quoted\"/", "new\nline", QStringLiteral("caf\u00e9"), "\x01"},
    };
    for (const QStringList& list : lists)
        EXPECT_EQ(GnomeKeyBinding::parseStringArray(GnomeKeyBinding::formatStringArray(list)), list) << list.join('|').toStdString();
    // The single-string pair must also round-trip a value mixing single quotes and a backslash.
    EXPECT_EQ(GnomeKeyBinding::parseString(GnomeKeyBinding::formatString("it's \\ 'here'")), QString("it's \\ 'here'"));
}

// withOurEntry appends ours only when it is absent. A single copy keeps its position, and two
// copies leave one, after "/a/". withoutOurEntry drops every copy of ours. Only an exact match
// counts as ours: a path without the trailing slash, one with different case, or an empty string
// is someone else's, and so are repeated entries of theirs.
TEST(GnomeKeyBinding, ListEditingKeepsEveryOtherEntryInItsPlace) {
    const struct {
        const char* name;
        QStringList list;
        QStringList added;
        QStringList removed;
    } cases[] = {
        {"empty", {}, {ours()}, {}},
        {"others", {"/a/", "/b/"}, {"/a/", "/b/", ours()}, {"/a/", "/b/"}},
        {"ours in the middle stays there", {"/a/", ours(), "/b/"}, {"/a/", ours(), "/b/"}, {"/a/", "/b/"}},
        {"ours twice becomes once", {ours(), "/a/", ours()}, {"/a/", ours()}, {"/a/"}},
        {"near misses are theirs",
         {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/clipvane",
          "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/Clipvane/", ""},
         {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/clipvane",
          "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/Clipvane/", "", ours()},
         {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/clipvane",
          "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/Clipvane/", ""}},
        {"duplicates of theirs kept", {"/a/", "/a/"}, {"/a/", "/a/", ours()}, {"/a/", "/a/"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GnomeKeyBinding::withOurEntry(c.list), c.added) << c.name;
        EXPECT_EQ(GnomeKeyBinding::withoutOurEntry(c.list), c.removed) << c.name;
    }
}

// Each listing line is "schema key value", and a match returns "schema key". Matching goes through
// the same comparison as sameAccelerator, so '<Primary><Alt>l' holds "<Control><Alt>l". Plain
// Print matches only show-screenshot-ui, not '<Shift>Print'. Values that are not lists, lines with
// too few fields and unterminated lists match nothing.
TEST(GnomeKeyBinding, FindsWhereGnomeHoldsAKey) {
    const QString listing = QStringLiteral(
        "org.gnome.shell.keybindings screenshot ['<Shift>Print']\n"
        "org.gnome.shell.keybindings show-screenshot-ui ['Print']\n"
        "org.gnome.desktop.wm.keybindings close ['<Alt>F4']\n"
        "org.gnome.settings-daemon.plugins.media-keys screensaver ['<Super>l', '<Primary><Alt>l']\n"
        "org.gnome.settings-daemon.plugins.media-keys volume-step 6\n"
        "org.gnome.mutter.keybindings switch-monitor ['<Super>p', 'XF86Display']\n"
        "org.gnome.settings-daemon.plugins.media-keys home ''\n"
        "garbage\n"
        "org.gnome.desktop.wm.keybindings odd ['unterminated\n");
    EXPECT_EQ(GnomeKeyBinding::keysHolding(listing, "Print"), QStringList{"org.gnome.shell.keybindings show-screenshot-ui"});
    EXPECT_EQ(GnomeKeyBinding::keysHolding(listing, "<Shift>Print"), QStringList{"org.gnome.shell.keybindings screenshot"});
    EXPECT_EQ(GnomeKeyBinding::keysHolding(listing, "<Control><Alt>l"),
              QStringList{"org.gnome.settings-daemon.plugins.media-keys screensaver"});
    EXPECT_EQ(GnomeKeyBinding::keysHolding(listing, "<Alt>F4"), QStringList{"org.gnome.desktop.wm.keybindings close"});
    EXPECT_TRUE(GnomeKeyBinding::keysHolding(listing, "<Control>Print").isEmpty());
    EXPECT_TRUE(GnomeKeyBinding::keysHolding(listing, "<Control><Shift>s").isEmpty());
}

// GNOME's parser reads the command back into the executable and one
// argument, whatever the path holds.
TEST(GnomeKeyBinding, CaptureCommandQuotesThePathForGnome) {
    // A path without blanks or quotes is left bare. A path with a space is wrapped in single
    // quotes. An embedded quote closes the quoting, adds an escaped quote and reopens it, giving
    // '\''.
    EXPECT_EQ(GnomeKeyBinding::captureCommand("/usr/bin/clipvane"), QString("/usr/bin/clipvane --capture"));
    EXPECT_EQ(GnomeKeyBinding::captureCommand("/opt/my apps/clipvane"), QString("'/opt/my apps/clipvane' --capture"));
    EXPECT_EQ(GnomeKeyBinding::captureCommand("/opt/it's/clipvane"), QString("'/opt/it'\\''s/clipvane' --capture"));
}

// The argument is a colon-separated list, and one element must be exactly GNOME. A longer name
// that only starts with GNOME does not count, and neither does an empty string.
TEST(GnomeKeyBinding, DesktopIsGnome) {
    EXPECT_TRUE(GnomeKeyBinding::desktopIsGnome("GNOME"));
    EXPECT_TRUE(GnomeKeyBinding::desktopIsGnome("ubuntu:GNOME"));
    EXPECT_FALSE(GnomeKeyBinding::desktopIsGnome("GNOME-Flashback-ish"));
    EXPECT_FALSE(GnomeKeyBinding::desktopIsGnome("KDE"));
    EXPECT_FALSE(GnomeKeyBinding::desktopIsGnome(""));
}

// The real gsettings on a settings file of the test's own.
class GnomeKeyBindingTool : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp ends the test before its body runs. The keyfile backend stores settings
    // under XDG_CONFIG_HOME, so every write goes to the temporary home.
    void SetUp() override {
        tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (tool.isEmpty())
            GTEST_SKIP() << "gsettings is missing (Debian package libglib2.0-bin)";
        ASSERT_TRUE(home.isValid());
        env = std::make_unique<ScopedEnv>(std::initializer_list<std::pair<const char*, ScopedEnv::Value>>{
            {"GSETTINGS_BACKEND", QByteArray("keyfile")},
            {"XDG_CONFIG_HOME", QFile::encodeName(home.path())},
            {"GSETTINGS_SCHEMA_DIR", std::nullopt}});
        // list-keys exits with an error when the schema is not installed, so a failed call here
        // means skip rather than fail.
        if (!gsettings({"list-keys", GnomeKeyBinding::entrySchema}).has_value())
            GTEST_SKIP() << "GNOME's key binding schemas are missing (Debian package gnome-settings-daemon-common)";
    }

    // Returns nullopt when the tool fails to finish within 10 seconds or exits with a non-zero
    // code. Otherwise returns its output with surrounding whitespace trimmed.
    std::optional<QString> gsettings(const QStringList& arguments) {
        QProcess p;
        p.start(tool, arguments);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // "?" stands for a failed read and differs from anything gsettings prints for these keys, so a
    // comparison against it fails visibly.
    QString get(const QString& schema, const QString& key) { return gsettings({"get", schema, key}).value_or("?"); }
    QString entry(const QString& path, const QString& key) {
        // The "schema:path" form is how gsettings addresses a relocatable schema at one entry's
        // path.
        return get(GnomeKeyBinding::entrySchema + QLatin1Char(':') + path, key);
    }
    QString list() { return get(GnomeKeyBinding::listSchema, GnomeKeyBinding::listKey); }

    // Runs one operation to its end.
    void runToEnd(GnomeKeyBinding& binding, const std::function<void()>& start, int expectFound = 1) {
        // The spies are created before start() runs, so signals emitted at once, before any
        // waiting, are still counted.
        QSignalSpy found(&binding, &GnomeKeyBinding::found);
        QSignalSpy failed(&binding, &GnomeKeyBinding::failed);
        QSignalSpy taken(&binding, &GnomeKeyBinding::taken);
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !binding.isBusy(); }, 30000));
        // expectFound is 0 for operations that must not report a binding. A failure message, if
        // any, is printed with the mismatch.
        EXPECT_EQ(found.count(), expectFound) << (failed.isEmpty() ? "" : failed.first().first().toString().toStdString());
        lastFound = found.isEmpty() ? QList<QVariant>{} : found.first();
        lastTaken = taken.isEmpty() ? QList<QVariant>{} : taken.first();
        lastFailed = failed.isEmpty() ? QString() : failed.first().first().toString();
    }

    QString tool;
    QTemporaryDir home;
    std::unique_ptr<ScopedEnv> env;
    QList<QVariant> lastFound;
    QList<QVariant> lastTaken;
    QString lastFailed;
};

TEST_F(GnomeKeyBindingTool, AddsOursOnceAndRemovesOnlyOurs) {
    // Another program's shortcut plus a list entry holding an apostrophe, which gsettings prints
    // in double quotes. theirList keeps the list exactly as printed, for a text comparison after
    // removal.
    const QString theirs = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
    ASSERT_TRUE(gsettings({"set", GnomeKeyBinding::entrySchema + ":" + theirs, "binding", "'<Super>t'"}));
    ASSERT_TRUE(gsettings({"set", GnomeKeyBinding::listSchema, GnomeKeyBinding::listKey,
                           QStringLiteral("['%1', \"/it's odd/\"]").arg(theirs)}));
    const QString theirList = list();

    GnomeKeyBinding binding;
    runToEnd(binding, [&] { binding.lookUp(); });
    // Before anything is added, the lookup reports (false, "").
    EXPECT_EQ(lastFound, (QList<QVariant>{false, QString()}));

    runToEnd(binding, [&] {
        binding.add({"<Control><Shift>s"}, GnomeKeyBinding::captureCommand("/opt/my apps/clipvane"), "Clipvane's capture");
    });
    EXPECT_EQ(lastFound, (QList<QVariant>{true, QString("<Control><Shift>s")}));
    // Ours is appended after the existing entries, and their entries keep their order and
    // spelling.
    EXPECT_EQ(list(), QStringLiteral("['%1', \"/it's odd/\", '%2']").arg(theirs, ours()));
    EXPECT_EQ(entry(ours(), "binding"), QString("'<Control><Shift>s'"));
    // gsettings shows a string containing single quotes inside double quotes.
    EXPECT_EQ(entry(ours(), "command"), QString("\"'/opt/my apps/clipvane' --capture\""));
    EXPECT_EQ(entry(ours(), "name"), QString("\"Clipvane's capture\""));

    // Again, on another key: listed once still, on the new key.
    runToEnd(binding, [&] { binding.add({"<Control><Alt>j"}, "/usr/bin/clipvane --capture", "Clipvane"); });
    // A second add with another key rebinds the same entry instead of listing it twice.
    EXPECT_EQ(list(), QStringLiteral("['%1', \"/it's odd/\", '%2']").arg(theirs, ours()));
    EXPECT_EQ(entry(ours(), "binding"), QString("'<Control><Alt>j'"));

    runToEnd(binding, [&] { binding.lookUp(); });
    EXPECT_EQ(lastFound, (QList<QVariant>{true, QString("<Control><Alt>j")}));

    runToEnd(binding, [&] { binding.remove(); });
    EXPECT_EQ(lastFound, (QList<QVariant>{false, QString()}));
    // Removal restores the list text exactly and resets our entry's keys to empty strings, while
    // their entry's binding stays untouched.
    EXPECT_EQ(list(), theirList);
    EXPECT_EQ(entry(ours(), "binding"), QString("''"));
    EXPECT_EQ(entry(ours(), "command"), QString("''"));
    EXPECT_EQ(entry(theirs, "binding"), QString("'<Super>t'"));

    // Removing what is not there changes nothing and is no failure.
    runToEnd(binding, [&] { binding.remove(); });
    // Removing when ours is absent still finishes without a failure.
    EXPECT_EQ(list(), theirList);
}

// GNOME's own keys are not taken; the first free choice is.
TEST_F(GnomeKeyBindingTool, KeysGnomeHoldsAreNotTaken) {
    GnomeKeyBinding binding;
    // With only Print offered, the key is already held, so nothing is found. taken carries the
    // accelerator and the holders, and the list stays at its empty default.
    runToEnd(binding, [&] { binding.add({"Print"}, "/usr/bin/clipvane --capture", "Clipvane"); }, 0);
    ASSERT_EQ(lastTaken.size(), 2);
    EXPECT_EQ(lastTaken.at(0).toString(), QString("Print"));
    EXPECT_TRUE(lastTaken.at(1).toStringList().join(' ').contains("show-screenshot-ui"))
        << lastTaken.at(1).toStringList().join(' ').toStdString();
    EXPECT_EQ(list(), QString("@as []"));

    runToEnd(binding, [&] {
        binding.add(GnomeKeyBinding::choicesFor(true, 0, 0), "/usr/bin/clipvane --capture", "Clipvane");
    });
    // Given the full Print Screen choices, Print is skipped and the next one, <Control>Print, is
    // bound.
    EXPECT_EQ(lastFound, (QList<QVariant>{true, QString("<Control>Print")}));
    EXPECT_EQ(entry(ours(), "binding"), QString("'<Control>Print'"));
}

// A list gsettings cannot have printed is never written over; nor is
// anything written when the tool does not work.
TEST_F(GnomeKeyBindingTool, NothingIsWrittenOverAListItCannotRead) {
    // A fake gsettings. get prints a list cut short, list-recursively prints nothing, and every
    // other subcommand appends its arguments to a "writes" file, so any set attempt would create
    // that file.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString fake = bin.filePath("gsettings");
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Reads answer with a list cut short; every write is recorded.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "case \"$1\" in\n"
                                "  get) echo \"['/a/', '/b\" ;;\n"
                                "  list-recursively) ;;\n"
                                "  *) echo \"$@\" >> '%1' ;;\n"
                                "esac\n")
                     .arg(bin.filePath("writes"))
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    GnomeKeyBinding binding;
    binding.setTool(fake);
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { binding.add({"<Control>s"}, "/usr/bin/clipvane --capture", "Clipvane"); },
             [&] { binding.remove(); }}) {
        runToEnd(binding, operation, 0);
        // Both add and remove must read the list first and stop there, naming the list in the
        // failure.
        EXPECT_TRUE(lastFailed.contains("list of custom shortcuts")) << lastFailed.toStdString();
    }
    // No writes file means neither operation ever issued a write.
    EXPECT_FALSE(QFile::exists(bin.filePath("writes")));

    // A tool path that does not exist makes even a lookup fail.
    binding.setTool(bin.filePath("missing"));
    runToEnd(binding, [&] { binding.lookUp(); }, 0);
    EXPECT_FALSE(lastFailed.isEmpty());
}

}  // namespace
