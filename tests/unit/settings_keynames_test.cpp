/*
 * Checks the mapping between key names and 16-bit key codes in both directions, using parameter
 * tables. A name found in the table (ENTER, SHIFT, CTRL, ALT, SPACE, F1 to F12) gives its code
 * whatever its letter case. Any other name gives the code of its first character, with ASCII
 * letters upper-cased, Latin-1 characters kept and a character outside Latin-1 turned into '?'.
 * The round trip at the end ties both directions together.
 */
#include <gtest/gtest.h>

#include "settings/KeyNames.h"

namespace {

// One row of the name table: the text handed to keyNameToCode and the code it must give.
struct NameCase {
    const char* text;
    uint16_t code;
};

class KeyNameToCodeTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeyNameToCodeTest, GivesTheCode) {
    EXPECT_EQ(keyNameToCode(QString::fromLatin1(GetParam().text)), GetParam().code) << GetParam().text;
}

// Worked from the rows below: F13 is no table name, so only its 'F' counts, giving 70. A leading
// blank makes the space the first character (32), a trailing blank leaves 'E' (69), and the empty
// name gives 0.
INSTANTIATE_TEST_SUITE_P(table, KeyNameToCodeTest,
                         ::testing::Values(NameCase{"ENTER", 13}, NameCase{"enter", 13}, NameCase{"Enter", 13},
                                           NameCase{"SHIFT", 16}, NameCase{"ctrl", 17}, NameCase{"Alt", 18},
                                           NameCase{"space", 32}, NameCase{"F1", 112}, NameCase{"f5", 116},
                                           NameCase{"F12", 123},
                                           // Not in the table: the first character counts.
                                           NameCase{"F13", 70}, NameCase{"ESC", 69}, NameCase{"TAB", 84},
                                           NameCase{"HOME", 72}, NameCase{" ENTER", 32}, NameCase{"ENTER ", 69},
                                           NameCase{"", 0}, NameCase{"P", 80}, NameCase{"p", 80},
                                           NameCase{"7", 55}, NameCase{",", 44},
                                           // Only ASCII letters change case; Latin-1 keeps its code.
                                           NameCase{"\xE9", 0xE9}, NameCase{"\xFF", 0xFF}));

TEST(keyNameToCode, NonLatin1CharacterGivesQuestionMark) {
    EXPECT_EQ(keyNameToCode(QStringLiteral("\u20AC")), uint16_t('?'));
}

struct CodeCase {
    uint16_t code;
    QString Name;
};

class KeyCodeToNameTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(KeyCodeToNameTest, GivesTheName) {
    EXPECT_EQ(keyCodeToName(GetParam().code), GetParam().Name) << GetParam().code;
}

// Only the low byte becomes a character: 300 is 0x12C, whose low byte 44 is ',', and 0xFFFF keeps
// 0xFF. Code 0 gives a string holding one NUL, not an empty one.
INSTANTIATE_TEST_SUITE_P(table, KeyCodeToNameTest,
                         ::testing::Values(CodeCase{13, "ENTER"}, CodeCase{16, "SHIFT"}, CodeCase{17, "CTRL"},
                                           CodeCase{18, "ALT"}, CodeCase{32, "SPACE"}, CodeCase{112, "F1"},
                                           CodeCase{116, "F5"}, CodeCase{123, "F12"}, CodeCase{80, "P"},
                                           CodeCase{97, "a"}, CodeCase{300, ","}, CodeCase{0xFFFF, "\u00FF"},
                                           CodeCase{0, QString(QChar(u'\0'))}));

TEST(keyCodeToName, CodeZeroIsOneCharacter) {
    EXPECT_EQ(keyCodeToName(0).size(), 1);
}

TEST(KeyNames, RoundTripBackToEveryCodeButLowerCaseLetters) {
    for (int code = 0; code <= 255; ++code) {
        const uint16_t back = keyNameToCode(keyCodeToName(static_cast<uint16_t>(code)));
        // A lower-case letter's one-character name is upper-cased on the way back, so 'a' (97)
        // returns as 'A' (65).
        if (code >= 97 && code <= 111)
            EXPECT_EQ(back, code - 32) << code;  // a to o come back upper case
        else
            EXPECT_EQ(back, code) << code;
    }
    // p to z are the F-key codes, whose names come back whole.
    EXPECT_EQ(keyNameToCode(keyCodeToName(300)), 44);
    // 0x1000 + 123 keeps 123 in its low byte, so it is named F12, and that name maps back to 123
    // rather than to the code passed in.
    EXPECT_EQ(keyNameToCode(keyCodeToName(0x1000 + 123)), 123);
}

}  // namespace
