// The archive's state on the plant page: how large the database and its pictures are, the
// pictures of the last 12 months, the retention settings in force, the last maintenance and
// what it dropped, and warnings when the size limit is near or maintenance has not run. Every
// value is put into the page as text (textContent), never as markup.
'use strict';

(function () {
  const { pad, grouped, el, clear } = window.k6Page;
  const $ = (id) => document.getElementById(id);

  // Sizes in decimal units (1 GB = 10^9 bytes), as the settings give the limit.
  function size(bytes) {
    const b = Number(bytes) || 0;
    if (b >= 1e9) return `${(b / 1e9).toFixed(1)} GB`;
    const tenths = Math.round(b / 1e5);
    return `${grouped(Math.trunc(tenths / 10))}.${tenths % 10} MB`;
  }
  function monthText(ym) { // "YYYY-MM"
    const m = /^(\d{4})-(\d{2})$/.exec(ym || '');
    return m ? `${m[1]}年${m[2]}月` : '';
  }
  function momentText(iso) { // "YYYY-MM-DDTHH:MM:SS"
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})/.exec(iso || '');
    return m ? `${m[1]}.${m[2]}.${m[3]} ${m[4]}:${m[5]}:${m[6]}` : '';
  }
  function actionText(a) {
    const day = (/before (\d{4}-\d{2}-\d{2})/.exec(a.subject) || [])[1] || a.subject;
    switch (a.action) {
      case 'drop_picture_month':
        return `画像 ${monthText(a.subject)} を削除（${grouped(a.rows)}枚、${size(a.bytes)}）`;
      case 'delete_runs':
        return `${day} より前の検査履歴 ${grouped(a.rows)}件を削除`;
      case 'delete_oplog':
        return `${day} より前の操作履歴 ${grouped(a.rows)}件を削除`;
      default:
        return `${a.action} ${a.subject}`;
    }
  }

  function show(data) {
    const warnings = $('archive-warnings');
    clear(warnings);
    const warn = (text) => warnings.appendChild(el('p', text, 'warning'));
    const s = data.settings;
    if (data.size_limit_soon && s) {
      warn(data.days_to_limit === 0
        ? `画像が上限（${s.keep_pictures_gb} GB）に達しています`
        : `直近30日の増加（${size(data.growth_bytes_per_day)}/日）では、画像が30日以内に上限（${s.keep_pictures_gb} GB）に達します`);
    }
    if (data.maintenance_late) {
      warn(data.last_maintenance
        ? `メンテナンスが2日以上実行されていません（最終 ${momentText(data.last_maintenance.at)}）`
        : 'メンテナンスがまだ実行されていません');
    }
    if (data.last_failure) warn(`メンテナンスが失敗しました（${momentText(data.last_failure.at)}）: ${data.last_failure.problem}`);

    const facts = $('archive-facts');
    clear(facts);
    const fact = (label, value, id) => {
      facts.appendChild(el('dt', label));
      const dd = el('dd', value);
      dd.id = id;
      facts.appendChild(dd);
    };
    fact('データベース', size(data.database_bytes), 'archive-database');
    fact('画像', s ? `${size(data.picture_bytes)}（上限 ${s.keep_pictures_gb} GB）` : size(data.picture_bytes), 'archive-pictures');
    fact('最も古い保存月', data.oldest_month ? monthText(data.oldest_month) : '―', 'archive-oldest');
    fact('保存設定', s
      ? `画像 ${s.keep_pictures_months}か月・${s.keep_pictures_gb} GB、検査履歴 ${s.keep_runs_years}年、操作履歴 ${s.keep_log_years}年`
      : '未設定（メンテナンス未実行）', 'archive-settings');
    fact('増加', data.growth_bytes_per_day === null ? '―'
      : `${size(Math.max(0, data.growth_bytes_per_day))}/日` + (data.days_to_limit !== null ? `（上限まで約${grouped(data.days_to_limit)}日）` : ''),
    'archive-growth');

    const body = $('archive-months').tBodies[0];
    clear(body);
    const largest = Math.max(1, ...data.months.map((m) => m.bytes));
    for (const m of data.months.slice().reverse()) {
      const tr = el('tr');
      tr.appendChild(el('td', monthText(m.month)));
      const td = el('td', m.retired ? '削除済み' : size(m.bytes), 'num');
      tr.appendChild(td);
      const barCell = el('td', null, 'bar-cell');
      const bar = el('div', null, 'size-bar');
      bar.style.width = `${m.retired ? 0 : Math.round((m.bytes / largest) * 100)}%`;
      barCell.appendChild(bar);
      tr.appendChild(barCell);
      if (m.retired) tr.classList.add('retired');
      body.appendChild(tr);
    }

    const last = data.last_maintenance;
    $('archive-last').textContent = last ? `${momentText(last.at)}（画像 ${size(last.picture_bytes)}）` : '―';
    const list = $('archive-actions');
    clear(list);
    if (last) {
      if (!last.actions.length) list.appendChild(el('li', '削除したものはありません'));
      for (const a of last.actions) list.appendChild(el('li', actionText(a)));
    }
  }

  async function load() {
    try {
      const r = await fetch('api/archive', { headers: { Accept: 'application/json' } });
      const body = await r.json();
      if (!r.ok) throw new Error((body && body.error) || `HTTP ${r.status}`);
      show(body);
      return body;
    } catch (e) {
      $('archive-warnings').textContent = `アーカイブの状態を読み込めませんでした（${e.message}）`;
      return null;
    }
  }

  // Asked again each time the view is shown: maintenance may have run since.
  const ready = load();
  if (window.k6Nav) window.k6Nav.onShow('archive', () => { ready.then(load); });
  window.k6Archive = { ready, load };
}());
