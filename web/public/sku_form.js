/*
 * Harvella Operations: the sales SKU dialog's few browser behaviours. The rules (the checks
 * of the footer, the deduction default, the picker's candidates and scores) are the server's:
 * this file only moves what was chosen into the form and asks htmx for the changed parts.
 *
 * MARKUP
 *   form[data-hv-sku-form]            the SKU form (#sku-form); #sku-stock reloads on the
 *                                     "hv-sku-relink" event
 *   input[data-hv-upper]              upper-cased while typing
 *   [data-hv-sku-open-picker]         an htmx GET that fills #sku-picker; the picker is then
 *                                     shown in place of the form, and marked data-hv-ready once
 *                                     its controls are wired
 *   [data-hv-sku-close-picker]        back to the form
 *   [data-hv-sku-card="ID"]           a picker card: a click previews it, a double click links it
 *   [data-hv-sku-link="ID"]           links the item and goes back to the form
 *   [data-hv-sku-unlink]              clears the linked item
 *   [data-hv-sku-set-qty="N"]         sets the deduction quantity
 *   input[data-hv-sku-chip]           a filter chip (radio): clicking the active one turns it off
 *   [data-hv-sku-delete]              the delete dialog (data-code): input[data-hv-sku-confirm]
 *                                     enables button[data-hv-sku-needs-code] when it matches the
 *                                     code (trimmed, case-blind); input[data-hv-sku-choice]
 *                                     shows the delete or the archive form
 */
(function () {
  'use strict';
  if (window.hvSkuForm) return;
  window.hvSkuForm = true;

  var doc = document;

  function showPicker(on) {
    var form = doc.getElementById('sku-form');
    var picker = doc.getElementById('sku-picker');
    if (!form || !picker) return;
    form.hidden = on;
    picker.hidden = !on;
    if (on) {
      var q = picker.querySelector('#sku-picker-q');
      if (q) q.focus();
    }
  }

  function relink(itemId) {
    var form = doc.getElementById('sku-form');
    if (!form) return;
    var field = form.querySelector('input[name="linked_item_id"]');
    if (field) field.value = itemId;
    showPicker(false);
    var stock = doc.getElementById('sku-stock');
    if (stock && window.htmx) window.htmx.trigger(stock, 'hv-sku-relink');
  }

  function refreshPicker() {
    var sel = doc.getElementById('sku-picker-selected');
    if (sel) sel.dispatchEvent(new Event('change', { bubbles: true }));
  }

  doc.addEventListener('input', function (e) {
    var t = e.target;
    if (t.matches && t.matches('input[data-hv-upper]')) {
      var start = t.selectionStart, end = t.selectionEnd;
      var upper = t.value.toUpperCase();
      if (upper !== t.value) {
        t.value = upper;
        try { t.setSelectionRange(start, end); } catch (err) { /* not a text field */ }
      }
    }
    if (t.matches && t.matches('input[data-hv-sku-confirm]')) {
      var root = t.closest('[data-hv-sku-delete]');
      var btn = root && root.querySelector('[data-hv-sku-needs-code]');
      var ok = root && t.value.trim().toLowerCase() === (root.getAttribute('data-code') || '').toLowerCase();
      if (btn) btn.disabled = !ok;
      var tip = root && root.querySelector('[data-hv-sku-confirm-tip]');
      if (tip) {
        if (ok) tip.removeAttribute('title');
        else tip.setAttribute('title', 'Type the SKU code to confirm');
      }
    }
  });

  var chipWasOn = null;
  doc.addEventListener('pointerdown', function (e) {
    var label = e.target.closest && e.target.closest('label');
    var input = label && label.htmlFor ? doc.getElementById(label.htmlFor) : null;
    chipWasOn = input && input.matches('[data-hv-sku-chip]') && input.checked ? input : null;
  }, true);

  doc.addEventListener('click', function (e) {
    var t = e.target;
    if (!t.closest) return;
    var chip = t.closest('input[data-hv-sku-chip]');
    if (chip && chip === chipWasOn) {
      chip.checked = false;
      chipWasOn = null;
      chip.dispatchEvent(new Event('change', { bubbles: true }));
      return;
    }
    if (t.closest('[data-hv-sku-close-picker]')) { showPicker(false); return; }
    var link = t.closest('[data-hv-sku-link]');
    if (link) { relink(link.getAttribute('data-hv-sku-link')); return; }
    var card = t.closest('[data-hv-sku-card]');
    if (card) {
      var sel = doc.getElementById('sku-picker-selected');
      if (sel && sel.value !== card.getAttribute('data-hv-sku-card')) {
        sel.value = card.getAttribute('data-hv-sku-card');
        refreshPicker();
      }
      return;
    }
    if (t.closest('[data-hv-sku-unlink]')) { relink(''); return; }
    var qty = t.closest('[data-hv-sku-set-qty]');
    if (qty) {
      var input = doc.getElementById('f-sku-qty');
      if (input) {
        input.value = qty.getAttribute('data-hv-sku-set-qty');
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
  });

  doc.addEventListener('dblclick', function (e) {
    var card = e.target.closest && e.target.closest('[data-hv-sku-card]');
    if (card) relink(card.getAttribute('data-hv-sku-card'));
  });

  doc.addEventListener('change', function (e) {
    var t = e.target;
    if (!t.matches || !t.matches('input[data-hv-sku-choice]')) return;
    var root = t.closest('[data-hv-sku-delete]');
    if (!root) return;
    var del = t.value === 'delete';
    var delForm = root.querySelector('[data-hv-sku-delete-form]');
    var archForm = root.querySelector('[data-hv-sku-archive-form]');
    if (delForm) delForm.hidden = !del;
    if (archForm) archForm.hidden = del;
  });

  // Enter inside the picker searches; it never submits the SKU form behind it.
  doc.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter') return;
    if (e.target.closest && e.target.closest('#sku-picker')) {
      e.preventDefault();
      e.stopPropagation();
    }
  });

  doc.addEventListener('htmx:afterSwap', function (e) {
    if (e.detail && e.detail.target && e.detail.target.id === 'sku-picker') {
      e.detail.target.removeAttribute('data-hv-ready');
      showPicker(true);
    }
  });
  // Once htmx has wired the picker's controls, it says so (data-hv-ready).
  doc.addEventListener('htmx:afterSettle', function (e) {
    if (e.detail && e.detail.target && e.detail.target.id === 'sku-picker') {
      e.detail.target.setAttribute('data-hv-ready', '');
    }
  });
})();
