// A contest's standings, kept up to date line by line: the result files' lines go in, ranked
// boards, problems and a summary come out. Standard library only; one thread at a time.
//
// Ranking: highest total first; an entry whose numbers check is ranked by the sheet's exact total
// recomputed from its scores, any other by its printed total. Rows of equal value keep the order
// of entry: the order the files were added, then line order. Song boards rank every play of a
// song (in any slot) of the entries that stand, by the exact (or printed) percentage.
#pragma once

#include "standings/fixed_text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

enum class Ties {
    Competition, // 1, 2, 2, 4
    Dense,       // 1, 2, 2, 3
};

// What counts when the same name (the same bytes) was entered more than once.
enum class Entries {
    Latest, // the last entry stands: a re-entry corrects the earlier one
    Best,   // the highest total stands; of equal totals the first
    First,  // the first entry stands
    All,    // every entry ranks on its own
};

struct Options {
    Ties ties = Ties::Competition;
    Entries entries = Entries::Latest;
    // Threads that read a large batch: 0 decides by the machine and the input, 1 forces one.
    unsigned threads = 0;
};

// Far longer than any line the score sheet writes (462 bytes at most): a longer line is no result
// line, and readers skip it without holding it whole.
inline constexpr std::size_t kMaxLineBytes = 64 << 10;

// The words the programs' --ties and --entries take for the policies.
const std::map<std::string, Ties>& TiesWords();
const std::map<std::string, Entries>& EntriesWords();

using FileId = std::uint32_t;

struct Source {
    FileId file = 0;
    std::uint32_t line = 0; // from 1
    std::uint32_t part = 0; // 0; 1, 2, ... for further entries that ran together on one line
};

struct Texts;

// One entry as kept; compact, since a contest may hold a million. Names and titles are code page
// 932 bytes.
class Entry {
public:
    Source Where() const { return {file_, line_, part_}; }
    std::string_view Name() const { return {name_, nameLength_}; }
    // The value ranked: the sheet's exact total when the entry checks, else the printed total.
    double Total() const { return total_; }
    // The total as printed, without its padding; the second form makes no string of its own.
    std::string TotalText() const;
    std::string_view TotalText(FixedScratch& scratch) const;
    // Whether the printed numbers are the sheet's own for these scores and the table's songs.
    bool Checks() const { return (flags_ & kChecks) != 0; }
    // Whether the entry stands under the re-entry policy; false when a re-entry superseded it.
    bool Standing() const { return (flags_ & kStanding) != 0; }

    // slot is 0, 1 or 2.
    int Song(int slot) const { return song_[slot]; } // -1: the title is not in the table
    std::string_view Title(int slot) const;
    std::uint32_t Score(int slot) const { return score_[slot]; } // unsigned, as the sheet held it
    std::uint32_t Max(int slot) const;                           // as printed
    // The value ranked on a song board: exact when the slot checks, else the printed percentage.
    double Percent(int slot) const;
    // The percentage as printed, without its padding; the second form makes no string of its own.
    std::string PercentText(int slot) const;
    std::string_view PercentText(int slot, FixedScratch& scratch) const;

private:
    friend class Contest;
    static constexpr std::uint8_t kChecks = 1;
    static constexpr std::uint8_t kStanding = 2;
    static constexpr std::uint8_t kAlive = 4;
    static constexpr std::uint8_t kPrintedTotalDiffers = 8; // texts_ holds the printed total
    static constexpr std::uint8_t kSlotChecks = 16; // << slot: its percentage is the sheet's

    const char* name_ = nullptr;
    const Texts* texts_ = nullptr; // printed texts that the values do not give back, if any
    double total_ = 0.0;
    std::uint32_t score_[3] = {0, 0, 0};
    std::int16_t song_[3] = {-1, -1, -1};
    std::uint16_t part_ = 0;
    FileId file_ = 0;
    std::uint32_t line_ = 0;
    std::uint32_t nameLength_ = 0;
    std::uint32_t nextSameName_ = 0;
    std::uint8_t flags_ = 0;
};

// One row of a board. `entry` stays valid until the next change of the contest.
struct Row {
    std::uint32_t rank = 0;
    const Entry* entry = nullptr;
    int slot = -1; // on a song board, the slot that played the song; -1 on the overall board
    // Whether a row of another rank prints the same total (percentage on a song board): then
    // valueText is the sheet's on-screen form with 15 significant digits, so a reader sees why.
    bool tieBreak = false;
    std::string valueText; // the total (percentage) as printed, or as above
};

struct Problem {
    enum class Kind {
        Warning, // the line counts, but something in it is not what the sheet writes
        Skipped, // the line does not read and counts for nothing
    };
    Kind kind = Kind::Warning;
    Source where;        // part is 0: a problem belongs to its line
    std::string message; // English, UTF-8; titles and names in it converted from code page 932
};

