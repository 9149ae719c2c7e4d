#include <gtest/gtest.h>

#include <Qt>
// The fractions and dashes some layouts put on their third and fourth levels.
#define XK_PUBLISHING
#include <X11/keysym.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/VirtualKeys.h"
#include "platform/X11Keymap.h"

namespace {

// One key press: the physical key's keysyms on group 1, levels 1 to 4 (as
// the X server lays out its row of that key), the keysym and Qt key of the
// press, and the virtual-key code the editor must see.
struct KeyCase {
    const char* Name;
    std::vector<uint32_t> levels;  // empty: the physical key is unknown
    uint32_t keysym;
    int qtKey;
    bool keypad;
    uint16_t expected;
};

class KeyEventTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEventTest, GivesTheVirtualKey) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(VirtualKeys::ofKeyEventWithLevels(c.qtKey, c.keypad, c.keysym, c.levels), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    table, KeyEventTest,
    ::testing::Values(
        // US: the digit, with and without Shift.
        KeyCase{"Us1", {XK_1, XK_exclam, 0, 0}, XK_1, Qt::Key_1, false, '1'},
        KeyCase{"UsShift1", {XK_1, XK_exclam, 0, 0}, XK_exclam, Qt::Key_Exclam, false, '1'},
        KeyCase{"UsShift7", {XK_7, XK_ampersand, 0, 0}, XK_ampersand, Qt::Key_Ampersand, false, '7'},
        // French: the digit is on the second level.
        KeyCase{"FrAmpersand1", {XK_ampersand, XK_1, XK_onesuperior, XK_exclamdown}, XK_ampersand,
                 Qt::Key_Ampersand, false, '1'},
        KeyCase{"FrEacute2", {XK_eacute, XK_2, XK_asciitilde, XK_oneeighth}, XK_eacute, Qt::Key_Eacute, false, '2'},
        KeyCase{"FrQuote3", {XK_quotedbl, XK_3, XK_numbersign, XK_sterling}, XK_quotedbl, Qt::Key_QuoteDbl, false,
                 '3'},
        KeyCase{"FrMinus6", {XK_minus, XK_6, XK_bar, XK_fiveeighths}, XK_minus, Qt::Key_Minus, false, '6'},
        KeyCase{"FrAgrave0", {XK_agrave, XK_0, XK_at, XK_degree}, XK_agrave, Qt::Key_Agrave, false, '0'},
        KeyCase{"FrShiftedDigit", {XK_egrave, XK_7, XK_grave, XK_seveneighths}, XK_7, Qt::Key_7, false, '7'},
        // French keys off the digit row: "!" is not "1", "a" stays "A".
        KeyCase{"FrExclamIsNoDigit", {XK_exclam, XK_section, XK_dead_belowdot, XK_dead_abovedot}, XK_exclam,
                 Qt::Key_Exclam, false, 0},
        KeyCase{"FrParenLeftIsNoDigit", {XK_parenright, XK_degree, XK_bracketright, XK_questiondown},
                 XK_parenright, Qt::Key_ParenRight, false, 0},
        KeyCase{"FrA", {XK_a, XK_A, XK_ae, XK_AE}, XK_a, Qt::Key_A, false, 'A'},
        // German: digits first, "3/§", and the keys beside the row.
        KeyCase{"De1", {XK_1, XK_exclam, XK_onesuperior, XK_exclamdown}, XK_1, Qt::Key_1, false, '1'},
        KeyCase{"DeShift3", {XK_3, XK_section, XK_threesuperior, XK_sterling}, XK_section, Qt::Key_section, false,
                 '3'},
        KeyCase{"DeShift6", {XK_6, XK_ampersand, XK_notsign, XK_fiveeighths}, XK_ampersand, Qt::Key_Ampersand,
                 false, '6'},
        KeyCase{"DeSsharp", {XK_ssharp, XK_question, XK_backslash, XK_questiondown}, XK_ssharp, Qt::Key_ssharp,
                 false, 0},
        KeyCase{"DeMinus", {XK_minus, XK_underscore, XK_endash, XK_emdash}, XK_minus, Qt::Key_Minus, false, 189},
        KeyCase{"DeZ", {XK_z, XK_Z, XK_guillemotleft, XK_less}, XK_z, Qt::Key_Z, false, 'Z'},
        // Czech: accented letters on the first level.
        KeyCase{"CzPlus1", {XK_plus, XK_1, XK_exclam, XK_dead_tilde}, XK_plus, Qt::Key_Plus, false, '1'},
        KeyCase{"CzEcaron2", {XK_ecaron, XK_2, XK_at, XK_dead_caron}, XK_ecaron, 0, false, '2'},
        // Keys that are no digit keys keep their codes.
        KeyCase{"Keypad1", {XK_KP_End, XK_KP_1, 0, 0}, XK_KP_1, Qt::Key_1, true, 97},
        KeyCase{"KeypadEndWithoutNumLock", {XK_KP_End, XK_KP_1, 0, 0}, XK_KP_End, Qt::Key_End, true, 35},
        KeyCase{"Print", {XK_Print, XK_Sys_Req, 0, 0}, XK_Print, Qt::Key_Print, false, 44},
        KeyCase{"Return", {XK_Return, 0, 0, 0}, XK_Return, Qt::Key_Return, false, 13},
        KeyCase{"F5", {XK_F5, XK_F5, 0, 0}, XK_F5, Qt::Key_F5, false, 116},
        KeyCase{"Escape", {XK_Escape, 0, 0, 0}, XK_Escape, Qt::Key_Escape, false, 27},
        // The physical key unknown: the keysym, a US shifted digit, Qt's key.
        KeyCase{"UnknownKeyDigit", {}, XK_2, Qt::Key_2, false, '2'},
        KeyCase{"UnknownKeyUsShiftedDigit", {}, XK_ampersand, Qt::Key_Ampersand, false, '7'},
        KeyCase{"UnknownKeyNoKeysym", {}, 0, Qt::Key_4, false, '4'},
        KeyCase{"UnknownKeyKeypadNoKeysym", {}, 0, Qt::Key_4, true, 100},
        KeyCase{"UnknownKeyLetterNoKeysym", {}, 0, Qt::Key_Q, false, 'Q'}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Name); });

