/*
 * Harvella Operations: composing an order's lines in the browser.
 *
 * The catalog, its filters and the selected lines are working state that changes with every
 * tap: filtering and the steppers run here, without a round trip, and only the finished lines
 * are posted. Load after app.js (it uses window.hv.commitStepper and the stepper behaviour).
 *
 * ITEM PICKER (components/orders/item_picker)
 *   <div data-hv-picker> inside the order's <form>:
 *     input[data-hv-picker-search]        the search box (never posted)
 *     button[data-category=""]            category chips ("" = All), aria-pressed
 *     ul[data-hv-picker-list] > li[data-item-id]   one row per catalog item with
 *         data-search (lower-cased name, code, subcategory), data-name-ar, data-category,
 *         data-packed, data-ppp, data-unit, data-pack-label, data-pack-unit, data-name,
 *         data-code; an "Add" button [data-hv-picker-add] and a hidden stepper (no name)
 *         with its hint [data-hv-picker-hint]
 *     [data-hv-picker-none]               "No items found"
 *     ul[data-hv-picker-lines]            the selected lines, built from
 *     template[data-hv-picker-line]       (hidden item_id and in_packs, a stepper named qty,
 *                                          [data-line-name], [data-line-sub], [data-line-hint],
 *                                          a remove button [data-hv-picker-remove])
 *     [data-hv-picker-empty]              shown while there are no lines
 *   Anywhere in the form: [data-hv-picker-count] ("3 lines"), [data-hv-picker-total] (sum of
 *   the base quantities), and the submit button, disabled without lines.
 *   Quantities are typed in packs for a packed item and in base units otherwise. In the
 *   catalog a quantity of 0 removes the line; in the selected panel it keeps the line at 0.
 *
 * PACK PREVIEW (the add-item dialog)
 *   <div data-hv-pack-preview-of="#qty-input" data-ppp="40" data-unit="Pcs"
 *        data-suffix=" (stock will increase by this amount)"></div>
 *   shows "= {qty × ppp} {unit}{suffix}" while the quantity is above 0.
 *   button[data-hv-needs-qty="#qty-input"]  disabled until that quantity is above 0.
 */
