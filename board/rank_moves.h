// How many places each row of the boards moved in the change that last moved
// it (a line or a look at the files: an entry ranked above it, a re-entry, a
// file corrected and read again), shown for a while so the audience sees who
// a new entry pushed down and how far a correction took someone.
//
// Rows are followed through the contest's insertions and removals, so an
// append costs a walk over the ranks below the change and no more; a row
// that leaves and one of the same name that comes in the same change (a
// re-entry) are one contestant, and so are the rows of a name before and
// after a board is ranked afresh. A name on a board more than once (the same
// song in two slots, or --entries all) is matched in row order.
#pragma once

#include "standings/contest.h"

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
    struct Row {
        std::uint32_t rank = 0; // at the last settle; 0: came since
        std::int32_t places = 0;
        std::chrono::milliseconds when{0}; // of the move
    };
    struct Track {
        std::vector<Row> rows;
        std::optional<std::size_t> from; // the first row changed since the last settle
        // Rows that left since the last settle, by name, in row order.
        std::unordered_map<std::string, std::deque<Row>> left;
    };
    // m_tracks holds kOverall's first, then each song's.
    static std::size_t slotOf(int board) {
        return board == standings::Contest::kOverall ? 0 : std::size_t(board) + 1;
    }
    static int boardAt(std::size_t slot) {
        return slot == 0 ? standings::Contest::kOverall : int(slot) - 1;
    }
    Track& track(int board) { return m_tracks[slotOf(board)]; }
    const Track& track(int board) const { return m_tracks[slotOf(board)]; }
    void touch(Track& track, std::size_t position);
    bool settle(int board, Track& track);

    const standings::Contest& m_contest;
    Clock m_clock;
    std::vector<Track> m_tracks;
    bool m_keptForReset = false;
    std::deque<std::chrono::milliseconds> m_moves; // the times of the settles that marked rows
};

} // namespace quelmar::board