TEST(digitOfKeyLevels, FindsADigitOnAnyLevel) {
    const struct {
        std::vector<uint32_t> levels;
        uint16_t digit;
    } cases[] = {
        {{XK_9, 0, 0, 0}, '9'},
        {{XK_ccedilla, XK_9, XK_asciicircum, XK_plusminus}, '9'},
        {{XK_q, XK_Q, XK_0, 0}, '0'},
        {{XK_q, XK_Q, XK_at, XK_5}, '5'},
        {{XK_KP_1, XK_KP_End, 0, 0}, 0},
        {{XK_slash, XK_question, 0, 0}, 0},
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VirtualKeys::digitOfKeyLevels(c.levels), c.digit) << c.levels.size();
}

// Without an X display (the offscreen platform) the key's row cannot be
// asked for: a key code is ignored and the keysym decides, as before.
TEST(ofKeyEvent, WithoutAnXDisplayIgnoresTheKeyCode) {
    EXPECT_TRUE(X11Keymap::keyLevels(10).empty());
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Ampersand, false, XK_ampersand, 10), '7');
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_A, false, XK_a, 38), 'A');
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_1, true, XK_KP_1, 87), 97);
}

TEST(VirtualKeys, MapsBothWays) {
    const std::vector<std::pair<uint16_t, uint32_t>> cases = {
        {44, 0xff61 /* Print */}, {'P', 'p'}, {'7', '7'}, {13, 0xff0d}, {32, ' '}, {112, 0xffbe /* F1 */},
        {123, 0xffc9 /* F12 */},  {96, 0xffb0 /* KP_0 */}, {27, 0xff1b}};
    for (auto [vk, sym] : cases) {
        EXPECT_EQ(VirtualKeys::toKeysym(vk), sym) << vk;
        EXPECT_EQ(VirtualKeys::fromKeysym(sym), vk) << vk;
    }
    EXPECT_EQ(VirtualKeys::fromKeysym('Z'), 'Z');
    EXPECT_EQ(VirtualKeys::fromKeysym(0xffb1 /* KP_1 */), 97);  // not the main keyboard's "1"
    EXPECT_EQ(VirtualKeys::toKeysym(0), 0u);
}

TEST(VirtualKeys, OfKeyEventPrefersTheKeysymAndKeepsKeypadApart) {
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_1, false, 0), '1');
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_1, true, 0), 97);
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_1, true, 0xffb1 /* KP_1 */), 97);
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Exclam, false, '!'), '1');  // Shift+1 on the main keyboard
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Z, false, 'Z'), 'Z');
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Return, false, 0), 13);
    EXPECT_EQ(VirtualKeys::ofKeyEvent(Qt::Key_Enter, true, 0xff8d /* KP_Enter */), 13);
}

}  // namespace
