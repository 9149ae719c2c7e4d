#include <gtest/gtest.h>

#include "settings/KeyNames.h"

namespace {

struct TNameCase {
    const char* Text;
    uint16_t Code;
};

class KeyNameToCodeTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(KeyNameToCodeTest, GivesTheCode) {
    EXPECT_EQ(KeyNameToCode(QString::fromLatin1(GetParam().Text)), GetParam().Code) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(Table, KeyNameToCodeTest,
                         ::testing::Values(TNameCase{"ENTER", 13}, TNameCase{"enter", 13}, TNameCase{"Enter", 13},
                                           TNameCase{"SHIFT", 16}, TNameCase{"ctrl", 17}, TNameCase{"Alt", 18},
                                           TNameCase{"space", 32}, TNameCase{"F1", 112}, TNameCase{"f5", 116},
                                           TNameCase{"F12", 123},
                                           // Not in the table: the first character counts.
                                           TNameCase{"F13", 70}, TNameCase{"ESC", 69}, TNameCase{"TAB", 84},
                                           TNameCase{"HOME", 72}, TNameCase{" ENTER", 32}, TNameCase{"ENTER ", 69},
                                           TNameCase{"", 0}, TNameCase{"P", 80}, TNameCase{"p", 80},
                                           TNameCase{"7", 55}, TNameCase{",", 44},
                                           // Only ASCII letters change case; Latin-1 keeps its code.
                                           TNameCase{"\xE9", 0xE9}, TNameCase{"\xFF", 0xFF}));

TEST(KeyNameToCode, NonLatin1CharacterGivesQuestionMark) {
    EXPECT_EQ(KeyNameToCode(QStringLiteral("\u20AC")), uint16_t('?'));
}

struct TCodeCase {
    uint16_t Code;
    QString Name;
};

class KeyCodeToNameTest : public ::testing::TestWithParam<TCodeCase> {};

TEST_P(KeyCodeToNameTest, GivesTheName) {
    EXPECT_EQ(KeyCodeToName(GetParam().Code), GetParam().Name) << GetParam().Code;
}

INSTANTIATE_TEST_SUITE_P(Table, KeyCodeToNameTest,
                         ::testing::Values(TCodeCase{13, "ENTER"}, TCodeCase{16, "SHIFT"}, TCodeCase{17, "CTRL"},
                                           TCodeCase{18, "ALT"}, TCodeCase{32, "SPACE"}, TCodeCase{112, "F1"},
                                           TCodeCase{116, "F5"}, TCodeCase{123, "F12"}, TCodeCase{80, "P"},
                                           TCodeCase{97, "a"}, TCodeCase{300, ","}, TCodeCase{0xFFFF, "\u00FF"},
                                           TCodeCase{0, QString(QChar(u'\0'))}));

TEST(KeyCodeToName, CodeZeroIsOneCharacter) {
    EXPECT_EQ(KeyCodeToName(0).size(), 1);
}

TEST(KeyNames, RoundTripBackToEveryCodeButLowerCaseLetters) {
    for (int code = 0; code <= 255; ++code) {
        const uint16_t back = KeyNameToCode(KeyCodeToName(static_cast<uint16_t>(code)));
        if (code >= 97 && code <= 111)
            EXPECT_EQ(back, code - 32) << code;  // a to o come back upper case
        else
            EXPECT_EQ(back, code) << code;
    }
    // p to z are the F-key codes, whose names come back whole.
    EXPECT_EQ(KeyNameToCode(KeyCodeToName(300)), 44);
    EXPECT_EQ(KeyNameToCode(KeyCodeToName(0x1000 + 123)), 123);
}

}  // namespace