// Nothing is dropped silently: every non-empty line fed is read (with or without warnings) or
// skipped, and every entry read is ranked or superseded.
struct Summary {
    std::size_t lines = 0;      // non-empty lines fed
    std::size_t read = 0;       // lines that gave entries
    std::size_t warned = 0;     // of those, lines with warnings
    std::size_t skipped = 0;    // lines that did not read
    std::size_t entries = 0;    // entries read; a line can hold several
    std::size_t superseded = 0; // entries that do not stand under the re-entry policy
    std::size_t ranked = 0;     // rows of the overall board
};

// Told of every change of a board, before and after, so a table model can mirror it row by row.
// After an insertion or removal the rank, tieBreak and valueText of the rows from the row before
// it to the end may have changed too. `board` is Contest::kOverall or a song index.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void RowAboutToBeInserted(int /*board*/, std::size_t /*position*/) {}
    virtual void RowInserted(int /*board*/, std::size_t /*position*/) {}
    virtual void RowAboutToBeRemoved(int /*board*/, std::size_t /*position*/) {}
    virtual void RowRemoved(int /*board*/, std::size_t /*position*/) {}
    // The whole board changed at once (EndBatch, ResetFile, SetOptions).
    virtual void AboutToReset(int /*board*/) {}
    virtual void Reset(int /*board*/) {}
    // Problems() or the summary changed.
    virtual void ProblemsChanged() {}
};

class Contest {
public:
    static constexpr int kOverall = -1;

    explicit Contest(Options options = {});
    ~Contest();
    Contest(const Contest&) = delete;
    Contest& operator=(const Contest&) = delete;

    // A result file of the contest; name is what problems and sources show ("name:line"). Files
    // rank in the order they were added: "latest" means later file, then later line.
    FileId AddFile(std::string name);
    std::size_t FileCount() const;
    const std::string& FileName(FileId file) const;
    // "name:line"
    std::string Where(Source source) const;

    // One whole line, without its line feed (a carriage return before it is dropped), numbered
    // from 1 within its file. Lines of one file may come in any order, but each only once (after
    // ResetFile, again). Empty lines are skipped silently. Outside a batch the boards are updated
    // at once, at the cost of a binary search and a move of the rows below. Returns the number
    // of entries the line gave (0 for a skipped or empty line); they are {file, line, 0 .. n-1}.
    std::size_t Feed(FileId file, std::uint32_t line, std::string_view bytes);
    // A line longer than kMaxLineBytes, which the reader did not keep: counted and reported as
    // skipped. Feed and FeedText skip such lines themselves.
    void SkipOverlong(FileId file, std::uint32_t line, std::uint64_t bytes);
    // Feeds every line of text that ends in a line feed, numbering them from nextLine on, and
    // returns the number of bytes taken (through the last line feed); nextLine moves on. With
    // atEnd, a last line without a line feed is fed too and all of text is taken. In a batch the
    // lines are read and checked on several threads.
    std::size_t FeedText(FileId file, std::string_view text, std::uint32_t& nextLine,
                         bool atEnd = false);
    // Reads a file that can be read at any offset, on several threads, each reading pieces of
    // `piece` bytes of its own: every line that starts before `size` is fed (the last one up to
    // its line feed, or to the end of the file if it has none), numbered from nextLine on.
    // read(offset, buffer, length) returns the bytes read, 0 at the end of the file, or -errno.
    // Returns the offset after the last line fed, from where the file is read on, since it may
    // have grown. A failed read leaves its errno in `error` (else 0); the lines from the piece
    // that failed on are not fed. Outside a batch it is a batch of its own.
    using ReadAt =
        std::function<std::ptrdiff_t(std::uint64_t offset, char* buffer, std::size_t length)>;
    std::uint64_t FeedFile(FileId file, const ReadAt& read, std::uint64_t size,
                           std::uint32_t& nextLine, int& error, std::size_t piece = 1 << 20);
    // Forgets everything read from a file (it was cut or replaced and is read again from its
    // start): its entries, its problems, its counts. Earlier entries that its own superseded
    // stand again.
    void ResetFile(FileId file);

    // Between these, feeding only collects: the boards are ranked once at EndBatch, which tells
    // observers of a reset. For reading whole files at once.
    void BeginBatch();
    void EndBatch();

    // Changing the policies ranks everything again and resets every board.
    void SetOptions(Options options);
    const Options& GetOptions() const;
    // Not owned; nullptr for none.
    void SetObserver(Observer* observer);

    // kOverall, or a song index 0 .. SONG_COUNT - 1, whose board is built on first use and kept
    // up to date from then on. A row costs a binary search or two; dense ranks are counted from
    // the top, so after a change only the rows from it on are counted again, when asked for.
    std::size_t RowCount(int board = kOverall) const;
    Row RowAt(std::size_t position, int board = kOverall) const;
    // Songs with at least one play among the standing entries, in table order.
    std::vector<int> PlayedSongs() const;

    // In file and line order.
    const std::vector<Problem>& Problems() const;
    // Kept as counters: cheap to ask after every line.
    Summary GetSummary() const;
    // Entries that do not stand, in file and line order.
    std::vector<const Entry*> Superseded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standings
