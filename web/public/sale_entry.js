/*
 * Harvella Operations: the manual sales entry.
 *
 *   input[data-sale-search]   filters tr[data-sale-row] of its form: a row shows when its
 *                             data-search (lower-case English name and code) contains the
 *                             lower-cased text, or its data-name-ar contains the text as typed.
 *                             Hidden rows keep their quantities and are still posted.
 *   [data-sale-none]          shown when a search hides every row.
 *   input[data-sale-qty]      outlined (is-invalid) when above its data-max; a combo row's
 *                             [data-sale-exceeds] shows then too.
 * Delegated on the document, so markup htmx swaps in works without setup.
 */
(function () {
  'use strict';

  function filter(search) {
    var form = search.closest('form');
    if (!form) return;
    var typed = search.value.trim();
    var lower = typed.toLowerCase();
    var shown = 0;
    form.querySelectorAll('tr[data-sale-row]').forEach(function (row) {
      var match = typed === '' || (row.getAttribute('data-search') || '').indexOf(lower) !== -1 ||
        (row.getAttribute('data-name-ar') || '').indexOf(typed) !== -1;
      row.hidden = !match;
      if (match) shown++;
    });
    var none = form.querySelector('[data-sale-none]');
    if (none) none.hidden = shown > 0;
  }

  function check(input) {
    var max = parseFloat(input.getAttribute('data-max'));
    var v = parseFloat(input.value);
    var over = !isNaN(v) && !isNaN(max) && v > max;
    input.classList.toggle('is-invalid', over);
    var row = input.closest('[data-sale-combo]');
    var note = row && row.querySelector('[data-sale-exceeds]');
    if (note) note.hidden = !over;
  }

  document.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t.matches) return;
    if (t.matches('input[data-sale-search]')) filter(t);
    else if (t.matches('input[data-sale-qty]')) check(t);
  });
  // Enter in the search box filters; it never submits the entry.
  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter' && ev.target.matches && ev.target.matches('input[data-sale-search]'))
      ev.preventDefault();
  });
})();
