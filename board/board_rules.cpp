/*
 * Works out page counts, page times and the next board from plain numbers and the list of played
 * songs. It holds no state: the cycle's memory is the caller's `cycleSong`, passed by reference. A
 * step enters at turnPage(), which moves within a board while pages remain and otherwise asks
 * nextBoard() for another one. Both turnPage() and pageMs() count pages through pageCount(), so
 * the time budget and the pages turned agree. `perPage` must be above 0, as it divides.
 */
#include "board/board_rules.h"

#include <algorithm>
#include <cmath>

namespace quelmar::board::rules {

int pagesOf(int rows, int perPage) {
    // Rounds up: 21 rows at 10 a page give 30 / 10 = 3. No rows give 9 / 10 = 0, which the max
    // lifts to 1.
    return std::max(1, (rows + perPage - 1) / perPage);
}

bool cyclingSong(View view, int board) {
    return view == View::Cycle && board != kOverall;
}

int pageCount(View view, int board, int rows, int standingsRows, int perPage) {
    const int pages = pagesOf(rows, perPage);
    return cyclingSong(view, board) ? std::min(pages, pagesOf(standingsRows, perPage)) : pages;
}

long long pageMs(View view, int board, int page, int rows, int standingsRows, int perPage,
                 double paceSeconds) {
    const auto normal = [paceSeconds](int p) {
        return std::llround(paceSeconds * (p == 0 ? 2.0 : 1.0) * 1000.0);
    };
    if (!cyclingSong(view, board)) {
        return normal(page);
    }
    // Its pages turn faster when they need more than the budget. Rounded down, never over.
    const long long standings = normal(0) + (pagesOf(standingsRows, perPage) - 1) * normal(1);
    const long long budget = standings * 2 / 3;
    const int pages = pageCount(view, board, rows, standingsRows, perPage);
    const long long song = normal(0) + (pages - 1) * normal(1);
    // One standings page at a pace of 10 s lasts 20,000 ms, so the budget is 13,333; a song's
    // single page is cut to 20,000 * 13,333 / 20,000 = 13,333. Multiplying comes first, since
    // budget / song alone would be 0.
    return song <= budget ? normal(page) : normal(page) * budget / song;
}

namespace {

// The standings come between any two song boards, and the songs take their turns from the one
// shown last. Songs are kept by number: one that is no longer played leaves its place to the
// next.
int cycleBoard(const std::vector<int>& played, int board, int step, int& cycleSong) {
    if (played.empty()) {
        return kOverall;
    }
    if (board != kOverall) {
        // With songs 2, 5 and 9 played, back from 5 stores 2, so a step on from the standings
        // leads to 5 again. The binary searches here need `played` in ascending order.
        if (step < 0) {
            const auto before = std::lower_bound(played.begin(), played.end(), board);
            cycleSong = before == played.begin() ? played.back() : *(before - 1);
        }
        return kOverall;
    }
    if (step > 0) {
        const auto after = std::upper_bound(played.begin(), played.end(), cycleSong);
        return after == played.end() ? played.front() : *after;
    }
    // The song shown last is itself the one before the standings, so an equal number counts:
    // upper_bound then one back gives 5 for 5, or 2 if 5 is no longer played.
    const auto upTo = std::upper_bound(played.begin(), played.end(), cycleSong);
    return upTo == played.begin() ? played.back() : *(upTo - 1);
}

} // namespace

namespace {

int followingBoard(View view, const std::vector<int>& played, int board, int step, int& cycleSong) {
    if (view == View::Cycle) {
        return cycleBoard(played, board, step, cycleSong);
    }
    std::vector<int> boards;
    if (view == View::Standings) {
        boards.push_back(kOverall);
    } else {
        boards = played;
    }
    if (boards.empty()) {
        return kOverall; // no song played yet
    }
    const auto at = std::find(boards.begin(), boards.end(), board);
    const int count = int(boards.size());
    // A board not in the list starts at the first one, whatever the step. The double modulo wraps
    // a step back: index -1 of 3 gives (-1 + 3) % 3 = 2.
    const int index = at == boards.end() ? 0 : int(at - boards.begin()) + step;
    return boards[std::size_t(((index % count) + count) % count)];
}

} // namespace

int nextBoard(View view, const std::vector<int>& played, int board, int step, int& cycleSong) {
    const int next = followingBoard(view, played, board, step, cycleSong);
    // The standings leave `cycleSong` alone, or the cycle would lose its place at every return to
    // them.
    if (next != kOverall) {
        cycleSong = next;
    }
    return next;
}

Shown turnPage(View view, const std::vector<int>& played, const std::function<int(int)>& rowsOf,
               Shown shown, int step, int perPage, int& cycleSong) {
    const int standingsRows = rowsOf(kOverall);
    const auto pages = [&](int board) {
        return pageCount(view, board, rowsOf(board), standingsRows, perPage);
    };
    if (step > 0) {
        if (shown.page + 1 < pages(shown.board)) {
            return {shown.board, shown.page + 1};
        }
        return {nextBoard(view, played, shown.board, 1, cycleSong), 0};
    }
    if (shown.page > 0) {
        return {shown.board, shown.page - 1};
    }
    const int board = nextBoard(view, played, shown.board, -1, cycleSong);
    return {board, pages(board) - 1};
}

int pageOfRow(std::size_t row, int perPage) {
    return int(row / std::size_t(perPage));
}

} // namespace quelmar::board::rules
