/*
 * Harvella Operations: the order page's working state in the browser.
 *
 * Nothing here is saved by itself: the review lines, the removal marks and the choices are
 * posted with the step's button, and the server checks every one of them again. Load after
 * app.js (it uses window.hv.commitStepper and the stepper behaviour).
 *
 * REVIEW PANEL (components/orders/review_panel)
 *   form[data-hv-review="am"|"sm"] with tbody#review-lines > tr.hv-review-row, each with
 *     data-req, data-restore (the Undo value, base units), data-ppp, data-unit, data-pack-label,
 *     data-name, data-whole="1" (stepper counts whole packs), data-packed="1",
 *     data-drops="1" (remove drops the row), data-origin;
 *     hidden inputs item_id, removed ("0"/"1"), added, add_note; a stepper named qty;
 *     .hv-review-hint, .hv-review-badge (area manager, branch lines), .hv-review-removing,
 *     button[data-hv-review-remove], button[data-hv-review-undo].
 *   p.hv-review-invalid           "Invalid quantity: … can only be approved in full Boxs."
 *   button[data-hv-review-approve] disabled while a line is invalid.
 *   button[data-hv-review-reject] / [data-hv-review-cancel] switch to and from the reason;
 *   button[data-hv-review-confirm-reject] enabled for a non-blank reason.
 *
 * RECEIPT PANEL (components/orders/receipt_panel)
 *   form[data-hv-receipt] with tbody#receipt-lines > tr.hv-receipt-row, each with data-sent,
 *     data-unit, data-ppp, data-pack-label, data-packed="1", data-branch-added="1",
 *     data-not-sent="1"; a stepper named received; .hv-receipt-hint; .hv-receipt-variance;
 *     button[data-hv-receipt-remove] (extra items only) drops the row.
 *   The hint and the variance follow the typed count.
 *
 * CHOICES
 *   form[data-hv-needs-choice [data-hv-current="email"]]  its submit button is enabled once
 *     the select has a value (other than the current one).
 *   form[data-hv-needs-photo]  its submit button is enabled once the photo is uploaded.
 *   button[data-hv-reassign-cancel]  closes the re-assignment strip.
 */
