/*
 * Checks the built-in song table as data: field sizes and padding, title encoding, known maxima,
 * and how entries relate to each other. Title() hands out the raw code page 932 bytes, which most
 * of the tests compare directly; Decode() is for the one test that has to count characters. Songs
 * are known by their index here, so moving a row breaks the fixed rows, the groups of equal maxima
 * and the variant lists together. Maxima alone don't show that two entries are versions of one
 * song, so titles are compared as well.
 */
#include "logic/song_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iconv.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Title(int i) {
    return g_songTable[i].szTitle;
}

// Decodes code page 932 to UTF-32 with the Microsoft table; false when a byte does not decode.
bool Decode(const std::string& bytes, std::u32string& out) {
    // Naming the byte order keeps iconv from writing a byte order mark, which would count as a
    // character. The output is read back as char32_t, so the host has to be little-endian too.
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    // (iconv_t)-1 is how iconv_open says it failed.
    if (cd == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
        return false;
    }
    std::string in = bytes;
    // Titles have at most 30 bytes, so 128 characters are ample; a text that did not fit would
    // make iconv fail and Decode() return false.
    char32_t buf[128];
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = reinterpret_cast<char*>(buf);
    std::size_t outLeft = sizeof buf;
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) {
        return false;
    }
    out.assign(buf, static_cast<std::size_t>(reinterpret_cast<char32_t*>(outPtr) - buf));
    return true;
}

// Looks at the whole rest of the field, not just the terminator: a four-character code in its
// six-byte field must be followed by two zero bytes.
bool FieldIsNulPadded(const char* field, std::size_t size) {
    const std::size_t n = std::strlen(field);
    return n < size && std::all_of(field + n, field + size, [](char c) { return c == '\0'; });
}

TEST(SongTable, FieldsKeepTheirBounds) {
    static_assert(SONG_COUNT == 62);
    static_assert(sizeof(SONG_ENTRY::szCode) == 6 && sizeof(SONG_ENTRY::szTitle) == 74);
    std::set<std::string> codes;
    std::set<std::string> titles;
    for (int i = 0; i < SONG_COUNT; ++i) {
        const SONG_ENTRY& e = g_songTable[i];
        const std::string code = e.szCode;
        EXPECT_TRUE(FieldIsNulPadded(e.szCode, sizeof e.szCode)) << i;
        // An assertion rather than an expectation, because the next check indexes the first four
        // characters.
        ASSERT_EQ(code.size(), 4U) << i;
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(code[0])) &&
                    std::islower(static_cast<unsigned char>(code[1])) &&
                    std::isdigit(static_cast<unsigned char>(code[2])) &&
                    std::isdigit(static_cast<unsigned char>(code[3])))
            << i << " " << code;
        EXPECT_TRUE(FieldIsNulPadded(e.szTitle, sizeof e.szTitle)) << i;
        EXPECT_GE(Title(i).size(), 3U) << i;
        EXPECT_LE(Title(i).size(), 30U) << i;
        // The maximum divides the score when a percentage is worked out, so it can't be zero. The
        // upper bound keeps it positive in a signed 32-bit integer as well.
        EXPECT_NE(e.nMaxScore, 0U) << i;
        EXPECT_LT(e.nMaxScore, 0x80000000U) << i;
        codes.insert(code);
        titles.insert(Title(i));
    }
    EXPECT_EQ(codes.size(), 62U) << "codes repeat";
    EXPECT_EQ(titles.size(), 62U) << "titles repeat";
}

