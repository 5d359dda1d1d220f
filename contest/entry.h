// One entry of a contest as the standings keep it: a contestant's sheet read back from a line of
// a result file, with the values it ranks by recomputed from its scores.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace standings {

struct Check;
struct ReadEntry;
struct SlotChange;

using FileId = std::uint32_t;

struct Source {
    FileId file = 0;
    std::uint32_t line = 0; // from 1
    std::uint32_t part = 0; // 0; 1, 2, ... for further entries that ran together on one line
};

// File order (the order files were added), then line, then part.
inline bool operator<(const Source& a, const Source& b) {
    return std::tie(a.file, a.line, a.part) < std::tie(b.file, b.line, b.part);
}
inline bool operator>(const Source& a, const Source& b) {
    return b < a;
}
inline bool operator==(const Source& a, const Source& b) {
    return std::tie(a.file, a.line, a.part) == std::tie(b.file, b.line, b.part);
}

// A title of the song table, without its padding.
std::string_view TableTitle(int song);

// The sheet's percentage of a score on a maximum (score / max * 100; 0 without a maximum).
double SlotPercent(std::uint32_t score, std::uint32_t max);

class Entry {
public:
    // Names and titles are code page 932 bytes as the line holds them.
    Entry(Source where, const ReadEntry& read, const Check& check);
    // Copies keep the entry as read while the journal corrects it (contest.cpp).
    Entry(const Entry& other);
    Entry& operator=(const Entry& other);
    Entry(Entry&&) noexcept = default;
    Entry& operator=(Entry&&) noexcept = default;
    ~Entry() = default;

    Source Where() const { return where_; }
    std::string_view Name() const { return name_; }
    // A hash of the name, made with the entry (on the thread that read it).
    std::uint32_t NameHash() const { return nameHash_; }
    // The value ranked: the sheet's exact total recomputed from the scores and maxima, whatever
    // the line printed.
    double Total() const { return total_; }
    // The total as shown: as printed where it is the sheet's, else the recomputed total's text.
    std::string TotalText() const;
    // Whether the printed numbers are the sheet's own for these scores and the table's songs.
    bool Checks() const { return (flags_ & kChecks) != 0; }
    // Whether the line it came from has warnings (Contest::Problems() says which).
    bool Warned() const { return (flags_ & kWarned) != 0; }
    // Whether it stands under the re-entry policy; false when a re-entry superseded it.
    bool Standing() const { return (flags_ & kStanding) != 0; }

    // slot is 0, 1 or 2.
    int Song(int slot) const { return song_[slot]; } // -1: the title is not in the table
    std::string_view Title(int slot) const;
    std::uint32_t Score(int slot) const { return score_[slot]; } // unsigned, as the sheet held it
    std::uint32_t Max(int slot) const { return printedMax_[slot]; } // as printed
    // The value ranked on a song board: the sheet's percentage of the score on the table's
    // maximum (the printed one for a title not in the table).
    double Percent(int slot) const;
    // As shown: as printed where the slot checks, else the recomputed percentage's text.
    std::string PercentText(int slot) const;

    // What the journal did to it (contest.h): values corrected, checked against the paper sheet
    // since its last correction, withdrawn from every board.
    bool Corrected() const { return (flags_ & kCorrected) != 0; }
    bool Verified() const { return (flags_ & kVerified) != 0; }
    bool Withdrawn() const { return (flags_ & kWithdrawn) != 0; }

    void SetStanding(bool standing);
    void MarkWarned() { flags_ |= kWarned; }
    // A correction: the name (code page 932) and each slot's song and score as given; the
    // percentages and the total are the sheet's own for them, and shown as the sheet shows them.
    void Correct(const std::string* name, const std::vector<SlotChange>& changes);
    void SetJournalMarks(bool corrected, bool verified, bool withdrawn);

private:
    static constexpr std::uint8_t kChecks = 1;
    static constexpr std::uint8_t kWarned = 2;
    static constexpr std::uint8_t kStanding = 4;
    static constexpr std::uint8_t kCorrected = 8;
    static constexpr std::uint8_t kVerified = 16;
    static constexpr std::uint8_t kWithdrawn = 32;

    // Texts that the values do not give back: rare (hand edits, titles of other tables).
    struct Texts {
        std::string total;      // shown total, when not FormatFixed(total, 4)
        std::string percent[3]; // shown percentages, when not FormatFixed(percent, 2)
        std::string title[3];   // titles not in the table
    };
    Texts& TextsToKeep();

    std::string name_;
    std::unique_ptr<Texts> texts_;
    double total_ = 0.0;
    Source where_;
    std::uint32_t nameHash_ = 0;
    std::uint32_t score_[3] = {0, 0, 0};
    std::uint32_t printedMax_[3] = {0, 0, 0};
    std::int16_t song_[3] = {-1, -1, -1};
    std::uint8_t flags_ = 0;
};

} // namespace standings
