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
#include "contest/journal.h"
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
    // Whether every line's hash is kept, so that journal records may come after the lines they
    // name (the live programs, which follow each journal as its file). Off, only the lines that
    // records fed before them name are hashed: a program that feeds each file's journal first
    // (quelmar-standings) spends nothing on the rest, and a record that comes after its line is
    // left out, as its line cannot be checked.
    bool keepLineHashes = true;
};

// Where an entry is, after the re-entry policy and the journal.
enum class EntryState {
    Standing,   // ranks on the boards
    Superseded, // another entry of its name stands under the re-entry policy
    Withdrawn,  // withdrawn in the journal: on no board, and no part of the re-entry policy
};

// What became of a journal record.
enum class RecordStatus {
    Applied, // in force: its entry shows it
    Undone,  // taken back by an undo in force
    Pending, // its line has not been read (yet)
    LeftOut, // not applied: `problem` says why
};

// One line of a journal as the contest holds it.
struct JournalRecord {
    std::uint32_t line = 0; // in the journal, from 1
    bool read = false;      // the line read as a record (else `record` is empty)
    Record record;
    RecordStatus status = RecordStatus::LeftOut;
    std::string problem; // English, UTF-8: why it is pending or left out
};

// A journal record pending or left out, reported as the reader reports result lines: the journal
// of `file` (Contest::JournalName), its line.
struct JournalProblem {
    Problem::Kind kind = Problem::Kind::Skipped;
    FileId file = 0;
    std::uint32_t line = 0;
    std::string message;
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
    std::size_t withdrawn = 0;  // entries the journal withdrew: neither ranked nor superseded
    std::size_t records = 0;    // journal lines fed
    std::size_t applied = 0;    // of those, records in force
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
    // Problems() or JournalProblems() changed.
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
    // Entries that do not stand under the re-entry policy, in file and line order; withdrawn
    // ones are not among them.
    std::vector<const Entry*> Superseded() const;

    // ---- The journal (journal.h) of each file
    //
    // Its records are applied before the re-entry policy: a corrected name joins that name's
    // entries, a withdrawn entry takes no part. A record applies only while its line holds the
    // bytes it was made for; records may come before or after their lines, and a journal may be
    // read again from its start (ResetJournal). Outside a batch every change is ranked at once and
    // observers are told row by row.

    // One whole line of the file's journal, without its line feed, numbered from 1. Lines come in
    // order, each once (after ResetJournal, again from 1).
    void FeedJournal(FileId file, std::uint32_t line, std::string_view bytes);
    // Every line of text that ends in a line feed, as FeedText does; with atEnd a last line
    // without one is a record cut short: left out, and reported.
    std::size_t FeedJournalText(FileId file, std::string_view text, std::uint32_t& nextLine,
                                bool atEnd = false);
    // A journal line longer than kMaxRecordBytes, which a follower did not keep (`bytes`: as many
    // as it saw of it): left out, and reported, as FeedJournal reports such a line.
    void SkipOverlongRecord(FileId file, std::uint32_t line, std::uint64_t bytes);
    // Forgets the file's journal (it was cut or replaced, and is read again from its start).
    void ResetJournal(FileId file);
    // JournalPathFor(FileName(file)), and "journal:line" for its problems.
    std::string JournalName(FileId file) const;
    std::string JournalWhere(FileId file, std::uint32_t line) const;
    // The journal's lines as fed, in order.
    const std::vector<JournalRecord>& JournalRecords(FileId file) const;
    // Records pending or left out, in file and line order.
    std::vector<JournalProblem> JournalProblems() const;

    EntryState StateOf(const Entry& entry) const;
    // The records about the entry and the undos of them, in journal order.
    std::vector<const JournalRecord*> RecordsOf(const Entry& entry) const;
    // The entry as its line gave it, before the journal: itself when nothing applies to it. Valid
    // until the next change of the contest.
    const Entry& AsRead(const Entry& entry) const;
    // Entries the journal withdrew, in file and line order.
    std::vector<const Entry*> Withdrawn() const;
    // Every entry, standing, superseded or withdrawn, in file and line order.
    std::vector<const Entry*> AllEntries() const;
    // The entry at source; nullptr when there is none.
    const Entry* EntryAt(Source source) const;
    // The hash of a line of a file, when it is kept (Options::keepLineHashes, or a line a record
    // named when it was fed): what a new record about it must hold.
    std::optional<LineHash> LineHashOf(FileId file, std::uint32_t line) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standings
