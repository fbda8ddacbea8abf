/*
 * Harvella Operations: the pricing page's few browser behaviours. Everything it shows is the
 * server's; this file only opens and closes rows and finishes a deep link.
 *
 * MARKUP
 *   #pricing-list[data-hv-pricing]      the list; data-hv-focus="SKU ID" when the page was
 *                                       opened with ?focus= (that row is expanded and marked
 *                                       .hv-price-focus by the server)
 *   [data-hv-pricing-expand]            opens every row's .collapse
 *   [data-hv-pricing-collapse]          closes them
 *   [data-hv-setup] (the SKU dialog's selling setup tab)
 *     input[data-hv-setup-cell]         a price cell: Enter commits (a change), Escape puts back
 *                                       data-shown and leaves the field; neither submits the
 *                                       SKU form around it
 *     input[data-hv-setup-default="#b"] enables button #b for an edited number of at least 0;
 *                                       [data-hv-setup-enter="#b"] clicks it on Enter
 *   #sku-tab-selling-btn                while that tab is shown the SKU dialog's footer (its
 *                                       save) is hidden and its shortcuts are off
 */
(function () {
  'use strict';
  if (window.hvPricing) return;
  window.hvPricing = true;

  var doc = document;

  function collapses(show) {
    var list = doc.getElementById('pricing-list');
    if (!list || !window.bootstrap) return;
    list.querySelectorAll('.collapse').forEach(function (el) {
      var c = window.bootstrap.Collapse.getOrCreateInstance(el, { toggle: false });
      if (show) c.show(); else c.hide();
    });
  }

  function finishFocus() {
    var list = doc.querySelector('#pricing-list[data-hv-focus]');
    if (!list || list.getAttribute('data-hv-focus-done')) return;
    list.setAttribute('data-hv-focus-done', '1');
    var row = doc.getElementById('price-sku-' + list.getAttribute('data-hv-focus'));
    if (!row) return;
    setTimeout(function () { row.scrollIntoView({ block: 'center', behavior: 'smooth' }); }, 120);
    setTimeout(function () { row.classList.remove('hv-price-focus'); }, 3200);
    setTimeout(function () {
      try {
        var url = new URL(window.location.href);
        if (!url.searchParams.has('focus')) return;
        url.searchParams.delete('focus');
        window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
      } catch (err) { /* an address this browser cannot parse stays as it is */ }
    }, 800);
  }

  doc.addEventListener('click', function (e) {
    var t = e.target;
    if (!t.closest) return;
    if (t.closest('[data-hv-pricing-expand]')) collapses(true);
    else if (t.closest('[data-hv-pricing-collapse]')) collapses(false);
  });

  // A selling setup cell: Enter commits it, Escape restores it; the SKU form never submits.
  window.addEventListener('keydown', function (e) {
    var t = e.target;
    if (!t.matches || !t.closest('[data-hv-setup]')) return;
    if (e.key === 'Enter' && t.tagName === 'INPUT') {
      e.preventDefault();
      e.stopPropagation();
      if (t.matches('[data-hv-setup-cell]')) t.blur();
      else if (t.matches('[data-hv-setup-enter]')) {
        var btn = doc.querySelector(t.getAttribute('data-hv-setup-enter'));
        if (btn && !btn.disabled) btn.click();
      }
    } else if (e.key === 'Escape' && t.matches('[data-hv-setup-cell]')) {
      e.preventDefault();
      e.stopPropagation();
      t.value = t.getAttribute('data-shown') || '';
      t.blur();
    }
  }, true);

  // A default field enables its "Set"/"Update" button only for an edited number of at least 0.
  doc.addEventListener('input', function (e) {
    var t = e.target;
    if (!t.matches || !t.matches('[data-hv-setup-default]')) return;
    var btn = doc.querySelector(t.getAttribute('data-hv-setup-default'));
    if (!btn) return;
    var v = t.value.trim();
    var n = Number(v);
    btn.disabled = !(v !== '' && isFinite(n) && n >= 0 && v !== (t.getAttribute('data-shown') || ''));
  });

  // The SKU dialog saves from its identity tab only.
  doc.addEventListener('shown.bs.tab', function (e) {
    var t = e.target;
    if (!t || !t.closest || !t.closest('#sku-form')) return;
    var selling = t.id === 'sku-tab-selling-btn';
    var footer = doc.getElementById('sku-footer');
    if (footer) footer.hidden = selling;
    var modal = t.closest('.modal');
    if (modal) {
      if (selling) modal.setAttribute('data-hv-can-save', 'false');
      else modal.removeAttribute('data-hv-can-save');
    }
  });

  doc.addEventListener('DOMContentLoaded', finishFocus);
  doc.addEventListener('htmx:afterSettle', finishFocus);
  if (doc.readyState !== 'loading') finishFocus();
})();
