// The conversions read tables written at build time from iconv's own answers; these tests hold
// them to iconv itself, byte for byte, so that the tables can never drift from it: every byte,
// every pair of bytes, every code point, malformed UTF-8, and long mixed texts both ways.
#include "logic/cp932.h"
#include "tools/cp932_iconv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

using cp932_iconv::Utf8;

const std::string kReplacement = "\xEF\xBF\xBD";

// Cp932IsText as it is defined: no NUL, and no replacement character in iconv's UTF-8.
bool IsTextByDefinition(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos &&
           cp932_iconv::Cp932ToUtf8(bytes).find(kReplacement) == std::string::npos;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char hex[4];
    for (const char c : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

std::string Hex(std::u32string_view chars) {
    std::string out;
    char hex[12];
    for (const char32_t c : chars) {
        std::snprintf(hex, sizeof hex, " U+%04X", static_cast<unsigned>(c));
        out += hex;
    }
    return out;
}

// Compares the tables' conversions with iconv's on many inputs, keeping only the first few
// disagreements so that a broken table reports readably.
class Differential {
public:
    // `bytes` as code page 932.
    void Check(std::string_view bytes) {
        Next();
        const std::string table = Cp932ToUtf8(bytes);
        const std::string iconv = cp932_iconv::Cp932ToUtf8(bytes);
        if (table != iconv) {
            Note("Cp932ToUtf8 of" + Hex(bytes) + " is" + Hex(table) + ", iconv gives" + Hex(iconv));
        }
        if (Cp932IsText(bytes) != IsTextByDefinition(bytes)) {
            Note("Cp932IsText of" + Hex(bytes) + " is " + (Cp932IsText(bytes) ? "true" : "false"));
        }
    }
    // `text` as UTF-8, well formed or not.
    void CheckUtf8(std::string_view text) {
        Next();
        const std::string table = Utf8ToCp932(text);
        const std::string iconv = cp932_iconv::Utf8ToCp932(text);
        if (table != iconv) {
            Note("Utf8ToCp932 of" + Hex(text) + " is" + Hex(table) + ", iconv gives" + Hex(iconv));
        }
        const std::u32string missing = Cp932MissingChars(text);
        const std::u32string iconvMissing = cp932_iconv::Cp932MissingChars(text);
        if (missing != iconvMissing) {
            Note("Cp932MissingChars of" + Hex(text) + " is" + Hex(missing) + ", iconv gives" +
                 Hex(iconvMissing));
        }
    }
    ~Differential() {
        EXPECT_EQ(m_failures, 0U) << m_failures << " of " << m_checked << " inputs differ:\n"
                                  << m_report;
    }
    Differential() = default;
    Differential(const Differential&) = delete;
    Differential& operator=(const Differential&) = delete;

private:
    void Next() {
        ++m_checked;
        m_noted = false;
    }
    void Note(const std::string& what) {
        if (!m_noted) {
            ++m_failures;
            m_noted = true;
        }
        if (++m_notes <= 10) {
            m_report += what + "\n";
        }
    }
    std::size_t m_checked = 0;
    std::size_t m_failures = 0;
    std::size_t m_notes = 0;
    bool m_noted = false;
    std::string m_report;
};

TEST(Cp932Table, IconvHasTheCodePage) {
    ASSERT_TRUE(cp932_iconv::Available()) << "no CP932 converter: the tables go unchecked";
}

TEST(Cp932Table, EveryByteAndEveryPairAsIconvConvertsThem) {
    Differential d;
    for (unsigned a = 0; a < 256; ++a) {
        const char one = static_cast<char>(a);
        d.Check(std::string_view(&one, 1));
        for (unsigned b = 0; b < 256; ++b) {
            // A third byte of each kind: ASCII, a lead byte, and two bytes that start nothing.
            char three[3] = {one, static_cast<char>(b), 0};
            d.Check(std::string_view(three, 2));
            for (const char c : {'A', '\x81', '\x80', '\xFF'}) {
                three[2] = c;
                d.Check(std::string_view(three, 3));
            }
        }
    }
}

// 3,000 texts of up to maxPieces pieces each (seeded): mostly the given pieces, a random byte
// one time in four.
template <std::size_t N, class Check>
void ForRandomTexts(const std::string_view (&pieces)[N], int maxPieces, const Check& check) {
    std::mt19937 gen(932);
    std::uniform_int_distribution<std::size_t> piece(0, N - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> length(0, maxPieces);
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        for (int k = length(gen); k > 0; --k) {
            if (gen() % 4 == 0) {
                text += static_cast<char>(anyByte(gen));
            } else {
                text += pieces[piece(gen)];
            }
        }
        check(text);
    }
}

// Long texts of names as they come, with broken bytes thrown in: the steps must join up as
// iconv's do, in every order.
TEST(Cp932Table, LongMixedTextsAsIconvConvertsThem) {
    const std::string_view pieces[] = {
        "Taro ",    "\x82\xA0", "\x83\x5C", "\x8E\x52\x93\x63",
        "\xB1\xB2", "\x87\x40", "\xF0\x40", "\x81\x5F",
        "\x81\x60", "\\~",      "\x80",     "\xA0",
        "\xFD",     "\xFE",     "\xFF",     std::string_view("\0", 1),
        "\x82",     "\x82\x20", "\x82\x41", "\x81\x7F",
        "\xE0",     "\xEA\xA4", "\xFC\xFC"};
    Differential d;
    ForRandomTexts(pieces, 200, [&d](const std::string& text) { d.Check(text); });
}

// Code points each alone: every one of the BMP and of plane 14, where iconv takes the tag
// characters and writes nothing for them, and of the other planes, where the code page holds
// nothing, each plane's ends and every 17th. They cover what the code page holds, what it holds
// twice (the reverse picks one of the two) and what becomes "?".
TEST(Cp932Table, EveryCodePointAsIconvWritesIt) {
    Differential d;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const char32_t plane = c >> 16;
        const char32_t inPlane = c & 0xFFFF;
        const bool whole = plane == 0 || plane == 14;
        const bool sampled = inPlane < 0x100 || inPlane >= 0xFF00 || inPlane % 17 == 0;
        if ((whole || sampled) && (c < 0xD800 || c > 0xDFFF)) {
            d.CheckUtf8(Utf8(c));
        }
    }
}

// Malformed UTF-8 where iconv's reading and ours could part: every lead byte with every byte
// after it, alone (cut off) and followed by continuation bytes, which gives overlong forms,
// surrogates, code points past U+10FFFF and stray continuation bytes, each then followed by a
// character that must come through.
TEST(Cp932Table, MalformedUtf8AsIconvReadsIt) {
    Differential d;
    for (unsigned a = 0x80; a < 0x100; ++a) {
        for (unsigned b = 0; b < 0x100; ++b) {
            std::string text{static_cast<char>(a), static_cast<char>(b)};
            d.CheckUtf8(text);
            for (const char* tail : {"\x80", "\x80\x80", "\x80\x80\xE3\x81\x82"}) {
                d.CheckUtf8(text + tail);
            }
        }
    }
}

// Long texts in UTF-8, well formed and not, in every order: the characters must join up as
// iconv's do.
TEST(Cp932Table, LongUtf8TextsAsIconvWritesThem) {
    const std::string_view pieces[] = {"Taro ",
                                       "あ",
                                       "山",
                                       "ｱ",
                                       "①",
                                       "〜",
                                       "～",
                                       "‖",
                                       "−",
                                       "¥",
                                       "‾",
                                       "—",
                                       "―",
                                       "¢",
                                       "\uE000",
                                       "é",
                                       "한",
                                       "😀",
                                       "\U000E0001",
                                       "\U000E007F",
                                       "\U000E0080",
                                       "\uFFFD",
                                       "\uFEFF",
                                       std::string_view("\0", 1),
                                       "\x80",
                                       "\xFF",
                                       "\xC1\x9C",
                                       "\xE3\x81",
                                       "\xED\xA0\x80",
                                       "\xF0\x9F\x98",
                                       "\xF4\x90\x80\x80",
                                       "\xE0\x80\xAF"};
    Differential d;
    ForRandomTexts(pieces, 100, [&d](const std::string& text) { d.CheckUtf8(text); });
}

// What the tables give at the places where a reader of names is most easily wrong.
TEST(Cp932Table, BytesThatStartNothingAndCutOffLeadBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
        bool text;
    };
    const Case cases[] = {
        {"hiragana and kanji", "\x82\xA0\x8E\x52", "あ山", true},
        {"halfwidth katakana", "\xB1x", "ｱx", true},
        {"user-defined area", "\xF0\x40", "\uE000", true},
        {"0x80, 0xA0 and 0xFD-0xFF start nothing", "\x80\xA0\xFD\xFE\xFF",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"lead byte cut off at the end", "\x82\xA0\x82", "あ\uFFFD", false},
        {"lead byte before a space keeps the space", "\x82 a", "\uFFFD a", false},
        {"unassigned pair: the trail byte is read anew", "\x82\x41", "\uFFFDA", false},
        {"lead byte before 0xFF", "\x82\xFF", "\uFFFD\uFFFD", false},
        {"NUL converts but is no text", std::string("\x82\xA0\0", 3), std::string("あ\0", 4),
         false},
        {"empty", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cp932ToUtf8(c.bytes), c.utf8);
        EXPECT_EQ(Cp932IsText(c.bytes), c.text);
    }
}

// The way back at the places where a writer of names is most easily wrong.
TEST(Cp932Table, CharactersHeldTwiceMalformedAndUnseenUtf8) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string cp932;
        std::u32string missing;
    };
    const Case cases[] = {
        {"yen sign and overline are the ASCII bytes", "¥‾", "\x5C\x7E", U""},
        {"em dash is written as the horizontal bar's bytes", "—―", "\x81\x5C\x81\x5C", U""},
        {"wave dash and fullwidth tilde", "〜～", "\x81\x60\x81\x60", U""},
        {"tag characters are taken and write nothing", "a\U000E0001\U000E007Fb", "ab", U""},
        {"past the tags is no character of the code page", "a\U000E0080b", "a?b", U"\U000E0080"},
        {"overlong form of a backslash", "\xC1\x9C!", "?!", U"\uFFFD"},
        {"surrogate", "\xED\xA0\x80!", "?!", U"\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80!", "?!", U"\uFFFD"},
        {"U+FFFD itself", "\uFFFD", "?", U"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
        EXPECT_EQ(Cp932MissingChars(c.utf8), c.missing);
    }
}

} // namespace
