// What every view of the plant page writes the same way: numbers padded and counts grouped by
// thousands as the line's screens write them, and elements whose values are text (textContent),
// never markup.
'use strict';

window.k6Page = Object.freeze({
  pad: (n, w) => String(n).padStart(w, '0'),
  grouped(n) {
    const s = String(Math.trunc(Number(n) || 0));
    return s.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  },
  el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  },
  clear(node) { while (node.firstChild) node.removeChild(node.firstChild); },
});
