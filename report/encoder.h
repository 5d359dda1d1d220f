// The texts of a contest in an output's encoding, for the writers of each format.
#pragma once

#include "contest/contest.h"
#include "logic/cp932.h"
#include "logic/song_table.h"
#include "report/output.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

// One UTF-8 character: its code point and length; a byte that starts none counts as one
// column.
inline std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (b >= 0x80 && b < 0xC0) {
        n = 1;
    }
    if (i + n > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return n;
}

// Texts in the output's encoding. Names and titles come as code page 932, file names as the
// command line gave them (UTF-8).
class Encoder {
public:
    Encoder(const Contest& contest, Encoding encoding) : utf8_(encoding == Encoding::Utf8) {
        for (int i = 0; i < SONG_COUNT; ++i) {
            titles_[i] = Text(TableTitle(i));
        }
        for (FileId f = 0; f < contest.FileCount(); ++f) {
            files_.push_back(utf8_ ? contest.FileName(f) : Utf8ToCp932(contest.FileName(f)));
        }
    }
    std::string Text(std::string_view cp932) const {
        return utf8_ ? Cp932ToUtf8(cp932) : std::string(cp932);
    }
    // The same, kept in scratch when it has to be converted.
    std::string_view Text(std::string_view cp932, std::string& scratch) const {
        if (!utf8_) {
            return cp932;
        }
        scratch = Cp932ToUtf8(cp932);
        return scratch;
    }
    const std::string& SongTitle(int song) const { return titles_[song]; }
    std::string Title(const Entry& e, int slot) const {
        return e.Song(slot) >= 0 ? titles_[e.Song(slot)] : Text(e.Title(slot));
    }
    const std::string& File(FileId file) const { return files_[file]; }
    std::string Where(Source s) const { return files_[s.file] + ":" + std::to_string(s.line); }
    // The same into text, which keeps its memory from row to row.
    void Where(Source s, std::string& text) const {
        text = files_[s.file];
        char line[16];
        text += ':';
        text.append(line, static_cast<std::size_t>(
                              std::to_chars(line, line + sizeof line, s.line).ptr - line));
    }
    std::size_t Width(std::string_view text) const {
        // In code page 932 every double-byte character is a full-width one.
        return utf8_ ? DisplayWidth(text) : text.size();
    }
    bool Utf8() const { return utf8_; }

private:
    bool utf8_;
    std::array<std::string, SONG_COUNT> titles_;
    std::vector<std::string> files_;
};

// The board's rows in order, each with its name in the output's encoding.
template <class Visit>
void ForRows(const Contest& contest, int board, const Encoder& enc, Visit visit) {
    std::string name;
    for (std::size_t i = 0, n = contest.RowCount(board); i < n; ++i) {
        const Row row = contest.RowAt(i, board);
        visit(row, enc.Text(row.entry->Name(), name));
    }
}

} // namespace standings
