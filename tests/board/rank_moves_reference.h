// The rank moves as they were first kept, for RankMoves to be held to: a record
// for every row, moved with it, and at every settle a walk over the rows below
// the first change comparing each rank with the one it had.
#pragma once

#include "contest/contest.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quelmar::test {

class RankMovesReference {
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    static constexpr std::chrono::milliseconds kShownFor{60000};

    RankMovesReference(const standings::Contest& contest, Clock clock, std::size_t boards)
        : m_contest(contest), m_clock(std::move(clock)), m_tracks(boards + 1) {}

    void rowAboutToBeRemoved(int board, std::size_t position);
    void rowRemoved(int board, std::size_t position);
    void rowInserted(int board, std::size_t position);
    void reset(int board);
    void beforeReset();
    std::vector<std::pair<int, std::size_t>> settle();
    int at(int board, std::size_t position) const;
    std::optional<std::chrono::milliseconds> nextEnd();

private:
    struct Row {
        std::uint32_t rank = 0; // at the last settle; 0: came since
        std::int32_t places = 0;
        std::chrono::milliseconds when{0}; // of the move
    };
    struct Track {
        std::vector<Row> rows;
        std::optional<std::size_t> from;
        std::unordered_map<std::string, std::deque<Row>> left;
    };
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
    std::deque<std::chrono::milliseconds> m_moves;
};

inline void RankMovesReference::touch(Track& track, std::size_t position) {
    track.from = track.from ? std::min(*track.from, position) : position;
}

inline void RankMovesReference::rowAboutToBeRemoved(int board, std::size_t position) {
    Track& t = track(board);
    if (position < t.rows.size() && t.rows[position].rank != 0) {
        // A re-entry's new row comes in the same change: it takes this one's place.
        t.left[std::string(m_contest.RowAt(position, board).entry->Name())].push_back(
            t.rows[position]);
    }
}

inline void RankMovesReference::rowRemoved(int board, std::size_t position) {
    Track& t = track(board);
    if (position < t.rows.size()) {
        t.rows.erase(t.rows.begin() + std::ptrdiff_t(position));
    }
    touch(t, position);
}

inline void RankMovesReference::rowInserted(int board, std::size_t position) {
    Track& t = track(board);
    t.rows.insert(t.rows.begin() + std::ptrdiff_t(std::min(position, t.rows.size())), Row{});
    touch(t, position);
}

inline void RankMovesReference::reset(int board) {
    Track& t = track(board);
    t.rows.assign(m_contest.RowCount(board), Row{});
    t.from = 0;
}

inline void RankMovesReference::beforeReset() {
    if (m_keptForReset) {
        return;
    }
    m_keptForReset = true;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        Track& t = m_tracks[i];
        const int board = boardAt(i);
        for (std::size_t p = 0; p < t.rows.size(); ++p) {
            if (t.rows[p].rank != 0) {
                t.left[std::string(m_contest.RowAt(p, board).entry->Name())].push_back(t.rows[p]);
            }
        }
    }
}

inline bool RankMovesReference::settle(int board, Track& t) {
    const std::size_t count = m_contest.RowCount(board);
    t.rows.resize(count); // in step already; never read past the board
    const std::chrono::milliseconds now = m_clock();
    bool marked = false;
    for (std::size_t p = *t.from; p < count; ++p) {
        Row& row = t.rows[p];
        const std::uint32_t rank = m_contest.RankAt(p, board);
        if (row.rank == 0 && !t.left.empty()) {
            const auto it = t.left.find(std::string(m_contest.RowAt(p, board).entry->Name()));
            if (it != t.left.end() && !it->second.empty()) {
                row = it->second.front(); // with its mark, if it still shows
                it->second.pop_front();
            }
        }
        if (row.rank != 0 && row.rank != rank) {
            row.places = std::int32_t(std::int64_t(row.rank) - std::int64_t(rank));
            row.when = now;
            marked = true;
        }
        row.rank = rank;
    }
    t.left.clear();
    t.from.reset();
    return marked;
}

inline std::vector<std::pair<int, std::size_t>> RankMovesReference::settle() {
    m_keptForReset = false;
    std::vector<std::pair<int, std::size_t>> marked;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        Track& t = m_tracks[i];
        if (!t.from) {
            t.left.clear();
            continue;
        }
        const std::size_t from = *t.from;
        if (settle(boardAt(i), t)) {
            marked.emplace_back(boardAt(i), from);
        }
    }
    if (!marked.empty()) {
        m_moves.push_back(m_clock());
    }
    return marked;
}

inline int RankMovesReference::at(int board, std::size_t position) const {
    if (board < standings::Contest::kOverall || slotOf(board) >= m_tracks.size()) {
        return 0;
    }
    const Track& t = track(board);
    if (position >= t.rows.size()) {
        return 0;
    }
    const Row& row = t.rows[position];
    return row.places != 0 && m_clock() - row.when < kShownFor ? row.places : 0;
}

inline std::optional<std::chrono::milliseconds> RankMovesReference::nextEnd() {
    const std::chrono::milliseconds now = m_clock();
    while (!m_moves.empty() && m_moves.front() + kShownFor <= now) {
        m_moves.pop_front();
    }
    if (m_moves.empty()) {
        return std::nullopt;
    }
    return m_moves.front() + kShownFor;
}

} // namespace quelmar::test
