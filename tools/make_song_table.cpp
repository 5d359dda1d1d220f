// Build-time generator: reads logic/songs.tsv (UTF-8) and writes the C++ source of g_songTable
// with every title in code page 932 (the Microsoft table, glibc iconv "CP932"). Any row that does
// not convert or breaks a bound fails the build, and no output is left behind.
//
//   make_song_table <songs.tsv> <out.cpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSongCount = 62;
constexpr std::size_t kTitleMin = 3;
constexpr std::size_t kTitleMax = 30;
constexpr unsigned long kMaxScoreLimit = 0x7FFFFFFFUL; // written with "%d": below 2^31

struct Row {
    std::string code;
    unsigned long maxScore;
    std::string title; // code page 932
};

bool ToCp932(const std::string& utf8, std::string& out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    // (iconv_t)-1 is how iconv_open says it failed.
    if (cd == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
        std::cerr << "make_song_table: iconv has no CP932\n";
        return false;
    }
    std::string in = utf8;
    char buf[256];
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = buf;
    std::size_t outLeft = sizeof buf;
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0 || r != 0) {
        return false; // r > 0 would mean an inexact conversion
    }
    out.assign(buf, static_cast<std::size_t>(outPtr - buf));
    return true;
}

bool ValidCode(const std::string& code) {
    return code.size() == 4 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' &&
           code[1] <= 'z' && code[2] >= '0' && code[2] <= '9' && code[3] >= '0' && code[3] <= '9';
}

// Every byte but plain printable ASCII as a three-digit octal escape, which cannot run on into
// the next character.
std::string Literal(const std::string& bytes) {
    std::string s = "\"";
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            s += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            s += esc;
        }
    }
    return s + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_song_table <songs.tsv> <out.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::vector<Row> rows;
    std::set<std::string> codes;
    std::set<std::string> titles;
    std::string text;
    int lineNo = 0;
    bool ok = true;
    auto fail = [&](const std::string& why) {
        std::cerr << argv[1] << ":" << lineNo << ": " << why << "\n";
        ok = false;
    };
    while (std::getline(in, text)) {
        ++lineNo;
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream ss(text);
        for (std::string f; std::getline(ss, f, '\t');) {
            fields.push_back(f);
        }
        if (fields.size() != 4) {
            fail("expected index, code, maximum and title separated by tabs");
            continue;
        }
        if (fields[0] != std::to_string(rows.size())) {
            fail("index " + fields[0] + " out of order, expected " + std::to_string(rows.size()));
        }
        Row row;
        row.code = fields[1];
        if (!ValidCode(row.code)) {
            fail("code \"" + row.code + "\" is not two lower-case letters and two digits");
        } else if (!codes.insert(row.code).second) {
            fail("code \"" + row.code + "\" appears twice");
        }
        const std::string& max = fields[2];
        row.maxScore = 0;
        bool digits = !max.empty() && max.size() <= 10 && max[0] != '0';
        for (const char c : max) {
            digits = digits && c >= '0' && c <= '9';
        }
        if (digits) {
            row.maxScore = std::stoul(max);
        }
        if (!digits || row.maxScore == 0 || row.maxScore > kMaxScoreLimit) {
            fail("maximum \"" + max + "\" is not a number from 1 to 2147483647");
        }
        if (!ToCp932(fields[3], row.title)) {
            fail("title \"" + fields[3] + "\" does not convert to code page 932");
        } else if (row.title.find('\0') != std::string::npos) {
            fail("title holds a NUL byte");
        } else if (row.title.size() < kTitleMin || row.title.size() > kTitleMax) {
            fail("title \"" + fields[3] + "\" is " + std::to_string(row.title.size()) +
                 " bytes, not 3 to 30");
        } else if (!titles.insert(row.title).second) {
            fail("title \"" + fields[3] + "\" appears twice");
        }
        rows.push_back(row);
    }
    if (rows.size() != kSongCount) {
        std::cerr << argv[1] << ": " << rows.size() << " songs, expected " << kSongCount << "\n";
        ok = false;
    }
    if (!ok) {
        std::remove(argv[2]);
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by tools/make_song_table from logic/songs.tsv; do not edit.\n"
        << "#include \"logic/song_table.h\"\n\n"
        << "const SONG_ENTRY g_songTable[SONG_COUNT] = {\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out << "    {" << Literal(rows[i].code) << ", " << Literal(rows[i].title) << ", "
            << rows[i].maxScore << "U}, // " << i << "\n";
    }
    out << "};\n\nstatic_assert(sizeof g_songTable / sizeof g_songTable[0] == " << kSongCount
        << ");\n";

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::cerr << argv[2] << ": cannot write\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
