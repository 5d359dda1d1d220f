// How many places each row of the boards moved in the change that last moved
// it (a line or a look at the files: an entry ranked above it, a re-entry, a
// file corrected and read again), shown for a while so the audience sees who
// a new entry pushed down and how far a correction took someone.
//
// Nothing is kept for each row: a settle keeps the values that came and went
// and how far they moved the ranks below them, and a row's mark is worked out
// from its value when it is shown. A record for every row, moved with it and
// compared at each settle, took 0.5 ms of an append's 1.2 at 100,000 rows;
// this takes 0.03 (timed in board_bench's probe). A row that leaves and one of
// the same name that comes in the same change (a re-entry) are one contestant,
// and so are the rows of a name before and after a board is ranked afresh. A
// name on a board more than once (the same song in two slots, or --entries
// all) is matched in row order.
#pragma once

#include "contest/contest.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quelmar::board {

class RankMoves {
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    // A mark stays up for this long after its move. The newest entry's page
    // holds for ten seconds and the others turn every eight at the default
    // pace, so a minute lets the pages below it come up with their marks in
    // a contest of several pages, and a board of a song in turn too.
    static constexpr std::chrono::milliseconds kShownFor{60000};

    explicit RankMoves(const standings::Contest& contest);
    void setClock(Clock clock) { m_clock = std::move(clock); }
    std::chrono::milliseconds now() const { return m_clock(); }

    // The contest's changes, as its observer hears them.
    void rowAboutToBeRemoved(int board, std::size_t position);
    void rowRemoved(int board, std::size_t position);
    void rowInserted(int board, std::size_t position);
    void reset(int board);
    // Every board is about to be ranked afresh: each name's ranks are kept
    // to compare with. Once per change; it must come while the boards still
    // hold their rows (before a file's entries are dropped).
    void beforeReset();

    // The change is whole: the rows whose rank differs from the last settle
    // get their mark. Returns each board whose marks may have changed, with
    // the first such row.
    std::vector<std::pair<int, std::size_t>> settle();

    // Places moved up (negative: down), 0 when none or its time is up.
    int at(int board, std::size_t position) const;
    // When the earliest mark still up ends; none when none is up.
    std::optional<std::chrono::milliseconds> nextEnd();

private:
    // A mark: places moved up (negative: down), and when.
    struct Mark {
        std::int32_t places = 0;
        std::chrono::milliseconds when{0};
    };
    // A row that left since the last settle: its rank then, and its mark.
    struct Left {
        std::uint32_t rank = 0;
        Mark mark;
    };
    // A row that came since the last settle.
    struct Came {
        standings::Board::Key key;
    };
    // A row of the boards: the order of its entry and its slot.
    struct RowId {
        std::uint64_t order = 0;
        std::int32_t slot = -1;
        bool operator==(const RowId&) const = default;
    };
    struct RowIdHash {
        std::size_t operator()(const RowId& id) const {
            return std::hash<std::uint64_t>()(id.order * 4 + std::uint64_t(id.slot + 1));
        }
    };
    // What a row that came knows of itself: it moved in no settle up to `since`,
    // and came with `mark` (a re-entry's, or its own row's from before a board
    // was ranked afresh).
    struct Known {
        std::uint64_t since = 0;
        std::chrono::milliseconds sinceWhen{0};
        Mark mark;
    };
    // The ranks of the rows below a value moved by `by` in a settle.
    struct Shift {
        double value = 0;
        std::int32_t by = 0;
    };
    struct Settled {
        std::uint64_t serial = 0;
        std::chrono::milliseconds when{0};
        std::vector<Shift> shifts;
    };
    struct Track {
        std::optional<std::size_t> from; // the first row changed since the last settle
        std::vector<Shift> pending;      // the shifts since the last settle, in turn
        std::vector<Came> came;
        bool reset = false; // ranked afresh since the last settle
        // Rows that left since the last settle, by name, in row order.
        std::unordered_map<std::string, std::deque<Left>> left;
        // The settles that moved rows, oldest first, for kShownFor.
        std::deque<Settled> settled;
        std::unordered_map<RowId, Known, RowIdHash> known;
        std::deque<std::pair<std::chrono::milliseconds, RowId>> knownSince; // oldest first
    };
    // m_tracks holds kOverall's first, then each song's.
    static std::size_t slotOf(int board) {
        return board == standings::Contest::kOverall ? 0 : std::size_t(board) + 1;
    }
    static int boardAt(std::size_t slot) {
        return slot == 0 ? standings::Contest::kOverall : int(slot) - 1;
    }
    static RowId idOf(const standings::Board::Key& key) { return {key.order, key.slot}; }
    Track& track(int board) { return m_tracks[slotOf(board)]; }
    const Track& track(int board) const { return m_tracks[slotOf(board)]; }
    void touch(Track& track, std::size_t position);
    // How far the settled changes moved the ranks of `value`'s rows.
    static std::int32_t shiftOf(const std::vector<Shift>& shifts, double value);
    // How many places a row moves when one of its value comes or goes at `position`.
    std::int32_t stepAt(int board, std::size_t position, double value) const;
    Mark markOf(const Track& track, const standings::Board::Key& key,
                std::chrono::milliseconds now) const;
    std::uint32_t settledRank(int board, const Track& track, std::size_t position) const;
    bool movedAny(int board, const Track& track, const std::vector<Shift>& shifts) const;
    bool hasBoard(int board) const;
    void remember(Track& track, const RowId& id, Known known);
    bool settle(int board, Track& track);

    const standings::Contest& m_contest;
    Clock m_clock;
    std::vector<Track> m_tracks;
    bool m_keptForReset = false;
    std::uint64_t m_serial = 0;                    // of the last settle
    std::deque<std::chrono::milliseconds> m_moves; // the times of the settles that marked rows
};

} // namespace quelmar::board
