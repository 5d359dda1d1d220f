// The organiser's desk. The key comes in the address's fragment, which the browser never sends;
// it goes to the server only as the Authorization header. Every text is set by textContent.
'use strict';

(() => {
  const token = window.location.hash.slice(1);
  const $ = (id) => document.getElementById(id);
  const STATES = { standing: '順位に入る', superseded: '再エントリーで置き換え', withdrawn: '取り消し' };
  const ACTIONS = { correct: '訂正', withdraw: '取り消し', reinstate: '復帰', verify: '確認', undo: '元に戻す' };
  const RECORD_STATUS = { applied: '有効', undone: '元に戻された', pending: '未適用', left_out: '適用されず' };
  const POLL_MS = 5000;

  let data = { entries: [], counts: {}, problems: [], titles: [] };
  let openId = null;
  let previewed = null; // the correction the shown preview is of

  function say(text, error) {
    $('status').textContent = text;
    $('status').className = error ? 'error' : '';
  }

  async function api(method, route, body) {
    const init = { method, headers: { Authorization: 'Bearer ' + token }, cache: 'no-store' };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const res = await fetch('/desk/api/' + route, init);
    let answer = {};
    try { answer = await res.json(); } catch (e) { answer = {}; }
    if (!res.ok) throw new Error(answer.error || ('エラー ' + res.status));
    return answer;
  }

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }

  function tag(parent, text, cls) {
    parent.appendChild(el('span', text, 'tag ' + cls));
  }

  function slotText(s) {
    return s.title + ' ' + s.score + '/' + s.max + ' (' + s.percent + ')';
  }

  function shown(e) {
    const q = $('search').value.trim().toLowerCase();
    if (q && !e.name.toLowerCase().includes(q) && !e.read_name.toLowerCase().includes(q)) return false;
    if ($('f-problems').checked && e.problems.length === 0) return false;
    if ($('f-unverified').checked && e.verified) return false;
    if ($('f-withdrawn').checked && e.state !== 'withdrawn') return false;
    if ($('f-corrected').checked && !e.corrected) return false;
    return true;
  }

  function drawCounts() {
    const c = data.counts;
    $('counts').textContent = 'エントリー ' + c.entries + '件・未確認 ' + c.not_verified +
      '件・問題のある行 ' + c.problem_lines + '件・取り消し ' + c.withdrawn + '件・訂正 ' + c.corrected + '件';
    const list = $('problems');
    list.replaceChildren();
    for (const p of data.problems) {
      list.appendChild(el('li', p.where + ': ' + p.reason + '（' + p.message + '）'));
    }
    $('problem-lines').hidden = data.problems.length === 0;
  }

  function drawRows() {
    const body = $('rows');
    body.replaceChildren();
    let n = 0;
    for (const e of data.entries) {
      if (!shown(e)) continue;
      n += 1;
      const tr = el('tr', undefined, e.state + (e.id === openId ? ' open' : ''));
      tr.dataset.id = e.id;
      tr.appendChild(el('td', e.where));
      const name = el('td', e.name);
      if (e.corrected) tag(name, '訂正', 'corrected');
      if (e.verified) tag(name, '確認済', 'verified');
      if (e.problems.length) tag(name, '問題', 'problem');
      tr.appendChild(name);
      for (const s of e.slots) tr.appendChild(el('td', slotText(s)));
      tr.appendChild(el('td', e.total, 'num'));
      tr.appendChild(el('td', STATES[e.state] || e.state));
      tr.addEventListener('click', () => open(e.id));
      body.appendChild(tr);
    }
    $('empty').hidden = n > 0;
  }

  function songSelect(slot) {
    const select = el('select');
    select.id = 'c-song' + slot.slot;
    select.setAttribute('aria-label', slot.slot + '曲目の曲');
    if (slot.song === null) {
      const o = el('option', slot.title + '（表にない曲）');
      o.value = '';
      select.appendChild(o);
    }
    for (const t of data.titles) {
      const o = el('option', t.song + ' ' + t.title);
      o.value = String(t.song);
      if (t.song === slot.song) o.selected = true;
      select.appendChild(o);
    }
    return select;
  }

  function current() {
    return data.entries.find((e) => e.id === openId);
  }

  function open(id) {
    openId = id;
    const e = current();
    if (!e) { $('detail').hidden = true; return; }
    $('detail').hidden = false;
    $('d-title').textContent = e.name;
    $('d-where').textContent = e.where + '・' + (STATES[e.state] || e.state) + '・合計 ' + e.total +
      (e.verified ? '・確認済み' : '・未確認') + (e.corrected ? '・訂正済み（元の名前: ' + e.read_name + '）' : '');
    const problems = $('d-problems');
    problems.replaceChildren();
    for (const p of e.problems) problems.appendChild(el('li', p.reason + '（' + p.message + '）'));
    $('c-name').value = e.name;
    $('c-reason').value = '';
    const slots = $('c-slots');
    slots.replaceChildren();
    for (const s of e.slots) {
      const row = el('div', undefined, 'slot');
      row.appendChild(el('span', s.slot + '曲目'));
      row.appendChild(songSelect(s));
      const score = el('input');
      score.type = 'number';
      score.min = '0';
      score.inputMode = 'numeric';
      score.id = 'c-score' + s.slot;
      score.value = String(s.score);
      score.setAttribute('aria-label', s.slot + '曲目のスコア');
      row.appendChild(score);
      slots.appendChild(row);
    }
    for (const input of slots.querySelectorAll('select, input')) input.addEventListener('input', stale);
    $('c-name').addEventListener('input', stale);
    stale();
    drawRecords(e);
    $('history').hidden = true;
    drawRows();
  }

  function stale() {
    previewed = null;
    $('c-save').disabled = true;
    $('preview').hidden = true;
  }

  // The fields that differ from the entry: only they go into the record.
  function correction() {
    const e = current();
    const body = { entry: e.id };
    const name = $('c-name').value;
    if (name !== e.name) body.name = name;
    const slots = [];
    for (const s of e.slots) {
      const change = { slot: s.slot };
      const song = $('c-song' + s.slot).value;
      if (song !== '' && Number(song) !== s.song) change.song = Number(song);
      const score = $('c-score' + s.slot).value.trim();
      if (!/^\d+$/.test(score)) throw new Error(s.slot + '曲目のスコアは0以上の整数で入力してください。');
      if (Number(score) !== s.score) change.score = Number(score);
      if ('song' in change || 'score' in change) slots.push(change);
    }
    if (slots.length) body.slots = slots;
    if (!('name' in body) && !slots.length) throw new Error('変更がありません。');
    return body;
  }

  async function preview() {
    try {
      const body = correction();
      const p = await api('POST', 'preview', body);
      const box = $('preview');
      box.replaceChildren();
      box.appendChild(el('p', '訂正後: ' + p.name + '・合計 ' + p.total));
      const list = el('ul');
      for (const s of p.slots) list.appendChild(el('li', s.slot + '曲目: ' + slotText(s)));
      box.appendChild(list);
      box.id = 'preview';
      box.hidden = false;
      previewed = body;
      $('c-save').disabled = false;
      say('計算しました。よければ「訂正を保存」を押してください。');
    } catch (err) {
      say(err.message, true);
    }
  }

  function who() {
    const w = $('who').value.trim();
    return w ? { who: w } : {};
  }

  // `written` runs as soon as the record is written, before the list is fetched again: what it
  // clears (a reason typed) may be typed anew meanwhile, for the next action.
  async function act(body, done, written) {
    try {
      const answer = await api('POST', 'actions', { ...body, ...who() });
      if (written) written();
      say(done + '（記録 ' + answer.record.id + '）');
      await refresh();
      return true;
    } catch (err) {
      say(err.message, true);
      return false;
    }
  }

  async function save() {
    if (!previewed) return;
    const reason = $('c-reason').value.trim();
    const body = { action: 'correct', ...previewed, ...(reason ? { reason } : {}) };
    if (await act(body, '訂正を保存しました')) stale();
  }

  function simple(action, done) {
    return () => {
      const e = current();
      const reason = $('a-reason').value.trim();
      if (action === 'withdraw' && !reason) {
        say('取り消しには理由を入力してください。', true);
        return;
      }
      act({ action, entry: e.id, ...(reason ? { reason } : {}) }, done, () => {
        $('a-reason').value = '';
      });
    };
  }

  function recordText(r) {
    let text = (r.time || '') + ' ' + (ACTIONS[r.action] || r.action);
    if (r.name !== undefined) text += ' 名前→' + r.name;
    for (const s of r.slots || []) {
      text += ' ' + s.slot + '曲目→' + ('song' in s ? (data.titles[s.song] || {}).title : '') +
        ('score' in s ? ' ' + s.score : '');
    }
    if (r.reason) text += '・理由: ' + r.reason;
    if (r.who) text += '・担当: ' + r.who;
    if (r.status) text += '（' + (RECORD_STATUS[r.status] || r.status) + '）';
    return text;
  }

  function drawRecords(e) {
    const list = $('records');
    list.replaceChildren();
    for (const r of e.records) {
      const li = el('li', recordText(r));
      if (r.action !== 'undo' && r.status === 'applied') {
        const b = el('button', '元に戻す', 'undo');
        b.type = 'button';
        b.dataset.record = r.id;
        b.addEventListener('click', () => {
          const reason = $('a-reason').value.trim();
          act({ action: 'undo', record: r.id, ...(reason ? { reason } : {}) }, '元に戻しました');
        });
        li.appendChild(document.createTextNode(' '));
        li.appendChild(b);
      }
      list.appendChild(li);
    }
    if (!e.records.length) list.appendChild(el('li', '記録はありません'));
  }

  async function history() {
    const e = current();
    try {
      const h = await api('GET', 'history?name=' + encodeURIComponent(e.name));
      $('h-title').textContent = h.name + ' の履歴';
      const list = $('h-list');
      list.replaceChildren();
      for (const x of h.entries) {
        const li = el('li', x.where + ' ' + x.read_name + ' 合計 ' + x.total + '・' + (STATES[x.state] || x.state));
        const sub = el('ul');
        for (const r of x.records) sub.appendChild(el('li', recordText(r)));
        li.appendChild(sub);
        list.appendChild(li);
      }
      $('history').hidden = false;
    } catch (err) {
      say(err.message, true);
    }
  }

  let refreshing = null;
  async function refresh() {
    if (refreshing) return refreshing;
    refreshing = (async () => {
      try {
        data = await api('GET', 'entries');
        drawCounts();
        drawRows();
        const e = current();
        if (openId && e) {
          drawRecords(e);
          $('d-where').dataset.state = e.state;
        }
        document.documentElement.dataset.loaded = String(Date.now());
      } catch (err) {
        say(err.message, true);
      } finally {
        refreshing = null;
      }
    })();
    return refreshing;
  }

  function listen() {
    if (typeof window.EventSource !== 'function') {
      window.setInterval(refresh, POLL_MS);
      return;
    }
    const source = new EventSource('/events');
    source.onmessage = () => { refresh(); };
    // Journal records that change nothing shown to the audience still show here in time.
    window.setInterval(refresh, POLL_MS);
  }

  if (!token) {
    say('起動時に表示されたアドレス（#のあとの鍵まで）で開いてください。', true);
    return;
  }
  for (const id of ['search', 'f-problems', 'f-unverified', 'f-withdrawn', 'f-corrected']) {
    $(id).addEventListener('input', drawRows);
  }
  $('c-preview').addEventListener('click', preview);
  $('c-save').addEventListener('click', save);
  $('a-verify').addEventListener('click', simple('verify', '確認済みにしました'));
  $('a-withdraw').addEventListener('click', simple('withdraw', '取り消しました'));
  $('a-reinstate').addEventListener('click', simple('reinstate', '復帰させました'));
  $('a-history').addEventListener('click', history);
  $('a-close').addEventListener('click', () => { openId = null; $('detail').hidden = true; drawRows(); });
  refresh().then(listen);
})();
