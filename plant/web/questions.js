// The questions beside the runs: NG by cause, NG over time, pictures by station and time, the
// operation log and the downloads. They take the period and filters of the form above; every
// value from the database goes into the page as text (textContent), never as markup.
'use strict';

(function () {
  const { pad, grouped, el, clear } = window.k6Page;
  const $ = (id) => document.getElementById(id);
  const percent = (x) => (x === null || x === undefined ? '―' : `${(Math.round(x * 100000) / 1000).toFixed(3)}%`);
  function when(iso) {
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})/.exec(iso || '');
    return m ? `${m[1]}.${m[2]}.${m[3]} ${m[4]}:${m[5]}:${m[6]}` : '';
  }
  async function getJson(url) {
    const r = await fetch(url, { headers: { Accept: 'application/json' } });
    let body = null;
    try { body = await r.json(); } catch (e) { body = null; }
    if (!r.ok) throw new Error((body && body.error) || `HTTP ${r.status}`);
    return body;
  }
  const kindText = (code, name) => name || `コード${code}`;
  const pictureUrl = (p) => `api/pictures/${p.id}-${p.sha256}.jpg`;

  // The period and filters of the runs view. On a page with views of its own (k6Nav) the
  // questions are a view with their own filter bar, taken over from the runs view's form each
  // time the view is shown; without it they sit under the runs table and read its form.
  const FIELDS = ['from', 'to', 'line', 'customer', 'order'];
  const own = () => Boolean(window.k6Nav);
  const field = (key) => $(own() ? `q-f-${key}` : key);
  function takeOverFilters() {
    if (!own()) return;
    const select = $('q-f-line');
    const chosen = $('line').value;
    clear(select);
    for (const o of $('line').options) {
      const c = el('option', o.textContent);
      c.value = o.value;
      select.appendChild(c);
    }
    for (const key of FIELDS) $(`q-f-${key}`).value = key === 'line' ? chosen : $(key).value;
  }
  function filter(keys) {
    const q = new URLSearchParams();
    q.set('from', field('from').value);
    q.set('to', field('to').value);
    for (const key of keys || ['line', 'customer', 'order']) {
      const v = field(key).value.trim();
      if (v) q.set(key, v);
    }
    return q;
  }

  const state = { view: 'cause', charts: {}, run: null, causes: null, group: 'cause', picturePage: 1, logPage: 1 };

  // ---- Frame -----------------------------------------------------------------------------
  const VIEWS = [
    ['cause', 'NG原因'], ['time', 'NG推移'], ['pictures', '画像検索'], ['oplog', '操作履歴'], ['downloads', 'ダウンロード'],
  ];
  function build() {
    const section = el('section', null, 'panel questions');
    section.id = 'questions';
    if (own()) {
      // A view of the page's own, with the runs view's filters as a bar of its own.
      const bar = el('form', null, 'filters q-filters');
      bar.id = 'q-filters';
      bar.autocomplete = 'off';
      const put = (text, node, key) => {
        node.id = `q-f-${key}`;
        const l = el('label', text);
        l.appendChild(node);
        bar.appendChild(l);
        return node;
      };
      put('表示期間 ', el('input'), 'from').type = 'date';
      put('〜 ', el('input'), 'to').type = 'date';
      put('ライン ', el('select'), 'line');
      put('顧客名 ', el('input'), 'customer').maxLength = 200;
      put('受注番号 ', el('input'), 'order').maxLength = 200;
      const go = el('button', '表示');
      go.type = 'submit';
      go.id = 'q-apply';
      bar.appendChild(go);
      bar.addEventListener('submit', (ev) => { ev.preventDefault(); refresh(); });
      bar.querySelector('#q-f-line').addEventListener('change', () => { if (state.view !== 'cause' && state.view !== 'downloads') refresh(); });
      section.appendChild(bar);
    }
    const nav = el('nav', null, 'q-tabs');
    nav.id = 'q-tabs';
    for (const [key, name] of VIEWS) {
      const b = el('button', name);
      b.type = 'button';
      b.dataset.view = key;
      b.addEventListener('click', () => show(key));
      nav.appendChild(b);
    }
    section.appendChild(nav);
    section.appendChild(el('p', '', 'q-status')).id = 'q-status';
    for (const [key] of VIEWS) {
      const v = el('div', null, 'q-view');
      v.id = `q-${key}`;
      v.hidden = true;
      section.appendChild(v);
    }
    if (own()) {
      const view = el('section', null, 'view');
      view.dataset.view = 'questions';
      view.id = 'view-questions';
      view.hidden = true;
      view.appendChild(section);
      $('view-runs').parentNode.appendChild(view);
    } else {
      const runs = $('runs').closest('section');
      runs.parentNode.insertBefore(section, runs.nextSibling);
    }

    // The cause view.
    const cause = $('q-cause');
    const bar = el('div', null, 'q-row');
    const group = el('select');
    group.id = 'q-group';
    for (const [v, t] of [['cause', '駒×種類'], ['station', '駒別'], ['kind', '種類別']]) {
      const o = el('option', t);
      o.value = v;
      group.appendChild(o);
    }
    group.addEventListener('change', () => { state.group = group.value; drawCauses(); });
    const label = el('label', '集計 ');
    label.appendChild(group);
    bar.appendChild(label);
    cause.appendChild(bar);
    const box = el('div', null, 'q-chart');
    box.appendChild(el('canvas')).id = 'q-cause-chart';
    cause.appendChild(box);
    const tables = el('div', null, 'q-two');
    tables.appendChild(el('table', null, 'q-table')).id = 'q-cause-table';
    tables.appendChild(el('table', null, 'q-table')).id = 'q-station-table';
    cause.appendChild(tables);
    cause.appendChild(el('h3', '', 'q-sub')).id = 'q-cause-title';
    cause.appendChild(el('div', null, 'q-grid')).id = 'q-cause-pictures';

    // The time view.
    const time = $('q-time');
    const trow = el('div', null, 'q-row');
    const st = el('input');
    st.id = 'q-time-station';
    st.type = 'number'; st.min = '1'; st.max = '96'; st.placeholder = '全駒';
    const stl = el('label', '駒 ');
    stl.appendChild(st);
    trow.appendChild(stl);
    const tb = el('button', '表示');
    tb.type = 'button';
    tb.addEventListener('click', loadTime);
    trow.appendChild(tb);
    time.appendChild(trow);
    for (const [id, title] of [['q-hours', 'NG率（時刻別）'], ['q-days', 'NG率（日別）'], ['q-run', '検査の推移（10分ごとのNG数）']]) {
      time.appendChild(el('h3', title, 'q-sub')).id = `${id}-title`;
      const b = el('div', null, 'q-chart');
      b.appendChild(el('canvas')).id = id;
      time.appendChild(b);
    }
    $('q-run-title').appendChild(el('span', '（検査履歴の行を選ぶと表示）', 'q-note')).id = 'q-run-note';

    // The picture search.
    const pics = $('q-pictures');
    const prow = el('div', null, 'q-row');
    const add = (text, node) => { const l = el('label', text); l.appendChild(node); prow.appendChild(l); return node; };
    const ps = add('駒 ', el('input'));
    ps.id = 'q-pic-station'; ps.type = 'number'; ps.min = '1'; ps.max = '96'; ps.placeholder = '全駒';
    const pf = add('開始 ', el('input'));
    pf.id = 'q-pic-from'; pf.type = 'datetime-local';
    const pt = add('終了 ', el('input'));
    pt.id = 'q-pic-to'; pt.type = 'datetime-local';
    const pk = add('種類 ', el('select'));
    pk.id = 'q-pic-kind';
    for (const [v, t] of [['all', 'NGと登録'], ['ng', 'NG'], ['registration', '登録']]) {
      const o = el('option', t);
      o.value = v;
      pk.appendChild(o);
    }
    const pb = el('button', '検索');
    pb.type = 'button';
    pb.addEventListener('click', () => { state.picturePage = 1; loadPictures(); });
    prow.appendChild(pb);
    pics.appendChild(prow);
    pics.appendChild(el('div', null, 'q-pairs')).id = 'q-pic-list';
    pics.appendChild(pager('q-pic', () => { state.picturePage -= 1; loadPictures(); }, () => { state.picturePage += 1; loadPictures(); }));

    // The operation log.
    const log = $('q-oplog');
    const lrow = el('div', null, 'q-row');
    const ls = el('select');
    ls.id = 'q-log-station';
    const lsl = el('label', '駒 ');
    lsl.appendChild(ls);
    lrow.appendChild(lsl);
    ls.addEventListener('change', () => { state.logPage = 1; loadLog(); });
    log.appendChild(lrow);
    const lt = el('table', null, 'q-table');
    lt.id = 'q-log-table';
    log.appendChild(lt);
    log.appendChild(pager('q-log', () => { state.logPage -= 1; loadLog(); }, () => { state.logPage += 1; loadLog(); }));

    // The downloads.
    const dl = $('q-downloads');
    const list = el('ul', null, 'q-links');
    list.id = 'q-download-list';
    dl.appendChild(list);
    const orow = el('div', null, 'q-row');
    const oi = el('input');
    oi.id = 'q-order'; oi.type = 'text'; oi.maxLength = 200; oi.size = 14;
    const ol = el('label', '受注番号 ');
    ol.appendChild(oi);
    orow.appendChild(ol);
    const oa = el('a', '受注の記録一式（ZIP）');
    oa.id = 'q-order-zip';
    orow.appendChild(oa);
    oi.addEventListener('input', drawDownloads);
    dl.appendChild(orow);

    // The enlarged picture (and its registration picture).
    const viewer = el('div', null, 'q-viewer');
    viewer.id = 'q-viewer';
    viewer.hidden = true;
    viewer.appendChild(el('div', null, 'q-viewer-pair')).id = 'q-viewer-pair';
    viewer.appendChild(el('p', 'クリックまたは Esc で閉じる', 'hint'));
    viewer.addEventListener('click', () => { viewer.hidden = true; });
    document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') viewer.hidden = true; });
    document.body.appendChild(viewer);
  }

  function pager(prefix, prev, next) {
    const nav = el('nav', null, 'pager');
    const p = el('button', '前へ');
    p.type = 'button'; p.id = `${prefix}-prev`;
    p.addEventListener('click', prev);
    const n = el('button', '次へ');
    n.type = 'button'; n.id = `${prefix}-next`;
    n.addEventListener('click', next);
    nav.appendChild(p);
    nav.appendChild(el('span')).id = `${prefix}-info`;
    nav.appendChild(n);
    return nav;
  }

  function status(text) { $('q-status').textContent = text || ''; }

  function show(view) {
    state.view = view;
    for (const b of $('q-tabs').children) b.classList.toggle('current', b.dataset.view === view);
    for (const [key] of VIEWS) $(`q-${key}`).hidden = key !== view;
    return refresh();
  }

  function refresh() {
    status('');
    switch (state.view) {
      case 'cause': return loadCauses();
      case 'time': return loadTime();
      case 'pictures': return loadPictures();
      case 'oplog': state.logPage = 1; return loadLog();
      default: drawDownloads(); return Promise.resolve();
    }
  }

  function chart(id, config) {
    if (state.charts[id]) state.charts[id].destroy();
    if (!window.Chart) { status('グラフを表示できません'); return null; }
    state.charts[id] = new window.Chart($(id), config);
    return state.charts[id];
  }

  function enlarge(items) {
    const pair = $('q-viewer-pair');
    clear(pair);
    for (const [p, text] of items) {
      const f = el('figure');
      const img = el('img');
      img.src = pictureUrl(p);
      img.alt = text;
      f.appendChild(img);
      f.appendChild(el('figcaption', text));
      pair.appendChild(f);
    }
    $('q-viewer').hidden = false;
  }

  function thumb(p, text, onClick) {
    const f = el('figure', null, 'q-thumb');
    const img = el('img');
    img.src = pictureUrl(p);
    img.alt = text;
    img.loading = 'lazy';
    f.appendChild(img);
    f.appendChild(el('figcaption', text));
    f.addEventListener('click', onClick);
    return f;
  }

  // ---- NG by cause -----------------------------------------------------------------------
  async function loadCauses() {
    try {
      state.causes = await getJson('api/ngcause?' + filter().toString());
    } catch (e) {
      status('NG原因を読み込めませんでした（' + e.message + '）');
      return;
    }
    drawCauses();
    drawStations();
  }

  // The bars of the chosen grouping, most first, each with what a click lists.
  function bars() {
    const groups = new Map();
    for (const c of state.causes.causes) {
      let key, label, q;
      if (state.group === 'station') { key = c.station; label = `駒${pad(c.station, 2)}`; q = { station: c.station }; }
      else if (state.group === 'kind') { key = c.result_code; label = kindText(c.result_code, c.kind_name); q = { code: c.result_code }; }
      else { key = `${c.station}/${c.result_code}`; label = `駒${pad(c.station, 2)} ${kindText(c.result_code, c.kind_name)}`; q = { station: c.station, code: c.result_code }; }
      const g = groups.get(key) || { label, count: 0, q };
      g.count += c.count;
      groups.set(key, g);
    }
    return [...groups.values()].sort((a, b) => b.count - a.count);
  }

  function drawCauses() {
    const list = bars();
    const total = state.causes.total;
    let sum = 0;
    const cumulative = list.map((b) => { sum += b.count; return total ? Math.round((sum / total) * 1000) / 10 : 0; });
    const table = $('q-cause-table');
    clear(table);
    const head = table.createTHead().insertRow();
    for (const t of ['順位', '原因', 'NG画像数', '構成比', '累積']) head.appendChild(el('th', t));
    const body = table.createTBody();
    list.forEach((b, i) => {
      const tr = body.insertRow();
      tr.appendChild(el('td', i + 1, 'num'));
      tr.appendChild(el('td', b.label));
      tr.appendChild(el('td', grouped(b.count), 'num'));
      tr.appendChild(el('td', total ? `${(Math.round((b.count / total) * 1000) / 10).toFixed(1)}%` : '', 'num'));
      tr.appendChild(el('td', `${cumulative[i].toFixed(1)}%`, 'num'));
      tr.addEventListener('click', () => listCause(b));
    });
    if (!list.length) body.insertRow().appendChild(el('td', 'NGはありません'));
    chart('q-cause-chart', {
      data: {
        labels: list.map((b) => b.label),
        datasets: [
          { type: 'bar', label: 'NG画像数', data: list.map((b) => b.count), backgroundColor: '#d62728', yAxisID: 'y', order: 2 },
          { type: 'line', label: '累積（%）', data: cumulative, borderColor: '#0b3d6e', backgroundColor: '#0b3d6e', yAxisID: 'y2', order: 1, pointRadius: 2 },
        ],
      },
      options: {
        animation: false,
        maintainAspectRatio: false,
        scales: {
          y: { beginAtZero: true, title: { display: true, text: 'NG画像数' } },
          y2: { position: 'right', min: 0, max: 100, grid: { drawOnChartArea: false }, title: { display: true, text: '累積（%）' } },
        },
        onClick: (ev, elements) => {
          const bar = elements.find((e) => e.datasetIndex === 0) || elements[0];
          if (bar) listCause(list[bar.index]);
        },
      },
    });
  }

  function drawStations() {
    const table = $('q-station-table');
    clear(table);
    const head = table.createTHead().insertRow();
    for (const t of ['駒', '検査数', 'NG数', 'NG率', 'NG画像数']) head.appendChild(el('th', t));
    const body = table.createTBody();
    for (const s of state.causes.stations) {
      const tr = body.insertRow();
      tr.appendChild(el('td', `駒${pad(s.station, 2)}`));
      tr.appendChild(el('td', grouped(s.sheets), 'num'));
      // A station's NG at most its sheets, as the NG rate counts it.
      tr.appendChild(el('td', grouped(s.ng) + (s.ng_capped ? ' ▲' : ''), 'num'));
      tr.appendChild(el('td', percent(s.sheets > 0 ? s.ng / s.sheets : null), 'num'));
      tr.appendChild(el('td', grouped(s.pictures), 'num'));
    }
  }

  async function listCause(bar, page) {
    const q = filter();
    if (bar.q.station !== undefined) q.set('station', bar.q.station);
    if (bar.q.code !== undefined) q.set('code', bar.q.code);
    q.set('page', page || 1);
    let data;
    try {
      data = await getJson('api/ngcause/pictures?' + q.toString());
    } catch (e) {
      status('NG画像を読み込めませんでした（' + e.message + '）');
      return;
    }
    $('q-cause-title').textContent = `${bar.label} のNG画像（${grouped(bar.count)}枚）`;
    const grid = $('q-cause-pictures');
    if (!page || page === 1) clear(grid);
    for (const p of data.pictures) {
      const text = `${p.line} 駒${pad(p.station, 2)} ${when(p.taken_at)} ${kindText(p.result_code, p.kind_name)}`;
      grid.appendChild(thumb(p, text, () => enlarge([[p, text]])));
    }
    if (data.more) {
      const more = el('button', 'さらに表示', 'q-more');
      more.type = 'button';
      more.addEventListener('click', () => { more.remove(); listCause(bar, data.page + 1); });
      grid.appendChild(more);
    }
  }

  // ---- NG over time ----------------------------------------------------------------------
  function rateChart(id, labels, points, title) {
    const capped = points.map((p) => Boolean(p.ng_capped));
    chart(id, {
      type: 'line',
      data: {
        labels,
        datasets: [{
          label: title,
          data: points.map((p) => (p.rate === null || p.rate === undefined ? null : Math.round(p.rate * 100000) / 1000)),
          borderColor: '#d62728', backgroundColor: '#d62728',
          // Where nothing ran there is no rate, and no line is drawn across it.
          spanGaps: false,
          pointStyle: capped.map((c) => (c ? 'triangle' : 'circle')),
          pointRadius: capped.map((c) => (c ? 5 : 2)),
        }],
      },
      options: { animation: false, maintainAspectRatio: false, scales: { y: { beginAtZero: true, title: { display: true, text: 'NG率（%）' } } } },
    });
  }

  async function loadTime() {
    const line = field('line').value;
    if (!line) {
      status('NG推移はラインを選んで表示します');
    } else {
      const q = filter(['line']);
      const station = $('q-time-station').value.trim();
      if (station) q.set('station', station);
      try {
        const data = await getJson('api/ngtime?' + q.toString());
        state.time = data;
        rateChart('q-hours', data.hours.map((h) => `${pad(h.hour, 2)}時`), data.hours, `${line} 時刻別`);
        rateChart('q-days', data.days.map((d) => d.day.slice(5).replace('-', '.')), data.days, `${line} 日別`);
      } catch (e) {
        status('NG推移を読み込めませんでした（' + e.message + '）');
      }
    }
    await loadRunTimeline();
  }

  async function loadRunTimeline() {
    if (!state.run) return;
    let data;
    try {
      data = await getJson(`api/runs/${state.run.id}/timeline`);
    } catch (e) {
      status('検査の推移を読み込めませんでした（' + e.message + '）');
      return;
    }
    state.timeline = data;
    $('q-run-note').textContent = `（${data.line} ${data.order_no}）`;
    chart('q-run', {
      type: 'bar',
      data: {
        labels: data.steps.map((s) => s.start.slice(11, 16)),
        datasets: [{ label: 'NG数', data: data.steps.map((s) => s.ng), backgroundColor: '#d62728' }],
      },
      options: { animation: false, maintainAspectRatio: false, scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
    });
  }

  // ---- Pictures by station and time ------------------------------------------------------
  async function loadPictures() {
    const line = field('line').value;
    const list = $('q-pic-list');
    if (!line) {
      status('画像検索はラインを選んで表示します');
      clear(list);
      return;
    }
    const q = new URLSearchParams();
    q.set('line', line);
    q.set('from', $('q-pic-from').value || field('from').value);
    q.set('to', $('q-pic-to').value || field('to').value);
    q.set('kind', $('q-pic-kind').value);
    const station = $('q-pic-station').value.trim();
    if (station) q.set('station', station);
    q.set('page', state.picturePage);
    let data;
    try {
      data = await getJson('api/pictures?' + q.toString());
    } catch (e) {
      status('画像を読み込めませんでした（' + e.message + '）');
      return;
    }
    clear(list);
    for (const p of data.pictures) {
      const row = el('div', null, 'q-pair');
      const text = `駒${pad(p.station, 2)} ${when(p.taken_at)} ${p.kind === 'ng' ? kindText(p.result_code, p.kind_name) : '登録'}`;
      const items = [[p, text]];
      if (p.kind === 'ng' && p.registration) {
        const r = p.registration;
        items.push([r, `登録 駒${pad(p.station, 2)} ${when(r.taken_at)}`]);
      }
      for (const [x, t] of items) row.appendChild(thumb(x, t, () => enlarge(items)));
      if (p.kind === 'ng' && !p.registration) row.appendChild(el('div', '登録画像なし', 'q-none'));
      list.appendChild(row);
    }
    if (!data.pictures.length) list.appendChild(el('p', '画像はありません'));
    $('q-pic-prev').disabled = data.page <= 1;
    $('q-pic-next').disabled = !data.more;
    $('q-pic-info').textContent = `${data.page} ページ`;
  }

  // ---- Operation log ---------------------------------------------------------------------
  async function loadLog() {
    const line = field('line').value;
    const table = $('q-log-table');
    if (!line) {
      status('操作履歴はラインを選んで表示します');
      clear(table);
      return;
    }
    const q = filter(['line']);
    const select = $('q-log-station');
    if (select.value !== '') q.set('station', select.value);
    q.set('page', state.logPage);
    let data;
    try {
      data = await getJson('api/oplog?' + q.toString());
    } catch (e) {
      status('操作履歴を読み込めませんでした（' + e.message + '）');
      return;
    }
    const chosen = select.value;
    clear(select);
    const all = el('option', '全ての駒');
    all.value = '';
    select.appendChild(all);
    for (const s of data.stations) {
      const o = el('option', `駒${pad(s, 2)}`);
      o.value = String(s);
      select.appendChild(o);
    }
    select.value = chosen;
    clear(table);
    const head = table.createTHead().insertRow();
    for (const t of ['日付', '時刻', '駒', '作業内容']) head.appendChild(el('th', t));
    const body = table.createTBody();
    for (const e of data.entries) {
      const tr = body.insertRow();
      const w = when(e.at);
      tr.appendChild(el('td', w.slice(0, 10)));
      tr.appendChild(el('td', w.slice(11)));
      tr.appendChild(el('td', e.station ? pad(e.station, 2) : '', 'num'));
      tr.appendChild(el('td', e.text));
    }
    if (!data.entries.length) body.insertRow().appendChild(el('td', '操作履歴はありません'));
    const pages = Math.max(1, Math.ceil(data.total / data.page_size));
    $('q-log-prev').disabled = data.page <= 1;
    $('q-log-next').disabled = data.page >= pages;
    $('q-log-info').textContent = `${data.page} / ${pages} ページ（${grouped(data.total)}件）`;
  }

  // ---- Downloads -------------------------------------------------------------------------
  function drawDownloads() {
    const list = $('q-download-list');
    clear(list);
    const link = (text, href, id) => {
      const li = el('li');
      const a = el('a', text);
      a.href = href;
      a.id = id;
      a.setAttribute('download', '');
      li.appendChild(a);
      list.appendChild(li);
    };
    const q = filter().toString();
    link('検査履歴の一覧（CSV）', 'api/runs.csv?' + q, 'q-runs-csv');
    link('NG原因の表（CSV）', 'api/ngcause.csv?' + q, 'q-ngcause-csv');
    if (state.run) {
      const name = `${state.run.line} ${state.run.order_no}`;
      link(`作業記録.txt（${name}）`, `api/runs/${state.run.id}/record.txt`, 'q-record-txt');
      link(`作業記録.csv（${name}）`, `api/runs/${state.run.id}/record.csv`, 'q-record-csv');
    } else {
      list.appendChild(el('li', '作業記録：検査履歴の行を選ぶと表示', 'q-note'));
    }
    const order = $('q-order').value.trim() || field('order').value.trim() || (state.run ? state.run.order_no : '');
    if (!$('q-order').value.trim()) $('q-order').value = order;
    const a = $('q-order-zip');
    if (order) {
      const z = new URLSearchParams();
      z.set('order', order);
      a.href = 'api/order.zip?' + z.toString();
      a.setAttribute('download', '');
    } else {
      a.removeAttribute('href');
    }
  }

  // ---- Wiring ----------------------------------------------------------------------------
  function init() {
    build();
    if (own()) {
      window.k6Nav.onShow('questions', () => { takeOverFilters(); refresh(); });
    } else {
      $('filters').addEventListener('submit', () => { refresh(); });
      $('line').addEventListener('change', () => { if (state.view !== 'cause' && state.view !== 'downloads') refresh(); });
    }
    document.addEventListener('k6:run', (ev) => {
      state.run = ev.detail;
      if (state.view === 'time') loadRunTimeline();
      if (state.view === 'downloads') drawDownloads();
    });
    const base = window.k6PlantView ? window.k6PlantView.ready : Promise.resolve();
    // As a view of their own the questions are drawn each time they are shown; beside the runs
    // at once.
    const ready = base.then(() => {
      if (!own()) return show('cause');
      for (const b of $('q-tabs').children) b.classList.toggle('current', b.dataset.view === 'cause');
      $('q-cause').hidden = false;
      return null;
    });
    window.k6Questions = { state, show, ready, own };
  }
  init();
}());
