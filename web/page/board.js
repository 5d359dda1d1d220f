// The projector's board (/board): quelmar-board's behaviour in a browser. The rows fill the
// window and the type scales with it; pages turn by themselves, the song boards come in the
// cycle between two rounds of the standings (board_rules.js, the rules quelmar-board follows);
// the newest entry is highlighted for ten seconds and its page comes up; rank moves show for a
// minute; the latest five entries stand in a strip. Every name and title goes in as text.
//
// ?rows=N (1 to 100, default 10), ?pace=SECONDS (1 to 3600, default 8), ?view=cycle|standings|
// songs, ?theme=dark|light, ?organiser=1 (the warned rows' mark ※).
'use strict';

(() => {
  const rules = window.BoardRules;
  const OVERALL = rules.OVERALL;
  const POLL_MS = 500; // while the event stream is down: shown within a second
  const RETRY_MS = 2000; // after a failed poll
  const NEWEST_MS = 10000; // the newest entry's highlight, and how long its page holds
  const MOVES_MS = 60000; // a rank's move shows this long
  const LATEST_COUNT = 5;
  const POINTER_IDLE_MS = 3000;

  const params = new URLSearchParams(window.location.search);
  const number = (name, low, high, fallback) => {
    const value = Number(params.get(name) ?? '');
    return params.has(name) && Number.isFinite(value) && value >= low && value <= high
      ? value : fallback;
  };
  const perPage = Math.floor(number('rows', 1, 100, 10));
  const pace = number('pace', 1, 3600, 8);
  const view = ['cycle', 'standings', 'songs'].includes(params.get('view'))
    ? params.get('view') : 'cycle';
  const organiser = params.get('organiser') === '1';
  const root = document.documentElement;
  root.className = params.get('theme') === 'light' ? 'theme-light' : 'theme-dark';

  const $ = (id) => document.getElementById(id);
  const titleEl = $('title');
  const pageEl = $('page');
  const statusEl = $('status');
  const tableEl = $('table');
  const headEl = $('head');
  const rowsEl = $('rows');
  const emptyEl = $('empty');
  const latestEl = $('latest');

  // What the server said last: the standings and the song boards fetched, each with its tag.
  const overall = { url: '/standings.json', etag: null, data: null };
  const songs = new Map(); // song -> { url, etag, data }
  // What is shown.
  const shown = { board: OVERALL, page: 0 };
  const cycle = { cycleSong: -1 };
  let paused = false;
  let holdingNewest = false;
  let pageTimer = 0;
  let newest = null; // { key, until }
  let newestSeen; // the key of the newest entry at the last change; undefined before the first
  let latest = []; // newest first: { key, where, name }
  let ranks = null; // name key -> rank at the last change, for the moves
  const moves = new Map(); // name key -> { places, when }
  let repaintTimer = 0;

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  const entryKey = (item) => `${item.where}\u0000${item.name}`;

  // A JSON pointer into the document, as the server's Quelmar-Newest header gives it.
  function resolve(data, pointer) {
    const match = /^\/(standings|superseded)\/(\d+)$/.exec(pointer ?? '');
    if (!match || !data) return null;
    const index = Number(match[2]);
    const item = data[match[1]]?.[index];
    return item ? { item, row: match[1] === 'standings' ? index : null } : null;
  }

  // Songs with a play among the standing entries, in table order, as quelmar-board cycles them.
  function playedSongs() {
    const set = new Set();
    for (const r of overall.data?.standings ?? []) {
      for (const slot of r.slots) if (slot.song !== null) set.add(slot.song);
    }
    return [...set].sort((a, b) => a - b);
  }

  function rowsOf(board) {
    if (board === OVERALL) return overall.data?.standings ?? [];
    return songs.get(board)?.data?.songs?.[0]?.rows ?? [];
  }

  const countOf = (board) => rowsOf(board).length;
  const pageCount = () =>
    rules.pageCount(view, shown.board, countOf(shown.board), countOf(OVERALL), perPage);
  const pageMs = () => rules.pageMs(view, shown.board, shown.page, countOf(shown.board),
    countOf(OVERALL), perPage, pace);

  // ---- sizes, as quelmar-board lays its window out: one unit a row, three for the rest

  function layout() {
    const height = window.innerHeight;
    const unit = Math.max(8, Math.floor(height / (perPage + 3)));
    const head = Math.floor(unit * 6 / 10);
    const title = Math.max(1, height - (head + unit * perPage) - unit);
    root.style.setProperty('--unit', `${unit}px`);
    root.style.setProperty('--head-h', `${head}px`);
    root.style.setProperty('--title-h', `${title}px`);
    root.style.setProperty('--rows', String(perPage));
    return unit;
  }
  let unit = layout();

  // The largest size from `max` down to `min` (pixels) at which the text fits its box; below
  // that the CSS elides it.
  function fit(e, max, min) {
    let size = Math.max(1, Math.floor(max));
    e.style.fontSize = `${size}px`;
    while (size > min && e.scrollWidth > e.clientWidth) {
      size = Math.max(Math.floor(min), Math.floor(size * 0.9));
      e.style.fontSize = `${size}px`;
    }
  }

  // ---- drawing

  function cell(className, value, max, min, extra) {
    const c = el('div', `cell ${className}`);
    const v = el('span', 'value fit', value);
    v.dataset.max = String(max);
    v.dataset.min = String(min);
    c.append(v);
    if (extra) c.append(extra);
    return c;
  }

  function warnedMark(item) {
    return organiser && item.warned ? el('span', 'warned', '※') : null;
  }

  function moveMark(key) {
    const m = moves.get(key);
    const up = m && m.places > 0;
    const mark = el('span', `move fit ${m ? (up ? 'up' : 'down') : ''}`,
      m ? `${up ? '▲' : '▼'}${Math.abs(m.places)}` : '');
    mark.dataset.max = String(unit * 0.36);
    mark.dataset.min = String(unit * 0.2);
    return mark;
  }

  function rankCell(rank, key) {
    const c = cell('rank', rank, unit * 0.56, unit * 0.3);
    if (key !== null) c.prepend(moveMark(key));
    return c;
  }

  function songCell(slot) {
    const c = el('div', 'cell song');
    if (slot.song === null && !slot.title) return c;
    const title = el('span', 'title fit', slot.title);
    title.dataset.max = String(unit * 0.4);
    title.dataset.min = String(unit * 0.28);
    const value = el('span', 'value fit', slot.percent);
    value.dataset.max = String(unit * 0.4);
    value.dataset.min = String(unit * 0.24);
    c.append(title, value);
    return c;
  }

  // The name keys of the rows, as quelmar-board matches a contestant across changes: the name,
  // and which of its rows it is when a name ranks more than once.
  function nameKeys(rows) {
    const seen = new Map();
    return rows.map((r) => {
      const n = (seen.get(r.name) ?? 0) + 1;
      seen.set(r.name, n);
      return `${n}\u0000${r.name}`;
    });
  }

  function isNewest(item) {
    return newest !== null && newest.until > Date.now() && entryKey(item) === newest.key;
  }

  function drawHead(song) {
    const names = song ? ['順位', '名前', 'スコア', '達成率'] : ['順位', '名前', '合計', '1曲目', '2曲目', '3曲目'];
    headEl.replaceChildren(...names.map((n, i) => el('span', i === 1 ? 'name' : '', n)));
  }

  function drawRows() {
    const board = shown.board;
    const song = board !== OVERALL;
    const all = rowsOf(board);
    const first = shown.page * perPage;
    const rows = all.slice(first, first + perPage);
    const keys = song ? null : nameKeys(all).slice(first, first + perPage);
    const data = overall.data;
    const advancing = song ? 0 : (data?.stage?.advancing ?? 0);
    const cut = !song && data?.stage?.advancing !== null && data?.stage?.advancing !== undefined;
    tableEl.classList.toggle('song-board', song);
    drawHead(song);
    const items = rows.map((r, i) => {
      const position = first + i;
      const li = el('li', `row ${position % 2 ? 'odd' : 'even'}`);
      li.dataset.rank = String(r.rank);
      const fresh = isNewest(r);
      if (fresh) li.classList.add('newest');
      if (r.rank <= 3 && !fresh) li.classList.add('podium');
      if (position < advancing) li.classList.add('advancing');
      if (cut && position + 1 === advancing) li.classList.add('cut');
      const name = cell('name', r.name, unit * 0.52, unit * 0.36);
      if (song) {
        li.append(rankCell(r.rank, null), name,
          cell('number', r.score, unit * 0.52, unit * 0.2),
          cell('number', r.percent, unit * 0.52, unit * 0.2, warnedMark(r)));
      } else {
        li.append(rankCell(r.rank, keys[i]), name,
          cell('number', r.total, unit * 0.52, unit * 0.2, warnedMark(r)),
          ...r.slots.map(songCell));
      }
      return li;
    });
    rowsEl.replaceChildren(...items);
    for (const e of rowsEl.querySelectorAll('.fit')) {
      fit(e, Number(e.dataset.max), Number(e.dataset.min));
    }
    emptyEl.hidden = all.length > 0;
  }

  function drawTitle() {
    const board = shown.board;
    const contest = overall.data?.stage?.title;
    let text = board === OVERALL ? '総合順位'
      : `曲別順位 — ${songs.get(board)?.data?.songs?.[0]?.title ?? ''}`;
    if (contest) text = `${contest}  ${text}`;
    titleEl.textContent = text;
    pageEl.textContent = `${paused ? '一時停止  ' : ''}${shown.page + 1} / ${pageCount()}`;
    const body = document.body.dataset;
    body.board = String(board);
    body.page = String(shown.page);
    body.pages = String(pageCount());
  }

  // The latest entries, newest first: on the standings each one's rank and total; on a song's
  // board the rank and percentage of its play of that song, and only those that played it.
  function drawLatest() {
    const board = shown.board;
    const all = rowsOf(board);
    const cells = [];
    for (const e of latest) {
      const row = all.find((r) => entryKey(r) === e.key);
      if (board !== OVERALL && !row) continue;
      const li = el('li', isNewest(e) ? 'newest' : '');
      li.append(el('span', 'rank', row ? `${row.rank}位` : '—'), el('span', 'name', e.name),
        el('span', 'total', row ? (board === OVERALL ? row.total : row.percent) : ''));
      cells.push(li);
    }
    latestEl.replaceChildren(...cells);
  }

  function draw() {
    drawTitle();
    drawRows();
    drawLatest();
    scheduleRepaint();
  }

  // Highlights and marks end by the clock: the board is drawn again when the first one does.
  function scheduleRepaint() {
    window.clearTimeout(repaintTimer);
    const now = Date.now();
    let next = Infinity;
    if (newest !== null && newest.until > now) next = newest.until;
    for (const [key, m] of moves) {
      if (now - m.when >= MOVES_MS) moves.delete(key);
      else next = Math.min(next, m.when + MOVES_MS);
    }
    if (next !== Infinity) repaintTimer = window.setTimeout(draw, next - now + 10);
  }

  // ---- pages and boards

  function restartPageTimer() {
    window.clearTimeout(pageTimer);
    if (paused) return;
    const ms = holdingNewest ? NEWEST_MS : pageMs();
    document.body.dataset.ms = String(ms);
    pageTimer = window.setTimeout(() => {
      holdingNewest = false;
      turn(1);
    }, ms);
  }

  // Shows a board's page: a song's board once its rows are here.
  async function show(board, page) {
    if (board !== OVERALL) {
      cycle.cycleSong = board;
      if (!songs.has(board)) {
        songs.set(board, { url: `/standings.json?song=${board}`, etag: null, data: null });
      }
      try {
        await fetchDocument(songs.get(board));
      } catch (e) {
        // Shown with what is here; the next poll tries again.
      }
    }
    shown.board = board;
    shown.page = Math.min(Math.max(page, 0), pageCount() - 1);
    draw();
    restartPageTimer();
  }

  function turn(step) {
    const next = rules.turnPage(view, playedSongs(), countOf, shown, step, perPage, cycle);
    // Back onto another board: its last page once its rows are here.
    const last = step < 0 && next.board !== shown.board;
    return show(next.board, last ? Number.MAX_SAFE_INTEGER : next.page);
  }

  // ---- the standings as they change

  function noteChange(data, pointer) {
    const now = Date.now();
    const all = data.standings;
    const keys = nameKeys(all);
    // Rank moves: each contestant's rank against the last change's.
    if (ranks !== null) {
      keys.forEach((k, i) => {
        const before = ranks.get(k);
        if (before !== undefined && before !== all[i].rank) {
          moves.set(k, { places: before - all[i].rank, when: now });
        }
      });
    }
    ranks = new Map(keys.map((k, i) => [k, all[i].rank]));
    // The newest entry: a change of it is an arrival, but not what was there at the start.
    const found = resolve(data, pointer);
    const key = found ? entryKey(found.item) : null;
    const first = newestSeen === undefined;
    const arrived = !first && key !== null && key !== newestSeen;
    newestSeen = key;
    // As on quelmar-board, the strip holds what came while the page was open.
    if (!arrived) return null;
    latest = [{ key, where: found.item.where, name: found.item.name },
      ...latest.filter((e) => e.key !== key)].slice(0, LATEST_COUNT);
    newest = { key, until: now + NEWEST_MS };
    return found.row;
  }

  async function fetchDocument(doc) {
    const headers = doc.etag === null ? {} : { 'If-None-Match': doc.etag };
    const res = await fetch(doc.url, { headers, cache: 'no-store' });
    if (res.status === 200) {
      doc.data = await res.json();
      doc.etag = res.headers.get('ETag');
      return res;
    }
    if (res.status !== 304) throw new Error(`サーバーの応答: ${res.status}`);
    return null;
  }

  function say(text) {
    statusEl.textContent = text;
    statusEl.hidden = text === '';
  }

  // Fetches what is shown (the standings, and the song's board on screen) and draws what
  // changed: the one trigger of the page's updates.
  async function refresh() {
    const res = await fetchDocument(overall);
    let row = null;
    let changed = res !== null;
    if (res !== null) {
      row = noteChange(overall.data, res.headers.get('Quelmar-Newest'));
      root.dataset.etag = overall.etag ?? '';
    }
    if (shown.board !== OVERALL && songs.has(shown.board)) {
      changed = (await fetchDocument(songs.get(shown.board))) !== null || changed;
    }
    say('');
    if (row !== null && view !== 'songs') {
      // The newest entry's page comes up, and stays while it is highlighted.
      holdingNewest = true;
      await show(OVERALL, rules.pageOfRow(row, perPage));
    } else if (changed) {
      shown.page = Math.min(shown.page, pageCount() - 1);
      draw();
      if (!pageTimer) restartPageTimer();
    }
  }

  // The standings' changes come as live.js tells of them. One refresh at a time: a change told
  // during one makes one more after it.
  let refreshing = null;
  let again = false;
  function update() {
    if (refreshing) {
      again = true;
      return refreshing;
    }
    refreshing = (async () => {
      let wait = POLL_MS;
      do {
        again = false;
        try {
          await refresh();
          wait = POLL_MS;
        } catch (e) {
          say('接続が切れました。再接続しています…');
          wait = RETRY_MS;
        }
      } while (again);
      refreshing = null;
      return wait;
    })();
    return refreshing;
  }

  // ---- keys, full screen and the pointer, as quelmar-board has them

  document.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowRight' || event.key === 'PageDown') turn(1);
    else if (event.key === 'ArrowLeft' || event.key === 'PageUp') turn(-1);
    else if (event.key === ' ') {
      paused = !paused;
      drawTitle();
      restartPageTimer();
    } else return;
    event.preventDefault();
  });
  document.addEventListener('dblclick', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else root.requestFullscreen?.();
  });
  let idleTimer = 0;
  document.addEventListener('mousemove', () => {
    document.body.classList.remove('idle');
    window.clearTimeout(idleTimer);
    idleTimer = window.setTimeout(() => document.body.classList.add('idle'), POINTER_IDLE_MS);
  });
  window.addEventListener('resize', () => {
    unit = layout();
    draw();
  });

  if (view === 'songs') shown.board = OVERALL; // the first song's board once the standings say
  drawTitle();
  (async () => {
    try {
      await refresh();
      if (view === 'songs' && playedSongs().length > 0) await show(playedSongs()[0], 0);
      else restartPageTimer();
    } catch (e) {
      say('接続が切れました。再接続しています…');
    }
    window.QuelmarLive.follow(root, update, () => overall.etag);
  })();
})();
