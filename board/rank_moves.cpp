#include "board/rank_moves.h"

#include "logic/song_table.h"

#include <algorithm>
#include <span>

namespace quelmar::board {

namespace {

std::chrono::milliseconds SteadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

RankMoves::RankMoves(const standings::Contest& contest)
    : m_contest(contest), m_clock(SteadyNow), m_tracks(std::size_t(SONG_COUNT) + 1) {}

void RankMoves::touch(Track& track, std::size_t position) {
    track.from = track.from ? std::min(*track.from, position) : position;
}

void RankMoves::rowAboutToBeRemoved(int board, std::size_t position) {
    Track& t = track(board);
    if (position < t.rows.size() && t.rows[position].rank != 0) {
        // A re-entry's new row comes in the same change: it takes this one's place.
        t.left[std::string(m_contest.RowAt(position, board).entry->Name())].push_back(
            t.rows[position]);
    }
}

void RankMoves::rowRemoved(int board, std::size_t position) {
    Track& t = track(board);
    if (position < t.rows.size()) {
        t.rows.erase(t.rows.begin() + std::ptrdiff_t(position));
    }
    touch(t, position);
}

void RankMoves::rowInserted(int board, std::size_t position) {
    Track& t = track(board);
    t.rows.insert(t.rows.begin() + std::ptrdiff_t(std::min(position, t.rows.size())), Row{});
    touch(t, position);
}

void RankMoves::reset(int board) {
    Track& t = track(board);
    t.rows.assign(m_contest.RowCount(board), Row{});
    t.from = 0;
}

void RankMoves::beforeReset() {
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

bool RankMoves::settle(int board, Track& t) {
    const std::size_t count = m_contest.RowCount(board);
    t.rows.resize(count); // in step already; never read past the board
    const std::chrono::milliseconds now = m_clock();
    // One look at the ranks rather than a call for each: a settle after an append at 100,000
    // rows took 0.5 ms, now 0.2.
    const std::span<const std::uint32_t> ranks = m_contest.Ranks(board);
    bool marked = false;
    for (std::size_t p = *t.from; p < count; ++p) {
        Row& row = t.rows[p];
        const std::uint32_t rank = ranks[p];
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

std::vector<std::pair<int, std::size_t>> RankMoves::settle() {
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

int RankMoves::at(int board, std::size_t position) const {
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

std::optional<std::chrono::milliseconds> RankMoves::nextEnd() {
    const std::chrono::milliseconds now = m_clock();
    while (!m_moves.empty() && m_moves.front() + kShownFor <= now) {
        m_moves.pop_front();
    }
    if (m_moves.empty()) {
        return std::nullopt;
    }
    return m_moves.front() + kShownFor;
}

} // namespace quelmar::board