(function () {
  'use strict';

  var doc = document;

  function formatQty(value) { return window.hv.formatQty(value); }

  function numberOf(text) {
    var t = String(text === undefined || text === null ? '' : text).trim();
    var n = Number(t);
    return t !== '' && isFinite(n) ? n : 0;
  }

  function lineCountText(n) {
    return n + (n === 1 ? ' line' : ' lines');
  }

  function commit(input, value) {
    if (window.hv && window.hv.commitStepper) window.hv.commitStepper(input, formatQty(value));
    else input.value = formatQty(value);
  }

  function cssId(id) {
    return window.CSS && CSS.escape ? CSS.escape(id) : String(id).replace(/["\\]/g, '\\$&');
  }

  function Picker(root) {
    this.root = root;
    this.form = root.closest('form');
    this.list = root.querySelector('[data-hv-picker-list]');
    this.lines = root.querySelector('[data-hv-picker-lines]');
    this.template = root.querySelector('template[data-hv-picker-line]');
    this.search = root.querySelector('[data-hv-picker-search]');
    this.none = root.querySelector('[data-hv-picker-none]');
    this.empty = root.querySelector('[data-hv-picker-empty]');
    this.category = '';
    this.syncing = false;
    this.bind();
    this.refresh();
  }

  Picker.prototype.facts = function (row) {
    var d = row.dataset;
    return {
      id: d.itemId,
      name: d.name || d.code || '',
      code: d.code || '',
      unit: d.unit || '',
      packed: d.packed === 'true',
      ppp: numberOf(d.ppp) || 1,
      packLabel: d.packLabel || '',
      packUnit: d.packUnit || 'Box'
    };
  };

  Picker.prototype.rowOf = function (id) {
    return this.list.querySelector('li[data-item-id="' + cssId(id) + '"]');
  };

  Picker.prototype.lineOf = function (id) {
    return this.lines.querySelector('li[data-item-id="' + cssId(id) + '"]');
  };

  Picker.prototype.baseQty = function (f, qty) {
    return f.packed ? qty * f.ppp : qty;
  };

  // The catalog row: "Add" while the item is not on the order, else its stepper.
  Picker.prototype.showInCatalog = function (row, qty) {
    var f = this.facts(row);
    var add = row.querySelector('[data-hv-picker-add]');
    var entry = row.querySelector('.hv-picker-qty');
    var onOrder = qty !== null;
    add.hidden = onOrder;
    entry.hidden = !onOrder;
    row.classList.toggle('hv-picker-on', onOrder);
    if (!onOrder) return;
    var input = entry.querySelector('input');
    if (numberOf(input.value) !== qty || input.value === '') commit(input, qty);
    var hint = row.querySelector('[data-hv-picker-hint]');
    if (hint) hint.textContent = f.packed && qty > 0 ? '= ' + formatQty(qty * f.ppp) + ' ' + f.unit : '';
  };

  Picker.prototype.describeLine = function (line, f, qty) {
    line.querySelector('[data-line-name]').textContent = f.name;
    line.querySelector('[data-line-sub]').textContent = f.code + ' · ' + (f.packed ? f.packUnit : f.unit);
    line.querySelector('[data-line-hint]').textContent = f.packed && qty > 0
      ? formatQty(qty) + ' ' + f.packUnit + ' = ' + formatQty(qty * f.ppp) + ' ' + f.unit : '';
    line.setAttribute('data-base-qty', String(this.baseQty(f, qty)));
  };

  // Sets the item's quantity (packs or base units); null takes it off the order.
  Picker.prototype.setQty = function (id, qty) {
    var row = this.rowOf(id);
    if (!row) return;
    var f = this.facts(row);
    var line = this.lineOf(id);
    this.syncing = true;
    try {
      if (qty === null) {
        if (line) line.parentNode.removeChild(line);
      } else {
        if (!line) {
          line = this.template.content.firstElementChild.cloneNode(true);
          line.setAttribute('data-item-id', f.id);
          line.querySelector('input[name=item_id]').value = f.id;
          line.querySelector('input[name=in_packs]').value = f.packed ? '1' : '0';
          line.querySelector('.hv-stepper').setAttribute('data-integer', f.packed ? 'true' : 'false');
          var input = line.querySelector('.hv-stepper input');
          input.value = formatQty(qty);
          input.setAttribute('aria-label', 'Quantity of ' + f.name);
          line.querySelector('[data-hv-picker-remove]').setAttribute('aria-label', 'Remove ' + f.name);
          this.lines.appendChild(line);
          if (window.hv && window.hv.enhance) window.hv.enhance(line);
        } else {
          var lineInput = line.querySelector('.hv-stepper input');
          if (numberOf(lineInput.value) !== qty) commit(lineInput, qty);
        }
        this.describeLine(line, f, qty);
      }
      this.showInCatalog(row, qty);
    } finally {
      this.syncing = false;
    }
    this.refresh();
  };

  Picker.prototype.refresh = function () {
    var lines = this.lines.querySelectorAll('li[data-item-id]');
    var total = 0;
    Array.prototype.forEach.call(lines, function (l) { total += numberOf(l.getAttribute('data-base-qty')); });
    var count = lineCountText(lines.length);
    var scope = this.form || this.root;
    Array.prototype.forEach.call(scope.querySelectorAll('[data-hv-picker-count]'), function (el) {
      el.textContent = count;
    });
    Array.prototype.forEach.call(scope.querySelectorAll('[data-hv-picker-total]'), function (el) {
      el.textContent = formatQty(total);
    });
    if (this.empty) this.empty.hidden = lines.length > 0;
    var submit = this.form && this.form.querySelector('button[type=submit]');
    if (submit && submit.dataset.hvIdle === undefined) submit.disabled = lines.length === 0;
  };

  Picker.prototype.applyFilter = function () {
    var typed = this.search ? this.search.value : '';
    var q = typed.trim().toLowerCase();
    var category = this.category;
    var shown = 0;
    Array.prototype.forEach.call(this.list.children, function (row) {
      var d = row.dataset;
      var match = (!category || d.category === category) &&
        (!q || (d.search || '').indexOf(q) >= 0 || (typed && (d.nameAr || '').indexOf(typed) >= 0));
      row.hidden = !match;
      if (match) shown++;
    });
    if (this.none) this.none.hidden = shown > 0;
  };

  Picker.prototype.bind = function () {
    var self = this;
    this.root.addEventListener('click', function (e) {
      var add = e.target.closest('[data-hv-picker-add]');
      if (add) {
        var row = add.closest('li[data-item-id]');
        self.setQty(row.getAttribute('data-item-id'), 1);
        var input = row.querySelector('.hv-picker-qty input');
        if (input) input.focus();
        return;
      }
      var remove = e.target.closest('[data-hv-picker-remove]');
      if (remove) {
        self.setQty(remove.closest('li[data-item-id]').getAttribute('data-item-id'), null);
        return;
      }
      var chip = e.target.closest('[data-category]');
      if (chip && chip.tagName === 'BUTTON') {
        self.category = chip.getAttribute('data-category') || '';
        Array.prototype.forEach.call(self.root.querySelectorAll('button[data-category]'), function (b) {
          b.setAttribute('aria-pressed', b === chip ? 'true' : 'false');
        });
        self.applyFilter();
      }
    });
    // Committed stepper values (app.js sends "change" only for a committed number).
    this.root.addEventListener('change', function (e) {
      if (self.syncing || !e.target.closest('.hv-stepper')) return;
      var holder = e.target.closest('li[data-item-id]');
      if (!holder) return;
      var id = holder.getAttribute('data-item-id');
      var qty = numberOf(e.target.value);
      if (self.list.contains(holder)) self.setQty(id, qty > 0 ? qty : null);
      else self.setQty(id, Math.max(qty, 0));
    });
    if (this.search) {
      this.search.addEventListener('input', function () { self.applyFilter(); });
      // Enter in the search box filters; it never submits the order.
      this.search.addEventListener('keydown', function (e) {
        if (e.key === 'Enter') e.preventDefault();
      });
    }
  };

  // ------------------------------------------------------------------------------------------
  // Pack preview and quantity-gated buttons (add-item dialog)

  function updateQtyWatchers(root) {
    Array.prototype.forEach.call(root.querySelectorAll('[data-hv-pack-preview-of]'), function (el) {
      var input = doc.querySelector(el.getAttribute('data-hv-pack-preview-of'));
      var qty = input ? numberOf(input.value) : 0;
      el.textContent = qty > 0
        ? '= ' + formatQty(qty * (numberOf(el.getAttribute('data-ppp')) || 1)) + ' ' +
          (el.getAttribute('data-unit') || '') + (el.getAttribute('data-suffix') || '')
        : '';
    });
    Array.prototype.forEach.call(root.querySelectorAll('[data-hv-needs-qty]'), function (btn) {
      var input = doc.querySelector(btn.getAttribute('data-hv-needs-qty'));
      btn.disabled = !(input && numberOf(input.value) > 0);
    });
  }

  doc.addEventListener('change', function () { updateQtyWatchers(doc); });
  doc.addEventListener('input', function (e) {
    if (e.target.closest && e.target.closest('.hv-stepper')) updateQtyWatchers(doc);
  });

  // ------------------------------------------------------------------------------------------
  // Start-up and inserted content

  function enhance(root) {
    if (root.nodeType !== 1 && root.nodeType !== 9) return;
    var found = root.nodeType === 1 && root.matches('[data-hv-picker]') ? [root] : [];
    Array.prototype.push.apply(found, root.querySelectorAll('[data-hv-picker]'));
    found.forEach(function (el) {
      if (!el.hvPicker) el.hvPicker = new Picker(el);
    });
    if (root.querySelector && root.querySelector('[data-hv-pack-preview-of], [data-hv-needs-qty]'))
      updateQtyWatchers(root);
  }

  function start() {
    enhance(doc);
    new MutationObserver(function (mutations) {
      mutations.forEach(function (m) {
        Array.prototype.forEach.call(m.addedNodes, function (node) {
          if (node.nodeType === 1) enhance(node);
        });
      });
    }).observe(doc.documentElement, { childList: true, subtree: true });
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})();
