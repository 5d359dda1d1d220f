// The live standings, for the page (/) and the overlay (/overlay): fetches /standings.json with
// If-None-Match whenever live.js tells of a change, and redraws on each change. Every name and title goes in as
// text, never as HTML. ?song=N|TITLE one song's board; ?organiser=1 the warned rows' mark ※,
// which the audience has no use for.
'use strict';

(() => {
  const POLL_MS = 500; // while the event stream is down: shown within a second
  const RETRY_MS = 2000; // after a failed fetch
  const MAX_ROWS = 50; // the most rows the overlay's layout holds

  const root = document.documentElement;
  const view = document.body.dataset.view; // "page" or "overlay"
  const params = new URLSearchParams(window.location.search);
  const song = params.get('song');
  const organiser = params.get('organiser') === '1';
  const rowsParam = Number.parseInt(params.get('rows') ?? '', 10);
  const rowLimit = view === 'overlay'
    ? Math.min(Math.max(Number.isNaN(rowsParam) ? 10 : rowsParam, 1), MAX_ROWS)
    : Infinity;
  const url = '/standings.json' + (song === null ? '' : '?song=' + encodeURIComponent(song));
  root.style.setProperty('--rows', String(Number.isFinite(rowLimit) ? rowLimit : 10));

  const board = document.getElementById('board');
  const title = document.getElementById('title');
  const status = document.getElementById('status');
  const latest = document.getElementById('latest');
  const empty = document.getElementById('empty');
  const panel = document.querySelector('.panel');

  let etag = null;
  let shownRanks = null; // key -> rank of the rows on screen, to mark the ones that moved
  let shownLatest = null;
  let songLatest = null; // on a song's board: the latest play of the song seen here, by key

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function keyOf(item) {
    return `${item.where}\u0000${item.name}`;
  }

  // A JSON pointer into the document, as the server's Quelmar-Newest header gives it.
  function resolve(data, pointer) {
    const match = /^\/(standings|superseded)\/(\d+)$/.exec(pointer ?? '');
    if (!match) return null;
    const item = data[match[1]]?.[Number(match[2])];
    return item ? { item, ranked: match[1] === 'standings' } : null;
  }

  // A value with the mark of a warned line beside it, never over it.
  function total(text, r) {
    const t = el('span', 'total', text);
    if (organiser && r.warned) t.append(el('span', 'warned', '※'));
    return t;
  }

  function overallRow(r) {
    const li = el('li', 'entry');
    li.dataset.rank = String(r.rank);
    li.append(el('span', 'rank', r.rank), el('span', 'name', r.name), total(r.total, r));
    const songs = el('ul', 'songs');
    for (const slot of r.slots) {
      if (slot.song === null) continue;
      const s = el('li', 'song');
      s.append(el('span', 'title', slot.title), el('span', 'score', slot.score),
        el('span', 'percent', `${slot.percent}%`));
      songs.append(s);
    }
    li.append(songs);
    return li;
  }

  function songRow(r) {
    const li = el('li', 'entry');
    li.dataset.rank = String(r.rank);
    li.append(el('span', 'rank', r.rank), el('span', 'name', r.name),
      total(`${r.percent}%`, r), el('span', 'score', r.score));
    return li;
  }

  // Restarts a short animation on an element that changed.
  function flash(e) {
    e.classList.remove('changed');
    void e.offsetWidth; // a reflow, so the animation starts again
    e.classList.add('changed');
  }

  function apply(data, newestPointer) {
    const newest = resolve(data, newestPointer);
    const songBoard = song === null ? null : data.songs?.[0];
    const named = songBoard ? `曲別順位 — ${songBoard.title}` : '総合順位';
    title.textContent = data.stage?.title ? `${data.stage.title}  ${named}` : named;
    const rows = (songBoard ? songBoard.rows : data.standings).slice(0, rowLimit);
    // The rows that go on to the next round, and the line below the last of them.
    const advancing = songBoard ? 0 : (data.stage?.advancing ?? 0);

    const ranks = new Map();
    const items = rows.map((r, i) => {
      const li = songBoard ? songRow(r) : overallRow(r);
      const key = keyOf(r);
      ranks.set(key, r.rank);
      const isNewest = newest && newest.ranked &&
        (songBoard ? key === keyOf(newest.item) : data.standings[i] === newest.item);
      if (isNewest) li.classList.add('newest');
      if (i < advancing) li.classList.add('advancing');
      if (i + 1 === advancing) li.classList.add('cut');
      if (shownRanks && shownRanks.get(key) !== r.rank) li.classList.add('changed');
      return li;
    });
    board.replaceChildren(...items);
    shownRanks = ranks;
    if (empty) empty.hidden = rows.length > 0;
    // The overlay shows no empty panel before the first result.
    if (panel) panel.hidden = rows.length === 0;

    // On a song's board the latest play of that song: the newest entry's, when it played it.
    let shownItem = null;
    if (songBoard) {
      const play = newest && songBoard.rows.find((r) => keyOf(r) === keyOf(newest.item));
      if (play) songLatest = keyOf(play);
      shownItem = songBoard.rows.find((r) => keyOf(r) === songLatest) ?? null;
    } else if (newest) {
      shownItem = newest.ranked ? newest.item : null;
    }
    if (songBoard ? shownItem : newest) {
      const e = songBoard ? shownItem : newest.item;
      latest.querySelector('.rank').textContent = shownItem ? String(e.rank) : '';
      latest.querySelector('.name').textContent = e.name;
      latest.querySelector('.total').textContent =
        shownItem ? (songBoard ? `${e.percent}%` : e.total) : '';
      latest.hidden = false;
      const key = keyOf(e);
      if (shownLatest !== null && shownLatest !== key) flash(latest);
      shownLatest = key;
    } else {
      latest.hidden = true;
      shownLatest = null;
    }
  }

  function say(text) {
    status.textContent = text;
    status.hidden = text === '';
  }

  // One fetch at a time; a change told meanwhile fetches once more after it. Resolves to the
  // time to wait before a poll.
  let fetching = null;
  let again = false;

  async function fetchOnce() {
    try {
      const headers = etag === null ? {} : { 'If-None-Match': etag };
      const res = await fetch(url, { headers, cache: 'no-store' });
      if (res.status === 200) {
        const data = await res.json();
        apply(data, res.headers.get('Quelmar-Newest'));
        etag = res.headers.get('ETag');
        root.dataset.etag = etag ?? '';
        say('');
      } else if (res.status === 400) {
        say('曲の番号か曲名が正しくありません（song=0〜61、または曲名）');
        return RETRY_MS;
      } else if (res.status !== 304) {
        say(`サーバーの応答: ${res.status}`);
        return RETRY_MS;
      }
      return POLL_MS;
    } catch (e) {
      say('接続が切れました。再接続しています…');
      return RETRY_MS;
    }
  }

  function refresh() {
    if (fetching) {
      again = true;
      return fetching;
    }
    fetching = (async () => {
      let wait;
      do {
        again = false;
        wait = await fetchOnce();
      } while (again);
      fetching = null;
      return wait;
    })();
    return fetching;
  }

  say('');
  refresh().then(() => window.QuelmarLive.follow(root, refresh, () => etag));
})();
