// A contest's standings, kept up to date line by line: the result files' lines go in, ranked
// boards, problems and a summary come out. Standard library only; one thread at a time.
//
// Ranking: highest total first, the sheet's exact total recomputed from the scores whatever the
// line printed. Rows of equal value keep the order of entry: the order the files were added,
// then line order. Song boards rank every play of a song (in any slot) of the entries that
// stand, by the exact percentage.
#pragma once

#include "contest/board.h"
#include "contest/entry.h"
#include "contest/names.h"
#include "contest/parse.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

struct Options {
    Ties ties = Ties::Competition;
    Entries entries = Entries::Latest;
    // Threads that read a large batch: 0 decides by the machine and the input, 1 forces one.
    unsigned threads = 0;
    // Whether the song boards are kept; without them a large contest ranks in less time and
    // memory, and asking for a song board is an error.
    bool songBoards = true;
};

// One row of a board. `entry` stays valid until the next change of the contest.
struct Row {
    std::uint32_t rank = 0;
    const Entry* entry = nullptr;
    int slot = -1; // on a song board, the slot that played the song; -1 on the overall board
    // Whether a row of another rank shows the same total (percentage on a song board): then
    // valueText is the sheet's on-screen form with 15 significant digits, so a reader sees why.
    bool tieBreak = false;
    std::string valueText; // the total (percentage) as the entry shows it, or as above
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
// After an insertion or removal the rank, tieBreak and valueText of the rows from the run of equal
// values that ends at the row before it, to the end, may have changed too. `board` is
// Contest::kOverall or a song index.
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
    // Problems() changed.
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
    // ResetFile, again); a line feed inside bytes starts the next line. Empty lines are skipped
    // silently. Outside a batch the boards are updated at once. Returns the entries the line gave
    // ({file, line, 0 .. n-1}; none for a skipped or empty line), valid until the next change.
    std::vector<const Entry*> Feed(FileId file, std::uint32_t line, std::string_view bytes);
    // A line longer than kMaxLineBytes, which the reader did not keep: counted and reported as
    // skipped. Feed and FeedText skip such lines themselves.
    void SkipOverlong(FileId file, std::uint32_t line, std::uint64_t bytes);
    // Feeds every line of text that ends in a line feed, numbering them from nextLine on, and
    // returns the number of bytes taken (through the last line feed); nextLine moves on. With
    // atEnd, a last line without a line feed is fed too and all of text is taken. A large text
    // is read on several threads.
    std::size_t FeedText(FileId file, std::string_view text, std::uint32_t& nextLine,
                         bool atEnd = false);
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

    // kOverall, or a song index 0 .. SONG_COUNT - 1 (std::logic_error when song boards are off).
    std::size_t RowCount(int board = kOverall) const;
    Row RowAt(std::size_t position, int board = kOverall) const;
    // RowAt(position, board).rank, without making the row's texts.
    std::uint32_t RankAt(std::size_t position, int board = kOverall) const;
    // What the row ranks by (value, order of entry, slot), without making its texts.
    const Board::Key& KeyAt(std::size_t position, int board = kOverall) const;
    // Where a row of `key` stands or would stand.
    std::size_t PositionOf(const Board::Key& key, int board = kOverall) const;
    // The entry's row on the overall board; none when it does not stand.
    std::optional<std::size_t> RowOf(const Entry& entry) const;
    // Songs with at least one play among the standing entries, in table order.
    std::vector<int> PlayedSongs() const;

    // The problems kept of one file: its first ones. When a file has more, a last problem of it
    // (a warning, on the line of the last one kept) says how many more there are.
    static constexpr std::size_t kProblemsKept = 1000;

    // In file and line order.
    const std::vector<Problem>& Problems() const;
    Summary GetSummary() const;
    // Entries that do not stand, in file and line order.
    std::vector<const Entry*> Superseded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standings
