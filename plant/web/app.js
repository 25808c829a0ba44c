// The plant view page. Every value from the database is put into the page as text
// (textContent), never as markup.
'use strict';

(function () {
  const { pad, grouped, el, clear } = window.k6Page;
  const PICTURES_AT_ONCE = 60;

  const state = {
    sort: 'started_at', descending: true, page: 1, total: 0, pageSize: 50,
    query: null, runId: null, pictures: [], picturesKept: true, station: 0, shown: 0, chart: null,
  };
  const $ = (id) => document.getElementById(id);

  // ---- Formats as the line's history page writes them -----------------------------------
  function parts(iso) { // "YYYY-MM-DDTHH:MM:SS" in the line's local time
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})/.exec(iso || '');
    return m ? m.slice(1).map(Number) : null;
  }
  function dateText(iso) {
    const p = parts(iso);
    return p ? `${pad(p[0], 4)}.${pad(p[1], 2)}.${pad(p[2], 2)}` : '';
  }
  function timeText(iso) {
    const p = parts(iso);
    return p ? `${pad(p[3], 2)}:${pad(p[4], 2)}:${pad(p[5], 2)}` : '';
  }
  function isoDay(d) { return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`; }
  function caption(p) {
    const t = parts(p.taken_at);
    const when = t ? `${pad(t[0], 4)}.${pad(t[1], 2)}.${pad(t[2], 2)} ${pad(t[3], 2)}:${pad(t[4], 2)}:${pad(t[5], 2)}` : '';
    // As the line's history page captions it: the NG kind's name after the moment, when the
    // picture's result code has one.
    const base = `駒${pad(p.station, 2)} ${when}`;
    return p.kind_name ? `${base} ${p.kind_name}` : base;
  }

  // ---- Elements --------------------------------------------------------------------------
  function showStatus(text) { $('status').textContent = text || ''; }

  async function getJson(url) {
    const r = await fetch(url, { headers: { Accept: 'application/json' } });
    let body = null;
    try { body = await r.json(); } catch (e) { body = null; }
    if (!r.ok) throw new Error((body && body.error) || `HTTP ${r.status}`);
    return body;
  }

  // ---- Query -----------------------------------------------------------------------------
  function readForm() {
    const q = new URLSearchParams();
    q.set('from', $('from').value);
    q.set('to', $('to').value);
    for (const key of ['line', 'customer', 'order']) {
      const v = $(key).value.trim();
      if (v) q.set(key, v);
    }
    return q;
  }

  async function loadAll() {
    state.query = readForm();
    state.page = 1;
    showStatus('');
    await Promise.all([loadRuns(), loadChart(), loadLines()]);
  }

  // ---- Runs table ------------------------------------------------------------------------
  async function loadRuns() {
    const q = new URLSearchParams(state.query);
    q.set('sort', (state.descending ? '-' : '') + state.sort);
    q.set('page', String(state.page));
    let data;
    try {
      data = await getJson('api/runs?' + q.toString());
    } catch (e) {
      showStatus('検査履歴を読み込めませんでした（' + e.message + '）');
      return;
    }
    state.total = data.total;
    state.pageSize = data.page_size || 50;
    const body = $('runs').tBodies[0];
    clear(body);
    if (!data.runs.length) {
      const tr = el('tr');
      const td = el('td', '期間中の履歴はありません。');
      td.colSpan = 9;
      tr.appendChild(td);
      body.appendChild(tr);
    }
    for (const run of data.runs) {
      const tr = el('tr');
      tr.dataset.id = String(run.id);
      if (run.id === state.runId) tr.classList.add('selected');
      tr.appendChild(el('td', run.line));
      tr.appendChild(el('td', dateText(run.started_at)));
      tr.appendChild(el('td', `${timeText(run.started_at)}–${timeText(run.ended_at)}`));
      for (const key of ['customer', 'order_no', 'product', 'operator']) {
        const td = el('td', run[key], 'text');
        td.title = run[key] || '';
        tr.appendChild(td);
      }
      tr.appendChild(el('td', grouped(run.sheets), 'num'));
      const ng = el('td', grouped(run.ng), 'num');
      if (run.pictures_kept === false) {
        // The run's pictures went with their month: the row stays, and says so.
        ng.classList.add('no-pictures-kept');
        ng.title = '画像は保存期間を過ぎたため削除されました';
      }
      tr.appendChild(ng);
      tr.addEventListener('click', () => openRun(run.id));
      body.appendChild(tr);
    }
    $('count').textContent = `${grouped(data.total)}件`;
    const first = data.total ? (state.page - 1) * state.pageSize + 1 : 0;
    const last = Math.min(data.total, state.page * state.pageSize);
    const pages = Math.max(1, Math.ceil(data.total / state.pageSize));
    $('pageinfo').textContent = `${grouped(first)}–${grouped(last)}件 （${grouped(state.page)} / ${grouped(pages)} ページ）`;
    $('prev').disabled = state.page <= 1;
    $('next').disabled = state.page >= pages;
    for (const th of $('runs').tHead.rows[0].cells) {
      th.classList.toggle('asc', th.dataset.sort === state.sort && !state.descending);
      th.classList.toggle('desc', th.dataset.sort === state.sort && state.descending);
    }
  }

  // ---- One run ---------------------------------------------------------------------------
  async function openRun(id) {
    let run;
    try {
      run = await getJson('api/runs/' + encodeURIComponent(String(id)));
    } catch (e) {
      showStatus('検査の詳細を読み込めませんでした（' + e.message + '）');
      return;
    }
    state.runId = run.id;
    // The views beside the runs follow the run shown.
    document.dispatchEvent(new CustomEvent('k6:run', { detail: run }));
    for (const tr of $('runs').tBodies[0].rows)
      tr.classList.toggle('selected', tr.dataset.id === String(run.id));
    const facts = $('facts');
    clear(facts);
    const p = parts(run.started_at);
    const fact = (label, value) => { facts.appendChild(el('dt', label)); facts.appendChild(el('dd', value)); };
    fact('ライン', run.line);
    fact('年月日', p ? `${pad(p[0], 4)}年${pad(p[1], 2)}月${pad(p[2], 2)}日` : '');
    fact('顧客名', run.customer);
    fact('受注番号', run.order_no);
    fact('品名', run.product);
    fact('担当者', run.operator);
    const copies = String(run.copies || '').replace(/,/g, '');
    fact('部数', /^\d+/.test(copies) ? grouped(parseInt(copies, 10)) : copies);
    fact('開始時刻', timeText(run.started_at));
    fact('終了時刻', timeText(run.ended_at));
    fact('稼働時間', run.running_time ?? '');
    fact('検査数', grouped(run.sheets));
    fact('NG数', grouped(run.ng));

    const body = $('stations').tBodies[0];
    clear(body);
    const all = el('tr');
    all.appendChild(el('td', '全駒'));
    all.appendChild(el('td', ''));
    all.appendChild(el('td', ''));
    all.classList.add('selected');
    all.addEventListener('click', () => selectStation(0, all));
    body.appendChild(all);
    for (const s of run.stations) {
      const tr = el('tr');
      tr.appendChild(el('td', `駒${pad(s.station, 2)}`));
      tr.appendChild(el('td', `検査数 ${grouped(s.sheets)}`));
      tr.appendChild(el('td', `NG ${grouped(s.ng)}`));
      tr.addEventListener('click', () => selectStation(s.station, tr));
      body.appendChild(tr);
    }
    state.pictures = run.pictures;
    state.picturesKept = run.pictures_kept !== false;
    state.station = 0;
    $('details').hidden = false;
    showPictures();
    $('details').scrollIntoView({ block: 'start' });
  }

  function selectStation(station, row) {
    for (const tr of $('stations').tBodies[0].rows) tr.classList.toggle('selected', tr === row);
    state.station = station;
    showPictures();
  }

  function showPictures() {
    clear($('grid'));
    state.shown = 0;
    const list = visiblePictures();
    $('pictures-title').textContent = state.station
      ? `NG画像 駒${pad(state.station, 2)}（${grouped(list.length)}枚）`
      : `NG画像（${grouped(list.length)}枚）`;
    $('no-pictures').hidden = list.length > 0 || !state.picturesKept;
    $('pictures-dropped').hidden = state.picturesKept;
    morePictures();
  }
  function visiblePictures() {
    return state.station ? state.pictures.filter((p) => p.station === state.station) : state.pictures;
  }
  function morePictures() {
    const list = visiblePictures();
    const grid = $('grid');
    const end = Math.min(list.length, state.shown + PICTURES_AT_ONCE);
    for (let i = state.shown; i < end; ++i) {
      const pic = list[i];
      const fig = el('figure');
      const img = el('img');
      img.src = pictureUrl(pic);
      img.width = 320;
      img.height = 240;
      img.alt = caption(pic);
      fig.appendChild(img);
      fig.appendChild(el('figcaption', caption(pic)));
      fig.addEventListener('click', () => enlarge(pic));
      grid.appendChild(fig);
    }
    state.shown = end;
    $('more').hidden = end >= list.length;
  }

  // The picture's number and the hash of its bytes: the browser keeps pictures for good, and
  // a number alone could name another picture after the database was rebuilt.
  function pictureUrl(pic) {
    return `api/pictures/${encodeURIComponent(String(pic.id))}-${encodeURIComponent(String(pic.sha256))}.jpg`;
  }

  function enlarge(pic) {
    $('viewer-img').src = pictureUrl(pic);
    $('viewer-img').alt = caption(pic);
    $('viewer-caption').textContent = caption(pic);
    $('viewer').hidden = false;
  }
  function closeViewer() { $('viewer').hidden = true; }

  // ---- NG rate chart ---------------------------------------------------------------------
  const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
    '#7f7f7f', '#bcbd22', '#17becf', '#393b79', '#ad494a', '#637939', '#e6550d', '#756bb1',
    '#843c39', '#d6616b', '#3182bd', '#31a354', '#636363'];

  async function loadChart() {
    const q = new URLSearchParams();
    q.set('from', state.query.get('from'));
    q.set('to', state.query.get('to'));
    if (state.query.get('line')) q.set('line', state.query.get('line'));
    let data;
    try {
      data = await getJson('api/ngrate?' + q.toString());
    } catch (e) {
      showStatus('NG率を読み込めませんでした（' + e.message + '）');
      return;
    }
    const days = [];
    const from = new Date(data.from + 'T00:00:00'), to = new Date(data.to + 'T00:00:00');
    for (let d = new Date(from); d <= to && days.length < 1000; d.setDate(d.getDate() + 1)) days.push(isoDay(d));
    const labels = days.map((d) => d.slice(5).replace('-', '.'));
    // A day where a station reported more NG than it inspected counts that station's NG as its
    // sheets (the server does so); such a point is a triangle and its tooltip says so.
    let anyCapped = false;
    const datasets = data.lines.map((line, i) => {
      const byDay = new Map(line.days.map((x) => [x.day, x]));
      const capped = days.map((d) => Boolean(byDay.get(d) && byDay.get(d).ng_capped));
      anyCapped = anyCapped || capped.some((c) => c);
      return {
        label: line.line,
        data: days.map((d) => {
          const x = byDay.get(d);
          return x && x.sheets > 0 ? Math.round((x.ng / x.sheets) * 100000) / 1000 : null;
        }),
        capped,
        borderColor: COLOURS[i % COLOURS.length],
        backgroundColor: COLOURS[i % COLOURS.length],
        // A day without runs has no rate: the line stops there rather than bridging it.
        spanGaps: false,
        pointRadius: capped.map((c) => (c ? 5 : 2)),
        pointStyle: capped.map((c) => (c ? 'triangle' : 'circle')),
        borderWidth: 1.5,
      };
    });
    $('chart-capped').hidden = !anyCapped;
    if (!window.Chart) {
      showStatus('グラフを表示できません');
      return;
    }
    if (state.chart) state.chart.destroy();
    state.chart = new window.Chart($('chart'), {
      type: 'line',
      data: { labels, datasets },
      options: {
        animation: false,
        maintainAspectRatio: false,
        interaction: { mode: 'nearest', intersect: false },
        scales: {
          y: { beginAtZero: true, title: { display: true, text: 'NG率（%）' } },
          x: { title: { display: true, text: '日付' } },
        },
        plugins: {
          legend: { position: 'right', labels: { boxWidth: 12 } },
          tooltip: {
            callbacks: {
              label: (c) => `${c.dataset.label}: ${c.parsed.y}%`
                + (c.dataset.capped[c.dataIndex] ? '（検査数より多いNGは検査数として計算）' : ''),
            },
          },
        },
      },
    });
  }

  // ---- Lines -----------------------------------------------------------------------------
  async function loadLines() {
    let data;
    try {
      data = await getJson('api/lines');
    } catch (e) {
      showStatus('ラインの状況を読み込めませんでした（' + e.message + '）');
      return;
    }
    $('now').textContent = `${dateText(data.now)} ${timeText(data.now)} 現在`;
    const body = $('lines').tBodies[0];
    clear(body);
    const select = $('line');
    const chosen = select.value;
    while (select.options.length > 1) select.remove(1);
    for (const line of data.lines) {
      const tr = el('tr');
      tr.appendChild(el('td', line.line));
      tr.appendChild(el('td', line.last_contact ? `${dateText(line.last_contact)} ${timeText(line.last_contact)}` : '―'));
      const st = el('td', line.silent ? '10分以上受信なし' : '受信中');
      if (line.silent) { st.classList.add('silent'); tr.classList.add('silent'); }
      if (line.refused) {
        // Another PC tried to send under this line's name and was refused.
        st.appendChild(el('div', `同じライン名の別PCを拒否 ${dateText(line.refused_at)} ${timeText(line.refused_at)}`));
        st.classList.add('silent');
      }
      tr.appendChild(st);
      body.appendChild(tr);
      const opt = el('option', line.line);
      opt.value = line.line;
      select.appendChild(opt);
    }
    select.value = chosen;
  }

  // ---- Wiring ----------------------------------------------------------------------------
  function init() {
    const today = new Date();
    const from = new Date(today);
    from.setDate(today.getDate() - 6); // the last 7 days, today included
    $('from').value = isoDay(from);
    $('to').value = isoDay(today);
    $('filters').addEventListener('submit', (ev) => { ev.preventDefault(); loadAll(); });
    $('prev').addEventListener('click', () => { state.page -= 1; loadRuns(); });
    $('next').addEventListener('click', () => { state.page += 1; loadRuns(); });
    for (const th of $('runs').tHead.rows[0].cells) {
      th.addEventListener('click', () => {
        if (state.sort === th.dataset.sort) state.descending = !state.descending;
        else { state.sort = th.dataset.sort; state.descending = false; }
        state.page = 1;
        loadRuns();
      });
    }
    $('more').addEventListener('click', morePictures);
    $('close-details').addEventListener('click', () => { $('details').hidden = true; });
    $('viewer').addEventListener('click', closeViewer);
    document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') closeViewer(); });
    window.k6PlantView = { state, ready: loadAll() };
  }
  init();
}());
