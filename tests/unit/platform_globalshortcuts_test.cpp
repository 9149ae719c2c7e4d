#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include "platform/GlobalShortcutsPortal.h"
#include "platform/VirtualKeys.h"

// The parts of the global-shortcut portal client that need no portal: the
// settings' key in the desktop's terms, and what is taken from the portal's
// signals. Registering and pressing the key on a running desktop is the
// end-to-end tests' (test_wayland_kwin.py).

namespace {

TEST(GlobalShortcutsPortal, TriggerOfTheSettingsKey) {
    struct Case {
        const char* name;
        bool printScreen;
        uint8_t modifiers;  // 1 Alt, 2 Ctrl, 4 Shift
        uint16_t key;       // virtual-key code
        const char* trigger;  // "": the key has no name there
    };
    const Case cases[] = {
        // Print Screen alone, whatever else the file holds.
        {"print screen", true, 0, 0, "Print"},
        {"print screen with stale modifiers", true, 7, 'S', "Print"},
        // Each modifier, and combinations in the desktops' order.
        {"alt", false, 1, 'P', "ALT+p"},
        {"ctrl", false, 2, 'P', "CTRL+p"},
        {"shift", false, 4, 'P', "SHIFT+p"},
        {"ctrl shift", false, 6, 'S', "CTRL+SHIFT+s"},
        {"ctrl alt", false, 3, 'A', "CTRL+ALT+a"},
        {"all three", false, 7, 'Z', "CTRL+ALT+SHIFT+z"},
        {"no modifier", false, 0, 'Q', "q"},
        // Bits no grab uses are left out here too.
        {"unknown bits", false, 2 | 8 | 128, 'S', "CTRL+s"},
        // Digits of the main keyboard and of the keypad.
        {"digit", false, 2, '1', "CTRL+1"},
        {"digit zero", false, 1, '0', "ALT+0"},
        {"keypad digit", false, 2, 97, "CTRL+KP_1"},
        {"keypad multiply", false, 2, 106, "CTRL+KP_Multiply"},
        // Function keys, first, middle and last.
        {"F1", false, 0, 112, "F1"},
        {"F6", false, 1, 117, "ALT+F6"},
        {"F24", false, 4, 135, "SHIFT+F24"},
        // Other named keys.
        {"print with a modifier", false, 2, VirtualKeys::VK_SNAPSHOT, "CTRL+Print"},
        {"page up", false, 2, 33, "CTRL+Page_Up"},
        {"page down", false, 2, 34, "CTRL+Page_Down"},
        {"space", false, 2, 32, "CTRL+space"},
        {"comma", false, 1, 188, "ALT+comma"},
        {"pause", false, 0, 19, "Pause"},
        {"scroll lock", false, 0, 145, "Scroll_Lock"},
        // Keys no shortcut ends in, and codes of no key.
        {"no key", false, 2, 0, ""},
        {"shift key", false, 2, 16, ""},
        {"ctrl key", false, 4, 17, ""},
        {"alt key", false, 2, 18, ""},
        {"caps lock", false, 2, 20, ""},
        {"num lock", false, 2, 144, ""},
        {"windows key", false, 2, 91, ""},
        {"past F24", false, 2, 136, ""},
        {"unknown code", false, 2, 255, ""},
        {"out of range", false, 2, 0xffff, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobalShortcutsPortal::triggerFor(c.printScreen, c.modifiers, c.key).toStdString(),
                  std::string(c.trigger))
            << c.name;
}

// The names and the keysyms are two tables: a key X11 can grab must not be
// one the desktop is never asked for.
TEST(GlobalShortcutsPortal, EveryGrabbableKeyButModifiersHasAName) {
    const uint16_t modifierKeys[] = {16, 17, 18, 20, 91, 92, 144};
    for (uint32_t vk = 0; vk <= 0xffff; ++vk) {
        const bool modifier = std::find(std::begin(modifierKeys), std::end(modifierKeys), vk) != std::end(modifierKeys);
        const bool grabbable = VirtualKeys::toKeysym(uint16_t(vk)) != 0;
        const char* name = VirtualKeys::xdgKeyName(uint16_t(vk));
        EXPECT_EQ(name != nullptr, grabbable && !modifier) << "virtual key " << vk;
        if (name)
            for (const char* c = name; *c; ++c)
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') << name;
    }
}

TEST(GlobalShortcutsPortal, TakesOnlyATokenThatCanBeOne) {
    struct Case {
        const char* name;
        QVariant value;  // invalid: not in the options
        QByteArray token;
    };
    const Case cases[] = {
        {"none", QVariant(), QByteArray()},
        {"a uuid", QStringLiteral("7b1f2c3e-0d4a-4e5f-9a8b-1c2d3e4f5a6b"),
         QByteArrayLiteral("7b1f2c3e-0d4a-4e5f-9a8b-1c2d3e4f5a6b")},
        {"a startup id", QStringLiteral("gnome-shell/Clipvane/1234-0-host_TIME56789"),
         QByteArrayLiteral("gnome-shell/Clipvane/1234-0-host_TIME56789")},
        {"empty", QString(), QByteArray()},
        {"not text", QVariant(42), QByteArray()},
        {"bytes, not text", QVariant(QByteArrayLiteral("abc")), QByteArray()},
        {"a blank", QStringLiteral("abc def"), QByteArray()},
        {"a new line", QStringLiteral("abc\nXDG_X=1"), QByteArray()},
        {"not ASCII", QStringLiteral("abc\u00e9"), QByteArray()},
        {"at the bound", QString(1024, QLatin1Char('t')), QByteArray(1024, 't')},
        {"past the bound", QString(1025, QLatin1Char('t')), QByteArray()},
    };
    for (const Case& c : cases) {
        QVariantMap options{{QStringLiteral("other"), QStringLiteral("x")}};
        if (c.value.isValid())
            options.insert(QStringLiteral("activation_token"), c.value);
        EXPECT_EQ(GlobalShortcutsPortal::activationTokenOf(options), c.token) << c.name;
    }
}

TEST(GlobalShortcutsPortal, ShowsOnlyReadableKeyNames) {
    struct Case {
        const char* name;
        QVariant description;
        QString shown;
    };
    const Case cases[] = {
        {"a key", QStringLiteral("Ctrl+Shift+S"), QStringLiteral("Ctrl+Shift+S")},
        {"two keys", QStringLiteral("Print, Meta+Print"), QStringLiteral("Print, Meta+Print")},
        {"control characters", QStringLiteral("Ctrl+S\n\tnow\u202e"), QStringLiteral("Ctrl+S  now")},
        {"surrounding blanks", QStringLiteral("  Print "), QStringLiteral("Print")},
        {"too long", QString(5000, QLatin1Char('k')), QString(100, QLatin1Char('k'))},
        {"not text", QVariant(7), QString()},
        {"missing", QVariant(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobalShortcutsPortal::readableTrigger(c.description), c.shown) << c.name;
}

}  // namespace
