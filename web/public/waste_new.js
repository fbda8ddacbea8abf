/*
 * Harvella Operations: the New Waste Report form (pages/waste/waste_new).
 *
 * The lines live in the browser until the form is posted; the server checks every one of them
 * again against the branch's stock as stored. Load after app.js (window.hv.formatQty, the photo
 * upload of inserted content).
 *
 *   form[data-waste-form data-submit-label]   posts item_id, quantity (base units), reason,
 *     description and photo_url once per line.
 *   data-stock on the form: JSON, the in-stock rows (item_id, name_en, name_ar, item_code, unit,
 *     on_hand, on_hand_text, packed, pack_label, pieces_per_pack, pack_hint), highest first.
 *   #waste-line-template   one line card; [data-waste-lines] holds the cards.
 *   button[data-line-add]  adds a card; [data-line-remove] drops one (shown from two cards).
 *   A card: [data-line-search] filters [data-line-item] (code, English and Arabic name) and
 *     leaves out items chosen on other lines; [data-line-qty] is typed in the chosen unit
 *     ([data-line-modes]: base or pack) and stored in [data-line-base] in base units;
 *     [data-line-exceeds] reads "Exceeds on-hand (…)".
 */
(function () {
  'use strict';

  var doc = document;

  function fmt(n) { return window.hv && window.hv.formatQty ? window.hv.formatQty(n) : String(n); }

  function stockOf(form) {
    if (!form._wasteStock) {
      try { form._wasteStock = JSON.parse(form.getAttribute('data-stock') || '[]'); } catch (e) { form._wasteStock = []; }
    }
    return form._wasteStock;
  }

  function rowFor(form, id) {
    var rows = stockOf(form);
    for (var i = 0; i < rows.length; i++) if (rows[i].item_id === id) return rows[i];
    return null;
  }

  function cards(form) { return Array.prototype.slice.call(form.querySelectorAll('[data-waste-line]')); }

  function chosenElsewhere(form, card) {
    var taken = {};
    cards(form).forEach(function (c) {
      if (c === card) return;
      var v = c.querySelector('[data-line-item]').value;
      if (v) taken[v] = true;
    });
    return taken;
  }

  function optionText(r) {
    var parts = [r.name_en];
    if (r.packed) parts.push('[' + r.pack_label + ']');
    if (r.item_code) parts.push(r.item_code);
    parts.push(r.unit);
    if (r.name_ar) parts.push(r.name_ar);
    var onHand = r.on_hand_text + (r.pack_hint ? ' (= ' + r.pack_hint + ')' : '');
    return parts.join(' · ') + ' — ' + onHand;
  }

  // Rebuilds a card's item list from the search text and the other lines' choices.
  function fillOptions(form, card) {
    var select = card.querySelector('[data-line-item]');
    var current = select.value;
    var q = (card.querySelector('[data-line-search]').value || '').trim().toLowerCase();
    var taken = chosenElsewhere(form, card);
    while (select.options.length > 1) select.remove(1);
    var shown = 0;
    stockOf(form).forEach(function (r) {
      if (taken[r.item_id] && r.item_id !== current) return;
      var hay = [r.item_code, r.name_en, r.name_ar].join(' ').toLowerCase();
      if (q && hay.indexOf(q) < 0 && r.item_id !== current) return;
      var o = doc.createElement('option');
      o.value = r.item_id;
      o.textContent = optionText(r);
      if (r.item_id === current) o.selected = true;
      select.appendChild(o);
      shown++;
    });
    card.querySelector('[data-line-nomatch]').hidden = shown > 0;
  }

  function modeOf(card) {
    var active = card.querySelector('[data-line-modes] .active');
    return active ? active.getAttribute('data-mode') : 'base';
  }

  // The typed quantity to base units, the other unit beneath, the on-hand warning.
  function refreshQty(form, card) {
    var r = rowFor(form, card.querySelector('[data-line-item]').value);
    var input = card.querySelector('[data-line-qty]');
    var base = card.querySelector('[data-line-base]');
    var other = card.querySelector('[data-line-other]');
    var exceeds = card.querySelector('[data-line-exceeds]');
    var typed = input.value.trim();
    var pack = r && r.packed && modeOf(card) === 'pack';
    other.textContent = '';
    exceeds.hidden = true;
    input.classList.remove('is-invalid');
    if (typed === '' || !r) { base.value = typed === '' ? '' : typed; return; }
    var n = Number(typed);
    if (!isFinite(n)) { base.value = typed; input.classList.add('is-invalid'); return; }
    var qty = pack ? n * r.pieces_per_pack : n;
    base.value = String(Math.round(qty * 1e6) / 1e6);
    if (r.packed)
      other.textContent = pack ? '= ' + fmt(qty) + ' ' + r.unit
                               : '= ' + fmt(qty / r.pieces_per_pack) + ' ' + r.pack_label;
    if (qty > r.on_hand + 1e-9) {
      var shownOnHand = pack ? fmt(r.on_hand / r.pieces_per_pack) + ' ' + r.pack_label
                             : fmt(r.on_hand) + ' ' + r.unit;
      exceeds.textContent = 'Exceeds on-hand (' + shownOnHand + ')';
      exceeds.hidden = false;
      input.classList.add('is-invalid');
    } else if (qty <= 0) {
      input.classList.add('is-invalid');
    }
  }

  function refreshItem(form, card) {
    var r = rowFor(form, card.querySelector('[data-line-item]').value);
    var info = card.querySelector('[data-line-info]');
    var modes = card.querySelector('[data-line-modes]');
    info.hidden = !r;
    modes.hidden = !(r && r.packed);
    if (r) {
      card.querySelector('[data-line-unit]').textContent = r.unit;
      card.querySelector('[data-line-onhand]').textContent =
        r.on_hand_text + (r.pack_hint ? ' = ' + r.pack_hint : '');
      card.querySelector('[data-line-ar]').textContent = r.name_ar || '';
      modes.querySelector('[data-mode="base"]').textContent = r.unit;
      modes.querySelector('[data-mode="pack"]').textContent = r.pack_label || '';
      modes.querySelectorAll('[data-mode]').forEach(function (b) {
        b.classList.toggle('active', b.getAttribute('data-mode') === 'base');
      });
    }
    refreshQty(form, card);
  }

  function renumber(form) {
    var all = cards(form);
    all.forEach(function (c, i) {
      c.querySelector('[data-line-number]').textContent = String(i + 1);
      c.querySelector('[data-line-remove]').hidden = all.length < 2;
    });
    all.forEach(function (c) { fillOptions(form, c); });
  }

  function addLine(form) {
    var tpl = doc.getElementById('waste-line-template');
    var list = form.querySelector('[data-waste-lines]');
    if (!tpl || !list) return;
    list.appendChild(tpl.content.firstElementChild.cloneNode(true));
    renumber(form);
  }

  function init(root) {
    var form = (root.matches && root.matches('[data-waste-form]')) ? root : root.querySelector('[data-waste-form]');
    if (!form || form._wasteReady) return;
    form._wasteReady = true;
    if (form.querySelector('[data-waste-lines]') && !cards(form).length) addLine(form);
  }

  doc.addEventListener('click', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    if (!t) return;
    var form = t.closest('[data-waste-form]');
    if (!form) return;
    if (t.closest('[data-line-add]')) { addLine(form); return; }
    var remove = t.closest('[data-line-remove]');
    if (remove) { remove.closest('[data-waste-line]').remove(); renumber(form); return; }
    var mode = t.closest('[data-line-modes] [data-mode]');
    if (mode) {
      var card = mode.closest('[data-waste-line]');
      var input = card.querySelector('[data-line-qty]');
      var wasPack = modeOf(card) === 'pack';
      var r = rowFor(form, card.querySelector('[data-line-item]').value);
      mode.parentNode.querySelectorAll('[data-mode]').forEach(function (b) { b.classList.toggle('active', b === mode); });
      var nowPack = modeOf(card) === 'pack';
      if (r && input.value.trim() !== '' && wasPack !== nowPack) {
        var n = Number(input.value);
        if (isFinite(n)) input.value = fmt(nowPack ? n / r.pieces_per_pack : n * r.pieces_per_pack);
      }
      refreshQty(form, card);
    }
  });

  doc.addEventListener('input', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    var form = t && t.closest('[data-waste-form]');
    if (!form) return;
    var card = t.closest('[data-waste-line]');
    if (t.matches('[data-line-search]')) fillOptions(form, card);
    else if (t.matches('[data-line-qty]')) refreshQty(form, card);
  });

  doc.addEventListener('change', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    var form = t && t.closest('[data-waste-form]');
    if (!form || !t.matches('[data-line-item]')) return;
    var card = t.closest('[data-waste-line]');
    card.querySelector('[data-line-qty]').value = '';  // a new item starts without a quantity
    refreshItem(form, card);
    cards(form).forEach(function (c) { if (c !== card) fillOptions(form, c); });
  });

  // "Submitting..." while the post runs.
  doc.addEventListener('htmx:beforeRequest', function (e) {
    var form = e.target instanceof Element && e.target.matches('[data-waste-form]') ? e.target : null;
    if (!form || (e.detail && e.detail.requestConfig && e.detail.requestConfig.verb === 'get')) return;
    var button = form.querySelector('[data-waste-submit]');
    if (button) { button.disabled = true; button.textContent = 'Submitting...'; }
  });
  doc.addEventListener('htmx:afterRequest', function (e) {
    var form = e.target instanceof Element && e.target.matches('[data-waste-form]') ? e.target : null;
    if (!form) return;
    var button = form.querySelector('[data-waste-submit]');
    if (button) { button.disabled = false; button.textContent = form.getAttribute('data-submit-label') || 'Submit'; }
  });

  doc.addEventListener('htmx:load', function (e) { if (e.target instanceof Element) init(e.target); });
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', function () { init(doc.body); });
  else init(doc.body);
})();
