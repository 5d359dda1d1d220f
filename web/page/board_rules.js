// The board's rules of pages and boards, as quelmar-board has them (board/board_rules.cpp): how
// many pages a board shows, how long each stays up, which board comes next and which page brings
// the newest entry up. Both are checked against one table of cases
// (tests/common/board_cycle_cases.json). Boards are -1 (the standings) or a song's index; views
// are 'cycle', 'standings' and 'songs'.
'use strict';

((exports) => {
  const OVERALL = -1;

  function pagesOf(rows, perPage) {
    return Math.max(1, Math.floor((rows + perPage - 1) / perPage));
  }

  function cyclingSong(view, board) {
    return view === 'cycle' && board !== OVERALL;
  }

  // In the cycle a song's board shows no more pages than the standings have.
  function pageCount(view, board, rows, standingsRows, perPage) {
    const pages = pagesOf(rows, perPage);
    return cyclingSong(view, board) ? Math.min(pages, pagesOf(standingsRows, perPage)) : pages;
  }

  // The pace a page, the first page twice as long; a song's board in the cycle gets at most two
  // thirds of the standings' time, its pages faster when they need more (rounded down).
  function pageMs(view, board, page, rows, standingsRows, perPage, paceSeconds) {
    const normal = (p) => Math.round(paceSeconds * (p === 0 ? 2.0 : 1.0) * 1000.0);
    if (!cyclingSong(view, board)) return normal(page);
    const standings = normal(0) + (pagesOf(standingsRows, perPage) - 1) * normal(1);
    const budget = Math.floor(standings * 2 / 3);
    const pages = pageCount(view, board, rows, standingsRows, perPage);
    const song = normal(0) + (pages - 1) * normal(1);
    return song <= budget ? normal(page) : Math.floor(normal(page) * budget / song);
  }

  // The first index of a sorted list whose value is >= (lower) or > (upper) the value.
  function bound(list, value, upper) {
    let low = 0;
    let high = list.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (upper ? list[middle] <= value : list[middle] < value) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  // The standings come between any two song boards, and the songs take their turns from the one
  // shown last (state.cycleSong, -1 for none yet), so that stepping back and forth retraces the
  // same boards; a song no longer played leaves its place to the next.
  function cycleBoard(played, board, step, state) {
    if (played.length === 0) return OVERALL;
    if (board !== OVERALL) {
      if (step < 0) {
        const before = bound(played, board, false);
        state.cycleSong = before === 0 ? played[played.length - 1] : played[before - 1];
      }
      return OVERALL;
    }
    const upTo = bound(played, state.cycleSong, true);
    if (step > 0) return upTo === played.length ? played[0] : played[upTo];
    return upTo === 0 ? played[played.length - 1] : played[upTo - 1];
  }

  // The board after `board` one step on (1) or back (-1) among the songs played (in table
  // order); state.cycleSong moves as the cycle goes.
  function followingBoard(view, played, board, step, state) {
    if (view === 'cycle') return cycleBoard(played, board, step, state);
    const boards = view === 'standings' ? [OVERALL] : played;
    if (boards.length === 0) return OVERALL; // no song played yet
    const at = boards.indexOf(board);
    const count = boards.length;
    const index = at < 0 ? 0 : at + step;
    return boards[((index % count) + count) % count];
  }

  // state.cycleSong becomes the song's board this leads to.
  function nextBoard(view, played, board, step, state) {
    const next = followingBoard(view, played, board, step, state);
    if (next !== OVERALL) state.cycleSong = next;
    return next;
  }

  // One page on (1) or back (-1) from shown = { board, page }: the next page, or after the last
  // the next board's first page; back from a first page, the board before's last page.
  // rowsOf(board) is a board's rows.
  function turnPage(view, played, rowsOf, shown, step, perPage, state) {
    const standingsRows = rowsOf(OVERALL);
    const pages = (board) => pageCount(view, board, rowsOf(board), standingsRows, perPage);
    if (step > 0) {
      if (shown.page + 1 < pages(shown.board)) return { board: shown.board, page: shown.page + 1 };
      return { board: nextBoard(view, played, shown.board, 1, state), page: 0 };
    }
    if (shown.page > 0) return { board: shown.board, page: shown.page - 1 };
    const board = nextBoard(view, played, shown.board, -1, state);
    return { board, page: pages(board) - 1 };
  }

  function pageOfRow(row, perPage) {
    return Math.floor(row / perPage);
  }

  Object.assign(exports, {
    OVERALL, pagesOf, cyclingSong, pageCount, pageMs, nextBoard, turnPage, pageOfRow,
  });
})(typeof module === 'object' && module.exports ? module.exports : (window.BoardRules = {}));
