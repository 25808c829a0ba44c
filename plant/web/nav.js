// The page's views and the tabs that switch between them. Each view is a
// <section class="view" data-view="ID"> in index.html and one entry of VIEWS below, in the
// order of its tab; the first is the one the page opens on. To add a view, add its section
// and append its entry here; a view that wants to know when it is shown calls
// window.k6Nav.onShow(ID, fn). The address keeps the view (#ID), so a bookmark or a reload
// opens it again.
'use strict';

(function () {
  const VIEWS = [
    { id: 'board', title: 'ライン状況' },
    { id: 'runs', title: '検査履歴' },
    { id: 'questions', title: '分析' },
    { id: 'archive', title: 'アーカイブ' },
  ];

  const listeners = new Map();
  let current = null;

  function known(id) { return VIEWS.some((v) => v.id === id); }

  function show(id) {
    if (!known(id)) id = VIEWS[0].id;
    current = id;
    for (const section of document.querySelectorAll('section.view')) section.hidden = section.dataset.view !== id;
    for (const a of document.querySelectorAll('#views a')) {
      const on = a.dataset.view === id;
      a.classList.toggle('current', on);
      if (on) a.setAttribute('aria-current', 'page'); else a.removeAttribute('aria-current');
    }
    for (const fn of listeners.get(id) || []) fn();
  }

  function init() {
    const nav = document.getElementById('views');
    for (const v of VIEWS) {
      const a = document.createElement('a');
      a.href = `#${v.id}`;
      a.textContent = v.title;
      a.dataset.view = v.id;
      nav.appendChild(a);
    }
    window.addEventListener('hashchange', () => show(location.hash.slice(1)));
    show(location.hash.slice(1));
  }

  window.k6Nav = {
    views: VIEWS,
    current: () => current,
    show: (id) => { location.hash = `#${id}`; },
    onShow(id, fn) {
      if (!listeners.has(id)) listeners.set(id, []);
      listeners.get(id).push(fn);
      if (current === id) fn();
    },
  };
  init();
}());
