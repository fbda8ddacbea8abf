/*
 * Harvella Operations: the point-of-sale cart.
 *
 *   form[data-pos-form]            the entry; its hidden input[data-pos-cart-field] carries the
 *                                  cart as JSON when it is posted (htmx:configRequest). The
 *                                  server prices and checks everything again.
 *   #pos-picker[data-pos-picker]   the SKUs of the channel and branch as a JSON block
 *                                  script[data-pos-skus]: rows [id, code, name, name_ar, badge,
 *                                  price|null], newest first. A search keeps the rows whose
 *                                  lower-case name or code contains the lower-cased text, or
 *                                  whose Arabic name contains the text as typed; the first 100
 *                                  are drawn. Changing the branch or the channel fetches the
 *                                  picker again (the cart keeps its lines and prices).
 *   [data-pos-pick]                opens the line configurator (GET data-pos-line-url) in
 *                                  #hv-modal-slot.
 *   [data-pos-line]                the configurator: groups [data-pos-group] (data-kind combo or
 *                                  modifier, data-min, data-max) of [data-pos-option] buttons
 *                                  (aria-pressed). A click on a chosen option removes it; with
 *                                  max 1 a click replaces the pick; otherwise it adds until max.
 *                                  "Add to sale" is enabled while every group is within its
 *                                  limits and appends the line.
 * Delegated on the document, so markup htmx swaps in works without setup.
 */
