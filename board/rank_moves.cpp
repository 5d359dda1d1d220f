#include "board/rank_moves.h"

#include "logic/song_table.h"

#include <algorithm>
#include <limits>
#include <tuple>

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

std::int32_t RankMoves::shiftOf(const std::vector<Shift>& shifts, double value) {
    std::int32_t by = 0;
    for (const Shift& s : shifts) {
        by += s.value > value ? s.by : 0;
    }
    return by;
}

// A competition rank counts the rows above, a dense one the values above: a row
// that comes or goes moves the rows below it, unless under dense ranks another
// row keeps its value.
std::int32_t RankMoves::stepAt(int board, std::size_t position, double value) const {
    if (m_contest.GetOptions().ties == standings::Ties::Competition) {
        return 1;
    }
    const auto same = [&](std::size_t p) { return m_contest.KeyAt(p, board).value == value; };
    const bool shared = (position > 0 && same(position - 1)) ||
                        (position + 1 < m_contest.RowCount(board) && same(position + 1));
    return shared ? 0 : 1;
}

RankMoves::Mark RankMoves::markOf(const Track& track, const standings::Board::Key& key,
                                  std::chrono::milliseconds now) const {
    const auto known = track.known.find(idOf(key));
    const std::uint64_t since = known == track.known.end() ? 0 : known->second.since;
    for (auto it = track.settled.rbegin();
         it != track.settled.rend() && it->serial > since && now - it->when < kShownFor; ++it) {
        if (const std::int32_t by = shiftOf(it->shifts, key.value); by != 0) {
            return {-by, it->when};
        }
    }
    return known == track.known.end() ? Mark{} : known->second.mark;
}

// The rank at the last settle of a row that was there then.
std::uint32_t RankMoves::settledRank(int board, const Track& track, std::size_t position) const {
    const std::int64_t now = m_contest.RankAt(position, board);
    return std::uint32_t(now - shiftOf(track.pending, m_contest.KeyAt(position, board).value));
}

void RankMoves::remember(Track& track, const RowId& id, Known known) {
    track.knownSince.emplace_back(known.sinceWhen, id);
    track.known[id] = known;
}

bool RankMoves::hasBoard(int board) const {
    return board == standings::Contest::kOverall ||
           (board >= 0 && slotOf(board) < m_tracks.size() && m_contest.GetOptions().songBoards);
}

void RankMoves::rowAboutToBeRemoved(int board, std::size_t position) {
    Track& t = track(board);
    if (t.reset) {
        return; // every row is new since the last settle
    }
    const standings::Board::Key& key = m_contest.KeyAt(position, board);
    const auto came = std::find_if(t.came.begin(), t.came.end(),
                                   [&](const Came& c) { return idOf(c.key) == idOf(key); });
    if (came != t.came.end()) {
        t.came.erase(came); // came and went in one change
    } else {
        // A re-entry's new row comes in the same change: it takes this one's place.
        t.left[std::string(m_contest.RowAt(position, board).entry->Name())].push_back(
            {settledRank(board, t, position), markOf(t, key, m_clock())});
    }
    t.pending.push_back({key.value, -stepAt(board, position, key.value)});
}

void RankMoves::rowRemoved(int board, std::size_t position) {
    touch(track(board), position);
}

void RankMoves::rowInserted(int board, std::size_t position) {
    Track& t = track(board);
    touch(t, position);
    if (t.reset) {
        return;
    }
    const standings::Board::Key& key = m_contest.KeyAt(position, board);
    t.came.push_back({key});
    t.pending.push_back({key.value, stepAt(board, position, key.value)});
}

void RankMoves::reset(int board) {
    Track& t = track(board);
    t.reset = true;
    t.from = 0;
    t.came.clear();
    t.pending.clear();
    t.settled.clear();
    t.known.clear();
    t.knownSince.clear();
}

void RankMoves::beforeReset() {
    if (m_keptForReset) {
        return;
    }
    m_keptForReset = true;
    const std::chrono::milliseconds now = m_clock();
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        Track& t = m_tracks[i];
        const int board = boardAt(i);
        if (t.reset || !hasBoard(board)) {
            continue;
        }
        const std::size_t count = m_contest.RowCount(board);
        for (std::size_t p = 0; p < count; ++p) {
            const standings::Board::Key& key = m_contest.KeyAt(p, board);
            if (std::any_of(t.came.begin(), t.came.end(),
                            [&](const Came& c) { return idOf(c.key) == idOf(key); })) {
                continue; // came since the last settle: no rank to compare with
            }
            t.left[std::string(m_contest.RowAt(p, board).entry->Name())].push_back(
                {settledRank(board, t, p), markOf(t, key, now)});
        }
    }
}

