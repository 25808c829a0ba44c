// The board of every line, live: one tile per line from the server's live events (one event
// per changed line), sorted by name. Every value is put into the page as text (textContent),
// never as markup. The stream reconnects by itself, and after a server restart the page gets
// every line changed meanwhile.
'use strict';

(function () {
  const { pad, grouped } = window.k6Page;
  const THUMBS = 4; // newest NG pictures shown per line
  const BANK = 24; // stations per bank, as on the line's screen

  const lines = new Map(); // name -> the line as the server sent it
  const tiles = new Map(); // name -> its tile's elements
  const board = { lines, events: 0, connected: false, source: null, opened: 0 };
  const $ = (id) => document.getElementById(id);

  // ---- Formats, as the line's screens write them -----------------------------------------
  function parts(iso) {
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})/.exec(iso || '');
    return m ? m.slice(1).map(Number) : null;
  }
  function momentText(iso) {
    const p = parts(iso);
    return p ? `${pad(p[0], 4)}.${pad(p[1], 2)}.${pad(p[2], 2)} ${pad(p[3], 2)}:${pad(p[4], 2)}:${pad(p[5], 2)}` : '―';
  }
  function seconds(iso) {
    const p = parts(iso);
    return p ? Date.UTC(p[0], p[1] - 1, p[2], p[3], p[4], p[5]) / 1000 : null;
  }
  // The running time as the line's history page writes it.
  function duration(s) {
    if (s === null || !Number.isFinite(s)) return '';
    s = Math.max(0, Math.trunc(s));
    if (s >= 3600) return `${Math.trunc(s / 3600)}時間${pad(Math.trunc(s / 60) % 60, 2)}分`;
    return `${pad(Math.trunc(s / 60), 2)}分${pad(s % 60, 2)}秒`;
  }
  function rate(ng, sheets) {
    return sheets > 0 ? `${(Math.round((ng / sheets) * 10000) / 100).toFixed(2)}%` : '―';
  }
  const stationName = (n) => `駒${pad(n, 2)}`;

  // A station's cell in the colours of the line's tiles: red for its stop alarm or a unit not
  // answering, yellow for local or not inspecting, green while inspecting.
  function condition(s) {
    if (s.alarm) return ['red', '停止アラーム'];
    if (!s.connected) return ['red', '未接続'];
    if (!s.responding) return ['red', '応答なし'];
    if (!s.remote) return ['yellow', 'ローカル'];
    if (!s.inspecting) return ['yellow', '検査OFF'];
    return ['green', '検査中'];
  }
  const STATE_TEXT = { running: '検査中', idle: '待機中', silent: '受信なし' };

  // ---- Elements --------------------------------------------------------------------------
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function setText(e, text) { if (e.textContent !== text) e.textContent = text; }

  function makeTile(name) {
    const t = {};
    t.root = el('article', 'tile');
    t.root.dataset.line = name;
    const head = el('header', 'tile-head');
    t.name = el('h3', 'tile-name', name);
    t.name.title = name;
    t.state = el('span', 'tile-state');
    head.append(t.name, t.state);
    t.job = el('p', 'tile-job');
    t.counts = el('dl', 'tile-counts');
    const fact = (label) => {
      t.counts.appendChild(el('dt', null, label));
      const dd = el('dd');
      t.counts.appendChild(dd);
      return dd;
    };
    t.sheets = fact('検査数');
    t.ng = fact('NG数');
    t.rate = fact('NG率');
    t.time = fact('稼働時間');
    t.strip = el('div', 'tile-strip');
    t.alarms = el('p', 'tile-alarms');
    t.thumbs = el('div', 'tile-thumbs');
    t.heard = el('p', 'tile-heard');
    t.root.append(head, t.job, t.counts, t.strip, t.alarms, t.thumbs, t.heard);
    t.cells = new Map();
    t.pictures = [];
    return t;
  }

  function renderStrip(t, line) {
    const byNumber = new Map(line.stations.map((s) => [s.station, s]));
    const numbers = line.stations.map((s) => s.station);
    // The banks that hold the job's stations; a station of them not in the job is grey.
    const lo = numbers.length ? Math.min(...numbers) : 1;
    const hi = numbers.length ? Math.max(...numbers) : BANK;
    const first = Math.floor((lo - 1) / BANK) * BANK + 1;
    const last = Math.ceil(hi / BANK) * BANK;
    const key = `${first}-${last}`;
    if (t.stripKey !== key) {
      t.strip.replaceChildren();
      t.cells.clear();
      for (let n = first; n <= last; ++n) {
        const c = el('span', 'cell');
        c.dataset.station = String(n);
        t.strip.appendChild(c);
        t.cells.set(n, c);
      }
      t.stripKey = key;
    }
    for (const [n, c] of t.cells) {
      const s = byNumber.get(n);
      const [colour, words] = s ? condition(s) : ['grey', '対象外'];
      const cls = `cell ${colour}`;
      if (c.className !== cls) c.className = cls;
      const title = s ? `${stationName(n)} ${words} 検査数 ${grouped(s.sheets)} NG ${grouped(s.ng)}` : `${stationName(n)} ${words}`;
      if (c.title !== title) c.title = title;
    }
  }

  function renderThumbs(t, line) {
    const newest = line.stations
      .filter((s) => s.newest_ng_picture_id !== null && s.newest_ng_picture_id !== undefined)
      .sort((a, b) => b.newest_ng_picture_id - a.newest_ng_picture_id)
      .slice(0, THUMBS);
    const key = newest.map((s) => `${s.station}:${s.newest_ng_picture_id}`).join(',');
    if (t.thumbKey === key) return;
    t.thumbKey = key;
    t.thumbs.replaceChildren();
    for (const s of newest) {
      const fig = el('figure', 'thumb');
      const img = el('img');
      img.width = 64;
      img.height = 48;
      img.src = `api/live/pictures/${encodeURIComponent(String(s.newest_ng_picture_id))}.jpg`;
      const caption = `${line.line} ${stationName(s.station)}`;
      img.alt = caption;
      img.title = caption;
      fig.append(img, el('figcaption', null, stationName(s.station)));
      fig.addEventListener('click', () => enlarge(img.src, caption));
      t.thumbs.appendChild(fig);
    }
  }

  function enlarge(src, caption) {
    $('viewer-img').src = src;
    $('viewer-img').alt = caption;
    $('viewer-caption').textContent = caption;
    $('viewer').hidden = false;
  }

  function render(line) {
    let t = tiles.get(line.line);
    if (!t) {
      t = makeTile(line.line);
      tiles.set(line.line, t);
      place(t, line.line);
    }
    t.root.dataset.state = line.state;
    t.root.classList.toggle('silent', line.state === 'silent');
    setText(t.state, STATE_TEXT[line.state] || line.state);
    t.state.className = `tile-state ${line.state}`;
    const run = line.run;
    if (run) {
      const job = [run.customer, run.order_no].filter((x) => x).join(' ・ ');
      setText(t.job, job || '―');
      t.job.title = [run.customer, run.order_no, run.product, run.operator].filter((x) => x).join(' / ');
      setText(t.sheets, grouped(run.sheets));
      setText(t.ng, grouped(run.ng));
      setText(t.rate, rate(run.ng, run.sheets));
      const a = seconds(run.started_at), b = seconds(line.updated_at);
      setText(t.time, a !== null && b !== null ? duration(b - a) : '');
    } else {
      setText(t.job, '検査していません');
      t.job.title = '';
      for (const dd of [t.sheets, t.ng, t.rate, t.time]) setText(dd, '―');
    }
    renderStrip(t, line);
    const alarmed = line.stations.filter((s) => s.alarm).map((s) => stationName(s.station));
    setText(t.alarms, alarmed.length ? `停止アラーム ${alarmed.join('・')}` : '');
    t.alarms.hidden = alarmed.length === 0;
    renderThumbs(t, line);
    // A silent line shows when it was last heard from, by the database's clock.
    setText(t.heard, `最終受信 ${momentText(line.received_at)}`);
    $('board-empty').hidden = tiles.size > 0;
  }

  // Tiles stay in name order; a new line goes before the first name after its own.
  function place(t, name) {
    const container = $('board');
    const after = Array.from(tiles.keys()).filter((n) => n > name).sort()[0];
    container.insertBefore(t.root, after ? tiles.get(after).root : null);
  }

  // ---- The stream ------------------------------------------------------------------------
  function showConnection(ok) {
    board.connected = ok;
    setText($('board-status'), ok ? '' : 'サーバーとの接続が切れています。再接続しています…');
  }

  function connect() {
    const source = new EventSource('api/live/events');
    board.source = source;
    source.addEventListener('open', () => { board.opened += 1; showConnection(true); });
    source.addEventListener('line', (ev) => {
      let line;
      try { line = JSON.parse(ev.data); } catch (e) { return; }
      if (!line || typeof line.line !== 'string' || !Array.isArray(line.stations)) return;
      board.events += 1;
      lines.set(line.line, line);
      render(line);
    });
    // A line that has no live state any more (renamed, or removed by the database's keeper).
    source.addEventListener('gone', (ev) => {
      let gone;
      try { gone = JSON.parse(ev.data); } catch (e) { return; }
      const t = gone && tiles.get(gone.line);
      if (t) t.root.remove();
      if (gone) { tiles.delete(gone.line); lines.delete(gone.line); }
      $('board-empty').hidden = tiles.size > 0;
    });
    source.addEventListener('error', () => {
      showConnection(false);
      // The browser tries again by itself while the server is away; an answer that is no
      // stream (a refusal) ends the source, so a new one is made. It starts afresh and is
      // given every line again.
      if (source.readyState === EventSource.CLOSED) {
        setTimeout(() => { if (board.source === source) connect(); }, 3000);
      }
    });
  }

  window.k6Board = board;
  $('board-empty').hidden = false;
  connect();
}());