(function () {
  'use strict';

  var SHOWN = 100;
  var cart = [];
  var nextKey = 1;
  var skus = [];

  function form() { return document.querySelector('form[data-pos-form]'); }
  function money(v) { return (Math.round(v * 100) / 100).toFixed(2); }
  function toast(title) {
    if (window.hvToast) window.hvToast({ kind: 'error', title: title });
  }
  function fill(node, values) {
    node.querySelectorAll('[data-f]').forEach(function (el) {
      var v = values[el.getAttribute('data-f')];
      el.textContent = v === undefined || v === null ? '' : v;
      el.hidden = v === '' || v === null || v === undefined;
    });
  }

  // ---- the picker ----

  function picker() { return document.querySelector('[data-pos-picker]'); }

  function loadSkus() {
    var p = picker();
    var block = p && p.querySelector('script[data-pos-skus]');
    skus = [];
    if (!block) return;
    try { skus = JSON.parse(block.textContent || '[]'); } catch (e) { skus = []; }
    skus.forEach(function (s) { s.search = ((s[2] || '') + ' ' + (s[1] || '')).toLowerCase(); });
    drawSkus();
  }

  function drawSkus() {
    var p = picker();
    if (!p) return;
    var list = p.querySelector('[data-pos-sku-list]');
    var tpl = p.querySelector('template[data-pos-sku-row]');
    var search = p.querySelector('[data-pos-search]');
    var typed = search ? search.value.trim() : '';
    var lower = typed.toLowerCase();
    var channel = p.getAttribute('data-pos-channel') || 'Branch';
    var matches = skus.filter(function (s) {
      return typed === '' || s.search.indexOf(lower) !== -1 || (s[3] || '').indexOf(typed) !== -1;
    });
    var rows = document.createDocumentFragment();
    matches.slice(0, SHOWN).forEach(function (s) {
      var row = tpl.content.firstElementChild.cloneNode(true);
      fill(row, {
        badge: s[4], name: s[2], code: s[1],
        price: s[5] === null ? 'no ' + channel + ' price' : money(s[5]) + ' SAR'
      });
      var btn = row.querySelector('[data-pos-pick]');
      btn.setAttribute('data-sku', s[0]);
      if (s[5] === null) row.querySelector('.hv-pos-price').classList.add('text-body-secondary');
      rows.appendChild(row);
    });
    list.replaceChildren(rows);
    p.querySelector('[data-pos-none]').hidden = matches.length > 0;
    var more = p.querySelector('[data-pos-more]');
    more.hidden = matches.length <= SHOWN;
    more.textContent = 'Showing ' + SHOWN + ' of ' + matches.length + ' — type to narrow the list.';
  }

  function headerValue(sel) {
    var el = document.querySelector(sel);
    return el ? el.value : '';
  }

  function reloadPicker() {
    var params = new URLSearchParams({ branch_id: headerValue('#pos-branch'), channel: headerValue('#pos-channel') });
    var url = location.pathname + '?' + params.toString();
    history.replaceState(history.state, '', url);
    fetch(url, { headers: { 'HX-Request': 'true', 'HX-Target': 'pos-picker' }, credentials: 'same-origin' })
      .then(function (r) { if (!r.ok) throw new Error('Failed to load'); return r.text(); })
      .then(function (html) {
        var doc = new DOMParser().parseFromString(html, 'text/html');
        var fresh = doc.querySelector('[data-pos-picker]');
        var old = picker();
        if (fresh && old) {
          old.replaceWith(document.importNode(fresh, true));
          loadSkus();
        }
      })
      .catch(function () { toast('Failed to load sales-skus'); });
  }

  function openLine(skuId) {
    var f = form();
    if (!f || !window.htmx) return;
    var params = new URLSearchParams({ sku: skuId, branch_id: headerValue('#pos-branch'), channel: headerValue('#pos-channel') });
    window.htmx.ajax('GET', f.getAttribute('data-pos-line-url') + '?' + params.toString(),
      { target: '#hv-modal-slot', swap: 'innerHTML' });
  }

  // ---- the configurator ----

  function groupState(group) {
    var picks = group.querySelectorAll('[data-pos-option][aria-pressed="true"]').length;
    var min = parseInt(group.getAttribute('data-min'), 10) || 0;
    var max = parseInt(group.getAttribute('data-max'), 10) || 1;
    if (picks < min) return { error: 'Pick at least ' + min, picks: picks };
    if (picks > max) return { error: 'Max ' + max, picks: picks };
    return { error: '', picks: picks };
  }

  function quantityOf(line) {
    var input = line.querySelector('[data-pos-qty]');
    var q = parseInt(input.value, 10);
    return isNaN(q) || q < 1 ? 1 : q;
  }

  function refreshLine(line) {
    var ok = true;
    var mods = 0;
    line.querySelectorAll('[data-pos-group]').forEach(function (g) {
      var s = groupState(g);
      var out = g.querySelector('[data-pos-group-state]');
      out.textContent = s.error || s.picks + ' picked';
      out.classList.toggle('text-danger', !!s.error);
      out.classList.toggle('text-body-secondary', !s.error);
      if (s.error) ok = false;
      if (g.getAttribute('data-kind') === 'modifier') {
        g.querySelectorAll('[data-pos-option][aria-pressed="true"]').forEach(function (o) {
          mods += parseFloat(o.getAttribute('data-price')) || 0;
        });
      }
    });
    var price = parseFloat(line.getAttribute('data-price')) || 0;
    line.querySelector('[data-pos-estimate]').textContent = money((price + mods) * quantityOf(line)) + ' SAR';
    line.querySelector('[data-pos-add]').disabled = !ok;
  }

  function toggle(option) {
    var group = option.closest('[data-pos-group]');
    var max = parseInt(group.getAttribute('data-max'), 10) || 1;
    var chosen = group.querySelectorAll('[data-pos-option][aria-pressed="true"]');
    if (option.getAttribute('aria-pressed') === 'true') {
      option.setAttribute('aria-pressed', 'false');
    } else if (max === 1) {
      chosen.forEach(function (o) { o.setAttribute('aria-pressed', 'false'); });
      option.setAttribute('aria-pressed', 'true');
    } else if (chosen.length < max) {
      option.setAttribute('aria-pressed', 'true');
    }
    refreshLine(option.closest('[data-pos-line]'));
  }

  function addLine(line) {
    refreshLine(line);
    if (line.querySelector('[data-pos-add]').disabled) return;
    var entry = {
      key: nextKey++,
      parent_sku_id: line.getAttribute('data-sku-id'),
      name: line.getAttribute('data-name'),
      parent_price: parseFloat(line.getAttribute('data-price')) || 0,
      quantity: quantityOf(line),
      chosen_groups: {},
      choice_names: [],
      chosen_modifiers: []
    };
    line.querySelectorAll('[data-pos-group]').forEach(function (g) {
      var picked = Array.prototype.slice.call(g.querySelectorAll('[data-pos-option][aria-pressed="true"]'));
      if (g.getAttribute('data-kind') === 'combo') {
        entry.chosen_groups[g.getAttribute('data-group-id')] = picked.map(function (o) { return o.getAttribute('data-id'); });
        if (picked.length) entry.choice_names.push(picked.map(function (o) { return o.getAttribute('data-label'); }).join(', '));
      } else {
        picked.forEach(function (o) {
          entry.chosen_modifiers.push({
            modifier_group_code: g.getAttribute('data-group-code'),
            option_id: o.getAttribute('data-id'),
            option_code: o.getAttribute('data-code'),
            label: o.getAttribute('data-label'),
            sku_id: o.getAttribute('data-sku-id') || null,
            price: parseFloat(o.getAttribute('data-price')) || 0
          });
        });
      }
    });
    cart.push(entry);
    drawCart();
    var modal = line.closest('.modal');
    if (modal && window.bootstrap) window.bootstrap.Modal.getOrCreateInstance(modal).hide();
  }

  // ---- the cart ----

  function lineTotal(l) {
    var mods = l.chosen_modifiers.reduce(function (s, m) { return s + m.price; }, 0);
    return (l.parent_price + mods) * l.quantity;
  }

  function drawCart() {
    var f = form();
    if (!f) return;
    var list = f.querySelector('[data-pos-cart-lines]');
    var tpl = f.querySelector('template[data-pos-cart-line]');
    var rows = document.createDocumentFragment();
    var total = 0;
    cart.forEach(function (l) {
      var row = tpl.content.firstElementChild.cloneNode(true);
      total += lineTotal(l);
      fill(row, {
        name: l.name,
        each: l.quantity + ' × ' + money(l.parent_price) + ' SAR',
        total: money(lineTotal(l)),
        mods: l.chosen_modifiers.length ? '+ ' + l.chosen_modifiers.map(function (m) { return m.label; }).join(', ') : '',
        choices: l.choice_names.map(function (n) { return '↳ ' + n; }).join(' · ')
      });
      row.querySelector('[data-pos-remove]').setAttribute('data-key', l.key);
      rows.appendChild(row);
    });
    list.replaceChildren(rows);
    f.querySelector('[data-pos-cart-empty]').hidden = cart.length > 0;
    f.querySelector('[data-pos-cart-count]').textContent = cart.length + (cart.length === 1 ? ' line' : ' lines');
    f.querySelector('[data-pos-cart-total]').textContent = money(total) + ' SAR';
    f.querySelector('[data-pos-submit]').disabled = cart.length === 0;
  }

  function payload() {
    return JSON.stringify({
      lines: cart.map(function (l) {
        return {
          parent_sku_id: l.parent_sku_id, parent_price: l.parent_price, quantity: l.quantity,
          chosen_groups: l.chosen_groups, chosen_modifiers: l.chosen_modifiers
        };
      })
    });
  }

  // ---- events ----

  document.addEventListener('click', function (ev) {
    var t = ev.target.closest ? ev.target : null;
    if (!t) return;
    var pick = t.closest('[data-pos-pick]');
    if (pick) return openLine(pick.getAttribute('data-sku'));
    var option = t.closest('[data-pos-option]');
    if (option) return toggle(option);
    var add = t.closest('[data-pos-add]');
    if (add) return addLine(add.closest('[data-pos-line]'));
    var remove = t.closest('[data-pos-remove]');
    if (remove) {
      var key = parseInt(remove.getAttribute('data-key'), 10);
      cart = cart.filter(function (l) { return l.key !== key; });
      drawCart();
    }
  });

  document.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t.matches) return;
    if (t.matches('[data-pos-search]')) drawSkus();
    else if (t.matches('[data-pos-qty]')) refreshLine(t.closest('[data-pos-line]'));
  });

  document.addEventListener('change', function (ev) {
    var t = ev.target;
    if (!t.matches) return;
    if (t.matches('#pos-branch, #pos-channel')) reloadPicker();
    else if (t.matches('[data-pos-qty]')) {
      t.value = String(quantityOf(t.closest('[data-pos-line]')));
      refreshLine(t.closest('[data-pos-line]'));
    }
  });

  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter' && ev.target.matches && ev.target.matches('[data-pos-search], [data-pos-qty]'))
      ev.preventDefault();
  });

  // The cart goes with the post; an empty cart or no branch calls nothing.
  document.addEventListener('htmx:confirm', function (ev) {
    if (!ev.target.matches || !ev.target.matches('form[data-pos-form]')) return;
    var message = cart.length === 0 ? 'Cart is empty' : !headerValue('#pos-branch') ? 'Pick a branch' : '';
    if (message) {
      ev.preventDefault();
      toast(message);
    }
  });
  document.addEventListener('htmx:configRequest', function (ev) {
    if (ev.detail.elt.matches && ev.detail.elt.matches('form[data-pos-form]')) ev.detail.parameters.cart = payload();
  });

  document.addEventListener('htmx:afterSwap', function (ev) {
    var line = ev.target.querySelector && ev.target.querySelector('[data-pos-line]');
    if (line) refreshLine(line);
  });

  function start() {
    loadSkus();
    drawCart();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
