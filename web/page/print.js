// The standings on paper (/print: A4 portrait, ?songs=1 every played song's board too) and the
// certificates of the top N (/print/certificates?top=N: one A4 landscape page each), printed
// from the browser. The page reads /standings.json once; ?dialog=1 opens the print dialog when
// it is drawn. Every name and title goes in as text, never as HTML.
'use strict';

(() => {
  const params = new URLSearchParams(window.location.search);
  const view = document.body.dataset.view; // "standings" or "certificates"
  const sheet = document.getElementById('sheet');
  const status = document.getElementById('status');
  const printed = new Date();

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  const two = (n) => String(n).padStart(2, '0');
  const when = `${printed.getFullYear()}/${two(printed.getMonth() + 1)}/${two(printed.getDate())} ` +
    `${two(printed.getHours())}:${two(printed.getMinutes())}`;
  const day = `${printed.getFullYear()}年${printed.getMonth() + 1}月${printed.getDate()}日`;

  async function get(url) {
    // A song's board is made when first asked for: a moment's wait at most.
    for (let attempt = 0; attempt < 10; attempt += 1) {
      const res = await fetch(url, { cache: 'no-store' });
      if (res.status === 200) return res.json();
      if (res.status !== 503) throw new Error(`サーバーの応答: ${res.status}`);
      await new Promise((done) => { window.setTimeout(done, 500); });
    }
    throw new Error('サーバーの応答: 503');
  }

  // A table whose header rows (the caption with the title and the time, and the columns') a
  // printer repeats on every page, and whose rows are never split across two.
  function table(caption, columns, rows) {
    const t = el('table', 'board');
    const head = el('thead');
    const top = el('tr', 'caption');
    const th = el('th', '', caption);
    th.colSpan = columns.length;
    top.append(th);
    const names = el('tr', 'columns');
    for (const [text, className] of columns) names.append(el('th', className, text));
    head.append(top, names);
    const body = el('tbody');
    body.append(...rows);
    t.append(head, body);
    return t;
  }

  function standingsTable(data) {
    const stage = data.stage ?? {};
    const advancing = stage.advancing ?? null;
    const columns = [['順位', 'rank'], ['名前', 'name'], ['合計', 'total'],
      ['1曲目', 'song'], ['2曲目', 'song'], ['3曲目', 'song']];
    if (advancing !== null) columns.push(['通過', 'advance']);
    const rows = data.standings.map((r, i) => {
      const tr = el('tr');
      if (advancing !== null && i + 1 === advancing) tr.className = 'cut';
      tr.append(el('td', 'rank', r.rank), el('td', 'name', r.name), el('td', 'total', r.total));
      for (const slot of r.slots) {
        const td = el('td', 'song');
        td.append(el('span', 'title', slot.title), el('span', 'percent', slot.percent));
        tr.append(td);
      }
      if (advancing !== null) tr.append(el('td', 'advance', i < advancing ? '○' : ''));
      return tr;
    });
    const caption = [stage.title, '総合順位', `印刷 ${when}`].filter(Boolean).join(' — ');
    return table(caption, columns, rows);
  }

  function songTable(data, board) {
    const rows = board.rows.map((r) => {
      const tr = el('tr');
      tr.append(el('td', 'rank', r.rank), el('td', 'name', r.name), el('td', 'total', r.score),
        el('td', 'total', r.percent));
      return tr;
    });
    const caption = [data.stage?.title, `曲別順位 — ${board.title}`, `印刷 ${when}`]
      .filter(Boolean).join(' — ');
    const section = el('section', 'song-board');
    section.append(table(caption, [['順位', 'rank'], ['名前', 'name'], ['スコア', 'total'],
      ['達成率', 'total']], rows));
    return section;
  }

  function playedSongs(data) {
    const set = new Set();
    for (const r of data.standings) {
      for (const slot of r.slots) if (slot.song !== null) set.add(slot.song);
    }
    return [...set].sort((a, b) => a - b);
  }

  async function drawStandings(data) {
    const header = el('header', 'heading');
    header.append(el('h1', '', data.stage?.title || '総合順位'));
    sheet.replaceChildren(header, standingsTable(data));
    if (data.standings.length === 0) sheet.append(el('p', 'empty', 'まだ結果がありません'));
    if (params.get('songs') === '1') {
      const boards = await Promise.all(playedSongs(data).map((s) => get(`/standings.json?song=${s}`)));
      for (const b of boards) sheet.append(songTable(data, b.songs[0]));
    }
  }

  // The largest size, down to a floor, at which the text fits its box in both directions.
  function fit(e, max, min) {
    let size = max;
    e.style.fontSize = `${size}mm`;
    while (size > min && (e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight)) {
      size = Math.max(min, size * 0.9);
      e.style.fontSize = `${size}mm`;
    }
  }

  function drawCertificates(data) {
    const top = Number(params.get('top') ?? '3');
    const limit = Number.isInteger(top) && top >= 1 && top <= 100 ? top : 3;
    // Every row of the first `limit` ranks: a tie shares its rank, and each gets a certificate.
    const rows = data.standings.filter((r) => r.rank <= limit);
    const pages = rows.map((r) => {
      const page = el('section', 'certificate');
      if (data.stage?.title) page.append(el('p', 'contest', data.stage.title));
      page.append(el('h1', '', '賞状'), el('p', 'place', `第${r.rank}位`));
      const name = el('p', 'who', r.name);
      page.append(name, el('p', 'total', `合計 ${r.total}`));
      const songs = el('ul', 'songs');
      for (const slot of r.slots) {
        const li = el('li');
        li.append(el('span', 'title', slot.title), el('span', 'score', slot.score),
          el('span', 'percent', `${slot.percent}%`));
        songs.append(li);
      }
      page.append(songs, el('p', 'date', day));
      return page;
    });
    sheet.replaceChildren(...pages);
    if (rows.length === 0) sheet.append(el('p', 'empty', 'まだ結果がありません'));
    for (const e of sheet.querySelectorAll('.who')) fit(e, 30, 8);
  }

  document.getElementById('print').addEventListener('click', () => window.print());

  (async () => {
    try {
      const data = await get('/standings.json');
      if (view === 'certificates') drawCertificates(data);
      else await drawStandings(data);
      await document.fonts.ready;
      document.body.dataset.ready = '1';
      if (params.get('dialog') === '1') window.print();
    } catch (e) {
      status.textContent = `読み込めませんでした: ${e.message}`;
    }
  })();
})();
