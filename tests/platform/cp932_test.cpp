#include "platform/qt/cp932.h"

#include "logic/cp932.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* name;
    std::string bytes;
    char32_t unicode;
};

// The characters where the Microsoft table parts from other Shift-JIS tables.
const Row kRows[] = {
    {"backslash", "\x5C", U'\u005C'},
    {"tilde", "\x7E", U'\u007E'},
    {"fullwidth reverse solidus", "\x81\x5F", U'\uFF3C'},
    {"fullwidth tilde", "\x81\x60", U'\uFF5E'},
    {"fullwidth hyphen-minus", "\x81\x7C", U'\uFF0D'},
    {"circled digit one", "\x87\x40", U'\u2460'},
    {"hiragana a", "\x82\xA0", U'\u3042'},
    {"halfwidth katakana a", "\xB1", U'\uFF71'},
};

QString FromCodePoint(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

TEST(Cp932, MicrosoftTableBothWays) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Cp932ToUnicode(row.bytes), FromCodePoint(row.unicode));
        EXPECT_EQ(UnicodeToCp932(FromCodePoint(row.unicode)), row.bytes);
    }
}

TEST(Cp932, MixedTextRoundTrips) {
    const std::string bytes = "Score \x82\xA0\x81\x60 12\\34~";
    EXPECT_EQ(Cp932ToUnicode(bytes), QString::fromUtf8("Score あ～ 12\\34~"));
    EXPECT_EQ(UnicodeToCp932(Cp932ToUnicode(bytes)), bytes);
}

TEST(Cp932, CharacterOutsideTheCodePageBecomesQuestionMark) {
    // A Korean syllable, an emoji (a surrogate pair) and a Latin letter with
    // macron, none of them in the table.
    EXPECT_EQ(UnicodeToCp932(QString::fromUtf8("a\uAC00b\U0001F600c\u0100d")), "a?b?c?d");
}

TEST(Cp932, BytesThatAreNoCharacterBecomeReplacementCharacters) {
    // 0xA0 starts nothing; a lead byte at the very end has lost its trail byte.
    EXPECT_EQ(Cp932ToUnicode("x\xA0y"), QString::fromUtf8("x\uFFFDy"));
    EXPECT_EQ(Cp932ToUnicode("z\x82"), QString::fromUtf8("z\uFFFD"));
}

// What the name check lists: the characters that would become "?", each
// once; characters the table holds under another code point are held.
TEST(Cp932, MissingCharactersAreListedOnce) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u32string missing;
    };
    const Case cases[] = {
        {"ASCII", "Bob 42", U""},
        {"Japanese", "山田ソ表ｱ①", U""},
        {"held under another code point", "〜‖−¢£¬—¥‾", U""},
        {"accented Latin and an emoji", "Café😀", U"é😀"},
        {"each once, in order", "éaé😀é", U"é😀"},
        {"Hangul and a combining accent beside Greek", "한αe\u0301", U"한\u0301"},
        {"zero-width joiner and variation selector", "❤\uFE0F\u200D", U"❤\uFE0F\u200D"},
        {"malformed UTF-8",
         "a\xFF"
         "b\xE3\x81",
         U"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cp932MissingChars(c.utf8), c.missing);
        // Exactly the characters that the conversion replaces.
        EXPECT_EQ(c.missing.empty(), Utf8ToCp932(c.utf8).find('?') == std::string::npos);
    }
}

// A cut-off UTF-8 sequence is one "?" and takes nothing after it along.
TEST(Cp932, CutOffSequenceSparesTheNextCharacter) {
    EXPECT_EQ(Utf8ToCp932("\xE3\xC3\xA9x"), "??x");
    EXPECT_EQ(Utf8ToCp932("\xF0\x9F\x98\xE3\x81\x82"), "?\x82\xA0");
}

TEST(Cp932, EmptyTexts) {
    EXPECT_TRUE(Cp932ToUnicode("").isEmpty());
    EXPECT_TRUE(UnicodeToCp932(QString()).empty());
}

} // namespace
