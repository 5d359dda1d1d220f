// Build-time generator: asks glibc's iconv "CP932" what it does with every byte, every lead byte
// and every byte after it, and every Unicode code point, and writes the answers as the constant
// tables of logic/cp932_table.h. The conversions then use no iconv at run time, and no work before
// their first byte. Building these tables on first use, by the same questions, cost 12 million
// instructions a run: callgrind counts `quelmar-standings --format csv` on a 300-line contest at
// 19.3 million instructions with it and 7.4 million with these, on 3,000 lines 65.5 and 53.5
// million.
//
// Any answer the tables cannot hold fails the build, and no output is left behind.
//
//   make_cp932_table <out.cpp>

#include "logic/cp932_table.h"
#include "tools/cp932_iconv.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cp932_table::Code;
using cp932_table::Step;

std::string Hex(std::string_view bytes) {
    std::string out;
    char hex[4];
    for (const char c : bytes) {
        std::snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ",
                      static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

class Generator {
public:
    bool ok() const { return m_ok; }

    // The steps from code page 932, read from iconv: each byte alone, and each lead byte (one
    // iconv finds incomplete alone) with every byte after it. A longer text meets the same
    // answers: the code page has no shift state, and where iconv stops the conversion writes
    // U+FFFD and goes on one byte further.
    void ReadSteps() {
        m_rowOf.fill(0);
        m_pairs.assign(cp932_table::kRow, 0); // row 0, never read as a step
        for (unsigned b = 0; b < 256; ++b) {
            const std::string lead(1, static_cast<char>(b));
            const cp932_iconv::Answer alone = cp932_iconv::AskToUtf8(lead);
            Step& step = m_single[b];
            if (alone.error == 0 && alone.taken == 1) {
                step = CharacterStep(lead, alone.out, false);
            } else if (alone.error == EILSEQ && alone.taken == 0) {
                step = cp932_table::kReplacement;
            } else if (alone.error == EINVAL && alone.taken == 0) {
                step = cp932_table::kLead | cp932_table::kTakesTwo;
                m_rowOf[b] = static_cast<std::uint16_t>(m_pairs.size() / cp932_table::kRow);
                for (unsigned t = 0; t < 256; ++t) {
                    const std::string two = lead + static_cast<char>(t);
                    const cp932_iconv::Answer pair = cp932_iconv::AskToUtf8(two);
                    if (pair.error == 0 && pair.taken == 2) {
                        m_pairs.push_back(CharacterStep(two, pair.out, true));
                    } else if (pair.error == EILSEQ && pair.taken == 0) {
                        // The lead byte alone is replaced, and this byte read anew.
                        m_pairs.push_back(cp932_table::kReplacement);
                    } else {
                        Unexpected(two, pair);
                        m_pairs.push_back(0);
                    }
                }
                m_pairs.push_back(cp932_table::kReplacement); // cut off at the end
            } else {
                Unexpected(lead, alone);
            }
        }
    }

    // The bytes iconv writes for each code point, asked one by one. Each converts alone as it
    // does within a text: the conversion holds no state between characters.
    void ReadCodes() {
        m_pageOf.fill(0);
        m_pages.assign(1, EmptyPage()); // row 0: nothing held
        std::array<Code, 256> page = EmptyPage();
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            const Code code = (c >= 0xD800 && c <= 0xDFFF) ? cp932_table::kNotHeld : CodeOf(c);
            if (c < 0x10000) {
                page[c & 0xFF] = code;
                if ((c & 0xFF) == 0xFF) {
                    if (page != EmptyPage()) {
                        m_pageOf[c >> 8] = static_cast<std::uint16_t>(m_pages.size());
                        m_pages.push_back(page);
                    }
                    page = EmptyPage();
                }
            } else if (code != cp932_table::kNotHeld) {
                m_astral.push_back({c, code});
            }
        }
    }

    // The conversions copy a text of ASCII as it is, without a look at the tables.
    void CheckAscii() {
        for (unsigned c = 0; c < 0x80; ++c) {
            if (m_pages[m_pageOf[0]][c] != c ||
                m_single[c] != (c | Step{1} << cp932_table::kSizeShift)) {
                Fail("ASCII " + Hex(std::string(1, static_cast<char>(c))) +
                     " does not convert to itself both ways");
            }
        }
    }

    std::string Source() const {
        std::ostringstream out;
        out << "// Generated by tools/make_cp932_table from glibc's iconv \"CP932\"; do not edit.\n"
            << "#include \"logic/cp932_table.h\"\n\n"
            << "namespace cp932_table {\n\n";
        out << "const std::array<Step, 256> kSingle = {";
        Numbers(out, m_single.begin(), m_single.end(), 8);
        out << "};\n\nconst std::array<std::uint16_t, 256> kRowOf = {";
        Numbers(out, m_rowOf.begin(), m_rowOf.end(), 4);
        out << "};\n\nconst Step kPairs[] = {";
        Numbers(out, m_pairs.begin(), m_pairs.end(), 8);
        out << "};\n\nconst std::array<std::uint16_t, 256> kPageOf = {";
        Numbers(out, m_pageOf.begin(), m_pageOf.end(), 4);
        out << "};\n\nconst std::array<Code, 256> kPages[] = {\n";
        for (const std::array<Code, 256>& page : m_pages) {
            out << "{";
            Numbers(out, page.begin(), page.end(), 4);
            out << "},\n";
        }
        out << "};\n\nconst Astral kAstral[] = {\n";
        for (const cp932_table::Astral& a : m_astral) {
            char line[40];
            std::snprintf(line, sizeof line, "    {0x%X, 0x%X},\n",
                          static_cast<unsigned>(a.codePoint), static_cast<unsigned>(a.code));
            out << line;
        }
        if (m_astral.empty()) {
            out << "    {0, kNotHeld}, // none: a placeholder past kAstralCount\n";
        }
        out << "};\nconst std::size_t kAstralCount = " << m_astral.size() << ";\n\n"
            << "} // namespace cp932_table\n";
        return out.str();
    }

private:
    static std::array<Code, 256> EmptyPage() {
        std::array<Code, 256> page;
        page.fill(cp932_table::kNotHeld);
        return page;
    }

    template <class It>
    static void Numbers(std::ostringstream& out, It begin, It end, int digits) {
        int column = 0;
        for (It it = begin; it != end; ++it) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "%s0x%0*X,", column == 0 ? "\n    " : " ", digits,
                          static_cast<unsigned>(*it));
            out << hex;
            column = (column + 1) % (digits == 8 ? 8 : 12);
        }
        out << "\n";
    }

    // The step for input that iconv made into `utf8`: exactly one character of at most three
    // bytes, which one word holds.
    Step CharacterStep(const std::string& in, const std::string& utf8, bool takesTwo) {
        const auto n = utf8.size();
        const auto lead = utf8.empty() ? 0 : static_cast<unsigned char>(utf8[0]);
        const std::size_t announced = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (n == 0 || n > 3 || announced != n) {
            Fail("CP932 " + Hex(in) + " converts to UTF-8 " + Hex(utf8) +
                 ", not one character of one to three bytes");
            return 0;
        }
        Step step = static_cast<Step>(n) << cp932_table::kSizeShift |
                    (takesTwo ? cp932_table::kTakesTwo : 0);
        for (std::size_t k = 0; k < n; ++k) {
            step |= Step{static_cast<unsigned char>(utf8[k])} << (8 * k);
        }
        if (utf8 == "\xEF\xBF\xBD") {
            step |= cp932_table::kReplaced;
        }
        return step;
    }

    Code CodeOf(char32_t c) {
        const std::string utf8 = Utf8(c);
        const cp932_iconv::Answer answer = cp932_iconv::AskToCp932(utf8);
        if (answer.error == EILSEQ && answer.taken == 0) {
            return cp932_table::kNotHeld;
        }
        const std::string& out = answer.out;
        // The output is sized by the input: no character may grow.
        if (answer.error != 0 || answer.taken != utf8.size() || out.size() > utf8.size() ||
            out.size() > 2) {
            Unexpected(utf8, answer);
            return cp932_table::kNotHeld;
        }
        if (out.empty()) {
            return cp932_table::kNothing;
        }
        const auto first = static_cast<unsigned char>(out[0]);
        if (out.size() == 1) {
            return first;
        }
        if (first == 0x00 || first == 0xFF) {
            Unexpected(utf8, answer); // the code could not be told from one byte or a mark
            return cp932_table::kNotHeld;
        }
        return static_cast<Code>(first << 8 | static_cast<unsigned char>(out[1]));
    }

    void Unexpected(const std::string& in, const cp932_iconv::Answer& answer) {
        Fail("iconv took " + std::to_string(answer.taken) + " of " + Hex(in) + ", wrote " +
             (answer.out.empty() ? std::string("nothing") : Hex(answer.out)) +
             (answer.error == 0 ? std::string() : ", errno " + std::to_string(answer.error)) +
             ": the tables cannot hold that");
    }

    void Fail(const std::string& why) {
        std::cerr << "make_cp932_table: " << why << "\n";
        m_ok = false;
    }

    bool m_ok = true;
    std::array<Step, 256> m_single{};
    std::array<std::uint16_t, 256> m_rowOf{};
    std::vector<Step> m_pairs;
    std::array<std::uint16_t, 256> m_pageOf{};
    std::vector<std::array<Code, 256>> m_pages;
    std::vector<cp932_table::Astral> m_astral;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_cp932_table <out.cpp>\n";
        return 2;
    }
    if (!cp932_iconv::Available()) {
        std::cerr << "make_cp932_table: iconv has no CP932\n";
        std::remove(argv[1]);
        return 1;
    }
    Generator generator;
    generator.ReadSteps();
    generator.ReadCodes();
    generator.CheckAscii();
    if (!generator.ok()) {
        std::remove(argv[1]);
        return 1;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << generator.Source();
    file.close();
    if (!file) {
        std::cerr << argv[1] << ": cannot write\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
