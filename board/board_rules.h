// The board's rules of pages and boards, apart from any window: how many pages a board shows,
// how long each stays up, which board comes next and which page brings the newest entry up.
// The projector page in the browser follows the same rules (web/page/board_rules.js); both are
// checked against one table of cases (tests/common/board_cycle_cases.json).
#pragma once

#include "board/options.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace quelmar::board::rules {

constexpr int kOverall = standings::Contest::kOverall;

// Pages of `rows` rows at `perPage` a page; one for an empty board.
int pagesOf(int rows, int perPage);

// Whether the board shown is a song's board between two rounds of the standings.
bool cyclingSong(View view, int board);

// The pages a board shows: in the cycle a song's board shows no more pages than the
// standings have.
int pageCount(View view, int board, int rows, int standingsRows, int perPage);

// How long `page` of the board shown stays up, in milliseconds: `paceSeconds` a page, the
// first page twice as long. A song's board in the cycle gets at most two thirds of the
// standings' time, so the standings hold the screen 60 % of the time or more.
long long pageMs(View view, int board, int page, int rows, int standingsRows, int perPage,
                 double paceSeconds);

// The board after `board` one `step` on (1) or back (-1), among the songs `played` (in table
// order). `cycleSong` is the song the cycle showed last (-1: none yet), and becomes the song's
// board this leads to; stepping back from a song's board moves it too, so that stepping back
// and forth retraces the same boards.
int nextBoard(View view, const std::vector<int>& played, int board, int step, int& cycleSong);

// What is shown: the board and its page (from 0).
struct Shown {
    int board = kOverall;
    int page = 0;
    bool operator==(const Shown&) const = default;
};

// One page on (1) or back (-1): the next page, or after the last the next board's first page;
// back from a first page, the board before's last page. `rowsOf(board)` is a board's rows.
Shown turnPage(View view, const std::vector<int>& played, const std::function<int(int)>& rowsOf,
               Shown shown, int step, int perPage, int& cycleSong);

// The page that shows row `row`.
int pageOfRow(std::size_t row, int perPage);

} // namespace quelmar::board::rules