(function () {
  'use strict';

  var doc = document;
  var MINUS = '\u2212';
  var PU = window.hvPackUnits;

  function formatQty(value) { return PU.formatQty(value); }

  // A committed field's number (the stepper has applied the whole-pack rule); NaN for text
  // that is not one.
  function numberOf(text) {
    var t = String(text === undefined || text === null ? '' : text).trim();
    if (t === '') return 0;
    var n = PU.toNumber(t);
    return n === null ? NaN : n;
  }

  // The row's item as the pack rules read it.
  function packItem(row, fallbackLabel) {
    return { is_packed: row.dataset.packed === '1', pieces_per_pack: row.dataset.ppp,
             pack_unit: row.dataset.packLabel || fallbackLabel, unit: row.dataset.unit || '' };
  }

  function commit(input, value) {
    if (window.hv && window.hv.commitStepper) window.hv.commitStepper(input, formatQty(value));
    else input.value = formatQty(value);
  }

  function qtyInput(row) { return row.querySelector('.hv-stepper input'); }
  function removedInput(row) { return row.querySelector('input[name="removed"]'); }

  // The row's quantity in base units, and whether the whole-pack rule refuses it.
  function rowState(row) {
    var typed = numberOf(qtyInput(row).value);
    var whole = row.dataset.whole === '1';
    var ppp = Number(row.dataset.ppp) || 1;
    var base = whole ? typed * ppp : typed;
    var invalid = whole && (!isFinite(typed) || typed < 0 || Math.abs(typed - Math.round(typed)) > 1e-9);
    return { base: base, invalid: invalid, removed: removedInput(row).value === '1' };
  }

  function badgeFor(req, am) {
    if (am === req) return { text: 'Unchanged', tone: 'slate' };
    if (am === 0 && req > 0) return { text: 'Unavailable', tone: 'amber' };
    if (am > 0 && am < req) return { text: 'Reduced ' + MINUS + formatQty(req - am), tone: 'red' };
    return { text: 'Increased +' + formatQty(am - req), tone: 'emerald' };
  }

  function refreshRow(row) {
    var s = rowState(row);
    var label = row.dataset.packLabel || 'pack';
    row.classList.toggle('hv-review-row-invalid', s.invalid);
    row.classList.toggle('hv-review-row-removed', s.removed);
    var input = qtyInput(row);
    input.classList.toggle('is-invalid', s.invalid);
    var hint = row.querySelector('.hv-review-hint');
    if (hint) {
      var item = packItem(row, label);
      hint.textContent = s.base > 0 ? '= ' + PU.formatBaseQty(item, s.base) : PU.packEquation(item) || '';
    }
    var badge = row.querySelector('.hv-review-badge');
    if (badge) {
      var b = badgeFor(Number(row.dataset.req) || 0, isFinite(s.base) ? s.base : 0);
      badge.textContent = b.text;
      badge.className = 'hv-badge hv-badge-' + b.tone + ' hv-review-badge';
      badge.hidden = s.removed;
      row.classList.toggle('hv-review-row-unavailable', !s.removed && b.text === 'Unavailable');
    }
    var origin = row.querySelector('.hv-review-origin');
    if (origin) origin.hidden = s.removed;
    row.querySelector('.hv-review-removing').hidden = !s.removed;
    row.querySelector('[data-hv-review-remove]').hidden = s.removed;
    row.querySelector('[data-hv-review-undo]').hidden = !s.removed;
    return s;
  }

  function refreshPanel(form) {
    var names = [];
    var label = '';
    form.querySelectorAll('tr.hv-review-row').forEach(function (row) {
      var s = refreshRow(row);
      if (s.invalid) {
        names.push(row.dataset.name);
        if (!label) label = row.dataset.packLabel || 'pack';
      }
    });
    var message = form.querySelector('.hv-review-invalid');
    message.textContent = names.length
      ? 'Invalid quantity: ' + names.join(', ') + ' can only be approved in full ' + label + 's.' : '';
    message.hidden = names.length === 0;
    form.querySelector('[data-hv-review-approve]').disabled = names.length > 0;
    var empty = form.querySelector('.hv-review-empty');
    if (empty) empty.hidden = form.querySelector('tr.hv-review-row') !== null;
  }

  function setRemoved(row, removed) {
    removedInput(row).value = removed ? '1' : '0';
    var input = qtyInput(row);
    var whole = row.dataset.whole === '1';
    var restore = Number(row.dataset.restore) || 0;
    commit(input, removed ? 0 : (whole ? restore / (Number(row.dataset.ppp) || 1) : restore));
  }

  function reviewForm(el) { return el.closest('form[data-hv-review]'); }

  doc.addEventListener('click', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    if (!t) return;
    var remove = t.closest('[data-hv-review-remove]');
    var undo = t.closest('[data-hv-review-undo]');
    if (remove || undo) {
      var row = (remove || undo).closest('tr.hv-review-row');
      var form = reviewForm(row);
      if (remove && row.dataset.drops === '1') row.remove();
      else setRemoved(row, !!remove);
      if (form) refreshPanel(form);
      return;
    }
    var reject = t.closest('[data-hv-review-reject]');
    var cancel = t.closest('[data-hv-review-cancel]');
    if (reject || cancel) {
      var f = reviewForm(reject || cancel);
      f.querySelector('.hv-review-approve-bar').hidden = !!reject;
      f.querySelector('.hv-review-reject-bar').hidden = !reject;
      if (reject) f.querySelector('textarea[name="reason"]').focus();
      return;
    }
    var dropExtra = t.closest('[data-hv-receipt-remove]');
    if (dropExtra) {
      dropExtra.closest('tr').remove();
      return;
    }
    var closeStrip = t.closest('[data-hv-reassign-cancel]');
    if (closeStrip) {
      var details = closeStrip.closest('details');
      if (details) details.open = false;
    }
  });

  function signed(n) { return (n > 0 ? '+' : MINUS) + formatQty(Math.abs(n)); }

  function refreshReceiptRow(row) {
    var input = row.querySelector('.hv-stepper input');
    if (!input) return;
    var received = numberOf(input.value);
    if (!isFinite(received)) received = 0;
    var unit = row.dataset.unit || '';
    var label = row.dataset.packLabel || 'Box';
    var ppp = Number(row.dataset.ppp) || 1;
    var hint = row.querySelector('.hv-receipt-hint');
    if (hint) hint.textContent = PU.receiptPackHint(packItem(row, label), Math.max(received, 0)) || '';
    if (row.dataset.branchAdded === '1' || row.dataset.notSent === '1') return;
    var cell = row.querySelector('.hv-receipt-variance');
    var diff = received - (Number(row.dataset.sent) || 0);
    cell.replaceChildren();
    var value = doc.createElement('span');
    if (Math.abs(diff) < 1e-9) {
      value.className = 'hv-variance-value hv-variance-zero';
      value.textContent = '0';
    } else {
      value.className = 'hv-variance-value hv-variance-value-' + (diff > 0 ? 'over' : 'short');
      var text = doc.createElement('span');
      text.className = 'hv-variance-text';
      text.textContent = signed(diff) + (unit ? ' ' + unit : '');
      value.appendChild(text);
      if (row.dataset.packed === '1') {
        var pack = doc.createElement('span');
        pack.className = 'hv-variance-pack';
        pack.textContent = '= ' + signed(diff / ppp) + ' ' + label;
        value.appendChild(pack);
      }
    }
    cell.appendChild(value);
  }

  function refreshChoice(form) {
    var submit = form.querySelector('button[type="submit"]');
    if (!submit) return;
    if (form.hasAttribute('data-hv-needs-choice')) {
      var value = form.querySelector('select').value;
      var current = (form.getAttribute('data-hv-current') || '').toLowerCase();
      submit.disabled = !value || value.toLowerCase() === current;
    } else if (form.hasAttribute('data-hv-needs-photo')) {
      var photo = form.querySelector('.hv-photo input[type="hidden"]');
      submit.disabled = !photo || !photo.value;
    }
  }

  function onChange(e) {
    var t = e.target instanceof Element ? e.target : null;
    if (!t) return;
    var receiptRow = t.closest('tr.hv-receipt-row');
    if (receiptRow) refreshReceiptRow(receiptRow);
    var form = reviewForm(t);
    if (form) {
      if (t.name === 'reason') {
        form.querySelector('[data-hv-review-confirm-reject]').disabled = t.value.trim() === '';
      } else {
        refreshPanel(form);
      }
      return;
    }
    var choice = t.closest('form[data-hv-needs-choice], form[data-hv-needs-photo]');
    if (choice) refreshChoice(choice);
  }
  doc.addEventListener('change', onChange);
  doc.addEventListener('input', function (e) {
    if (e.target instanceof Element && e.target.name === 'reason') onChange(e);
    if (e.target instanceof Element && e.target.tagName === 'SELECT') onChange(e);
  });

  function init(root) {
    (root || doc).querySelectorAll('form[data-hv-review]').forEach(refreshPanel);
    (root || doc).querySelectorAll('form[data-hv-needs-choice], form[data-hv-needs-photo]').forEach(refreshChoice);
  }

  // A line added through the dialog arrives as a new row.
  doc.addEventListener('htmx:afterSettle', function (e) {
    var form = e.target instanceof Element && e.target.closest && e.target.closest('form[data-hv-review]');
    if (form) refreshPanel(form);
  });

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', function () { init(); });
  else init();
  doc.addEventListener('htmx:load', function (e) { if (e.target instanceof Element) init(e.target); });
})();