TEST(SongTable, TitlesMixAsciiWithDoubleByteCharacters) {
    int fullWidthLatin = 0;
    int fullWidthPunctuation = 0;
    for (int i = 0; i < SONG_COUNT; ++i) {
        std::u32string text;
        ASSERT_TRUE(Decode(Title(i), text)) << i;
        const bool ascii =
            std::any_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
        const bool wide =
            std::any_of(text.begin(), text.end(), [](char32_t c) { return c >= 0x80; });
        EXPECT_TRUE(ascii && wide) << i;
        // No half-width katakana: every non-ASCII character takes two bytes.
        const auto wideCount =
            std::count_if(text.begin(), text.end(), [](char32_t c) { return c >= 0x80; });
        // For example, two ASCII letters and one double-byte character are 3 characters, 1 of them
        // wide, and 4 bytes. A half-width katakana would count as wide but add a single byte, and
        // the sums would differ.
        EXPECT_EQ(Title(i).size(), text.size() + static_cast<std::size_t>(wideCount)) << i;
        for (const char32_t c : text) {
            if ((c >= U'Ａ' && c <= U'Ｚ') || (c >= U'ａ' && c <= U'ｚ')) {
                ++fullWidthLatin;
                // Leaving at the first match makes the counter one of titles, not of characters.
                break;
            }
        }
        for (const char32_t c : text) {
            if (c == U'！' || c == U'（' || c == U'）' || c == U'「' || c == U'」' || c == U'・') {
                ++fullWidthPunctuation;
                break;
            }
        }
    }
    EXPECT_GE(fullWidthLatin, 5);
    EXPECT_GE(fullWidthPunctuation, 5);
}

TEST(SongTable, FixedRowsAndRange) {
    const std::pair<int, std::uint32_t> fixed[] = {
        {0, 69063},  {1, 77771},   {10, 72795}, {22, 72484}, {32, 24590},
        {41, 61288}, {43, 133440}, {53, 93321}, {61, 51336},
    };
    for (const auto& [entry, max] : fixed) {
        EXPECT_EQ(g_songTable[entry].nMaxScore, max) << entry;
    }
    // The strict comparisons show that entry 32 alone has the smallest maximum and entry 43 alone
    // the largest.
    for (int i = 0; i < SONG_COUNT; ++i) {
        if (i != 32) {
            EXPECT_GT(g_songTable[i].nMaxScore, 24590U) << i;
        }
        if (i != 43) {
            EXPECT_LT(g_songTable[i].nMaxScore, 133440U) << i;
        }
    }
}

TEST(SongTable, EqualMaximaFormExactlyTheVariantGroups) {
    std::map<std::uint32_t, std::vector<int>> byMax;
    for (int i = 0; i < SONG_COUNT; ++i) {
        byMax[g_songTable[i].nMaxScore].push_back(i);
    }
    // The 14 groups below hold 32 entries, four groups of three and ten of two; the other 30
    // entries stand alone, and 14 + 30 = 44.
    EXPECT_EQ(byMax.size(), 44U);
    std::map<std::uint32_t, std::vector<int>> shared;
    for (const auto& [max, entries] : byMax) {
        if (entries.size() > 1) {
            shared[max] = entries;
        }
    }
    const std::map<std::uint32_t, std::vector<int>> expected = {
        {77771, {1, 6, 7}},    {58178, {8, 11, 12}}, {53202, {23, 24}}, {99230, {25, 27}},
        {68441, {38, 48}},     {72173, {39, 49}},    {93321, {52, 53}}, {83058, {36, 54, 55}},
        {61288, {41, 56, 57}}, {111981, {58, 59}},   {54757, {2, 14}},  {63776, {5, 34}},
        {74661, {18, 47}},     {91766, {45, 60}},
    };
    EXPECT_EQ(shared, expected);
    // The worked examples of the sheet run on these entries of their own.
    for (const std::uint32_t max : {57867U, 73417U, 83991U}) {
        // Checked before the lookup below, since operator[] would insert an empty list for a
        // missing key.
        ASSERT_EQ(byMax.count(max), 1U) << max;
        EXPECT_EQ(byMax[max].size(), 1U) << max;
    }
}