// Whether a row that was there before lies where the shifts moved the ranks:
// the rows below each value that moved, down to the next.
bool RankMoves::movedAny(int board, const Track& track, const std::vector<Shift>& shifts) const {
    const auto firstBelow = [&](double value) {
        return m_contest.PositionOf({value, std::numeric_limits<std::uint64_t>::max(), 0,
                                     std::numeric_limits<std::int32_t>::max()},
                                    board);
    };
    const std::size_t count = m_contest.RowCount(board);
    std::int32_t by = 0;
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        by += shifts[i].by;
        if (by == 0) {
            continue;
        }
        const double high = shifts[i].value;
        const std::optional<double> low =
            i + 1 < shifts.size() ? std::optional(shifts[i + 1].value) : std::nullopt;
        const std::size_t first = firstBelow(high);
        const std::size_t end = low ? firstBelow(*low) : count;
        const auto came = std::count_if(track.came.begin(), track.came.end(), [&](const Came& c) {
            return c.key.value < high && (!low || c.key.value >= *low);
        });
        if (end - first > std::size_t(came)) {
            return true;
        }
    }
    return false;
}

bool RankMoves::settle(int board, Track& t) {
    const std::chrono::milliseconds now = m_clock();
    while (!t.settled.empty() && now - t.settled.front().when >= kShownFor) {
        t.settled.pop_front();
    }
    // A row's own record matters while a settle before it or its mark may show.
    while (!t.knownSince.empty() && now - t.knownSince.front().first >= kShownFor) {
        const auto it = t.known.find(t.knownSince.front().second);
        if (it != t.known.end() && it->second.sinceWhen == t.knownSince.front().first) {
            t.known.erase(it);
        }
        t.knownSince.pop_front();
    }
    const auto nameAt = [&](std::size_t p) {
        return std::string(m_contest.RowAt(p, board).entry->Name());
    };
    // A row that came takes the place of one of its name that left, with its mark.
    bool marked = false;
    const auto follow = [&](std::size_t p) -> std::optional<Mark> {
        const auto it = t.left.find(nameAt(p));
        if (it == t.left.end() || it->second.empty()) {
            return std::nullopt;
        }
        const Left left = it->second.front();
        it->second.pop_front();
        const std::uint32_t rank = m_contest.RankAt(p, board);
        if (left.rank == rank) {
            return left.mark;
        }
        marked = true;
        return Mark{std::int32_t(std::int64_t(left.rank) - std::int64_t(rank)), now};
    };
    if (t.reset) {
        const std::size_t count = t.left.empty() ? 0 : m_contest.RowCount(board);
        for (std::size_t p = 0; p < count; ++p) {
            const std::optional<Mark> mark = follow(p);
            if (mark && mark->places != 0 && now - mark->when < kShownFor) {
                remember(t, idOf(m_contest.KeyAt(p, board)), {m_serial, now, *mark});
            }
        }
    } else {
        // The shifts of one value summed, highest value first.
        std::vector<Shift> shifts = t.pending;
        std::sort(shifts.begin(), shifts.end(),
                  [](const Shift& a, const Shift& b) { return a.value > b.value; });
        std::vector<Shift> summed;
        for (const Shift& s : shifts) {
            if (!summed.empty() && summed.back().value == s.value) {
                summed.back().by += s.by;
            } else {
                summed.push_back(s);
            }
        }
        std::erase_if(summed, [](const Shift& s) { return s.by == 0; });
        if (!summed.empty()) {
            marked = movedAny(board, t, summed);
            t.settled.push_back({m_serial, now, std::move(summed)});
        }
        // In row order, as names are matched.
        std::sort(t.came.begin(), t.came.end(), [](const Came& a, const Came& b) {
            return std::tie(b.key.value, a.key.order, a.key.slot) <
                   std::tie(a.key.value, b.key.order, b.key.slot);
        });
        for (const Came& c : t.came) {
            Known known{m_serial, now, {}};
            if (!t.left.empty()) {
                known.mark = follow(m_contest.PositionOf(c.key, board)).value_or(Mark{});
            }
            remember(t, idOf(c.key), known);
        }
    }
    t.left.clear();
    t.came.clear();
    t.pending.clear();
    t.reset = false;
    t.from.reset();
    return marked;
}

std::vector<std::pair<int, std::size_t>> RankMoves::settle() {
    m_keptForReset = false;
    ++m_serial;
    std::vector<std::pair<int, std::size_t>> marked;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        Track& t = m_tracks[i];
        if (!t.from) {
            t.left.clear();
            t.came.clear();
            t.pending.clear();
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
    if (!hasBoard(board) || position >= m_contest.RowCount(board)) {
        return 0;
    }
    const std::chrono::milliseconds now = m_clock();
    const Mark mark = markOf(track(board), m_contest.KeyAt(position, board), now);
    return mark.places != 0 && now - mark.when < kShownFor ? mark.places : 0;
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
