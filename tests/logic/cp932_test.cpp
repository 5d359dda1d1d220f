// Cp932ToUtf8 reads from a table made out of iconv's own answers; these tests hold it to iconv
// byte for byte over every byte, every pair of bytes, and long mixed texts.
#include "logic/cp932.h"
#include "logic/cp932_detail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

using cp932_detail::IconvCp932ToUtf8;

const std::string kReplacement = "\xEF\xBF\xBD";

// Cp932IsText as it is defined: no NUL, and no replacement character in iconv's UTF-8.
bool IsTextByDefinition(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos &&
           IconvCp932ToUtf8(bytes).find(kReplacement) == std::string::npos;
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

// Compares the table road with iconv on many inputs, keeping only the first few disagreements so
// that a broken table reports readably.
class Differential {
public:
    void Check(std::string_view bytes) {
        ++m_checked;
        const std::string table = Cp932ToUtf8(bytes);
        const std::string iconv = IconvCp932ToUtf8(bytes);
        if (table != iconv) {
            Note("Cp932ToUtf8 of" + Hex(bytes) + " is" + Hex(table) + ", iconv gives" + Hex(iconv));
        }
        if (Cp932IsText(bytes) != IsTextByDefinition(bytes)) {
            Note("Cp932IsText of" + Hex(bytes) + " is " + (Cp932IsText(bytes) ? "true" : "false"));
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
    void Note(const std::string& what) {
        if (++m_failures <= 10) {
            m_report += what + "\n";
        }
    }
    std::size_t m_checked = 0;
    std::size_t m_failures = 0;
    std::string m_report;
};

TEST(Cp932Table, IsBuiltFromTheConverter) {
    ASSERT_TRUE(cp932_detail::HasTable()) << "no CP932 converter: the table road is untested";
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

// Long texts of names as they come, with broken bytes thrown in: the steps must join up as
// iconv's do, in every order.
TEST(Cp932Table, LongMixedTextsAsIconvConvertsThem) {
    std::mt19937 gen(932);
    const std::string_view pieces[] = {
        "Taro ",    "\x82\xA0", "\x83\x5C", "\x8E\x52\x93\x63",
        "\xB1\xB2", "\x87\x40", "\xF0\x40", "\x81\x5F",
        "\x81\x60", "\\~",      "\x80",     "\xA0",
        "\xFD",     "\xFE",     "\xFF",     std::string_view("\0", 1),
        "\x82",     "\x82\x20", "\x82\x41", "\x81\x7F",
        "\xE0",     "\xEA\xA4", "\xFC\xFC"};
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> length(0, 200);
    Differential d;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        for (int k = length(gen); k > 0; --k) {
            if (gen() % 4 == 0) {
                text += static_cast<char>(anyByte(gen));
            } else {
                text += pieces[piece(gen)];
            }
        }
        d.Check(text);
    }
}

// What the table gives at the places where a reader of names is most easily wrong.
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

} // namespace