TEST(SongTable, VariantsCarryTheBaseTitleAndAQualifier) {
    // The literal is split where f or b follows \x83: a hex escape takes in as many hex digits as
    // it finds, so the letter would otherwise become part of the number.
    const std::string duet = "\x81i\x83"
                             "f\x83\x85\x83G\x83"
                             "b\x83g\x81j";                          // （デュエット）
    const std::string karaoke = "\x81i\x83J\x83\x89\x83I\x83P\x81j"; // （カラオケ）
    const std::string open = "\x81i";                                // （
    const std::string close = "\x81j";                               // ）
    // (base, variant, qualifier: duet, karaoke, a singer in parentheses, or a version mark)
    enum Kind { Duet, Karaoke, Singer, Version };
    struct Variant {
        int base;
        int entry;
        Kind kind;
    };
    const Variant variants[] = {
        {1, 6, Singer},    {1, 7, Duet},     {8, 11, Singer},  {8, 12, Duet},
        {25, 27, Version}, {38, 48, Singer}, {39, 49, Singer}, {58, 59, Karaoke},
    };
    for (const auto& v : variants) {
        const std::string base = Title(v.base);
        const std::string title = Title(v.entry);
        ASSERT_EQ(title.compare(0, base.size(), base), 0) << v.entry;
        const std::string qualifier = title.substr(base.size());
        switch (v.kind) {
        case Duet:
            EXPECT_EQ(qualifier, duet) << v.entry;
            break;
        case Karaoke:
            EXPECT_EQ(qualifier, karaoke) << v.entry;
            break;
        case Singer:
            EXPECT_EQ(qualifier.substr(0, 2), open) << v.entry;
            EXPECT_EQ(qualifier.substr(qualifier.size() - 2), close) << v.entry;
            // The duet and karaoke marks stand in full-width parentheses as well, so the brackets
            // alone don't prove a singer's name.
            EXPECT_NE(qualifier, duet);
            EXPECT_NE(qualifier, karaoke);
            break;
        case Version:
            EXPECT_NE(qualifier.find("Ver."), std::string::npos) << v.entry;
            break;
        }
    }
    // One song by two singers: the same base, two names in parentheses; 22 is its duet.
    const std::pair<int, int> pairs[] = {{23, 24}, {52, 53}, {54, 55}, {56, 57}};
    for (const auto& [a, b] : pairs) {
        const std::string ta = Title(a);
        const std::size_t cut = ta.rfind(open);
        ASSERT_NE(cut, std::string::npos) << a;
        const std::string base = ta.substr(0, cut);
        // The added 2 is the byte length of the opening parenthesis: the second title must have it
        // right after the shared base.
        EXPECT_EQ(Title(b).compare(0, base.size() + 2, base + open), 0) << b;
        EXPECT_NE(ta, Title(b));
    }
    EXPECT_EQ(Title(22), Title(23).substr(0, Title(23).rfind(open)) + duet);

    // Entries sharing a maximum by chance are unrelated songs.
    const std::pair<int, int> unrelated[] = {{2, 14},  {5, 34},  {18, 47},
                                             {45, 60}, {36, 54}, {41, 56}};
    for (const auto& [a, b] : unrelated) {
        // Six bytes are three double-byte characters or six ASCII ones, enough to tell these
        // titles apart.
        EXPECT_NE(Title(b).compare(0, 6, Title(a), 0, 6), 0) << a << " " << b;
    }
}

TEST(SongTable, NoOrderIsImposed) {
    std::vector<std::string> titles;
    std::vector<std::string> codes;
    std::vector<std::uint32_t> maxima;
    for (const SONG_ENTRY& e : g_songTable) {
        titles.emplace_back(e.szTitle);
        codes.emplace_back(e.szCode);
        maxima.push_back(e.nMaxScore);
    }
    // With no column in ascending order, a binary search on title, code or maximum would miss
    // entries; a lookup has to scan.
    EXPECT_FALSE(std::is_sorted(titles.begin(), titles.end()));
    EXPECT_FALSE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_FALSE(std::is_sorted(maxima.begin(), maxima.end()));
}

} // namespace
