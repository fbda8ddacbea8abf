/*
 * Harvella Operations: picking a transfer's lines from a branch's on-hand stock.
 *
 * window.hvTransferPicker(root, options) draws into `root`:
 *   - the stock list (search, sort, one row per stock row above 0 with "Add"), shown while
 *     the picker is editable;
 *   - the selected lines (remove, unit toggle for packed items, quantity, "{unit} of {max}",
 *     the other unit beneath, "Exceeds available stock");
 *   - hidden inputs item_id / quantity (base units) for every line, inside `root`, so the
 *     enclosing form posts them.
 * options: stock (rows of components/stock/on_hand_stock), lines (item_id, item_code, name_en,
 * name_ar, unit, quantity, available), editable (default true), onChange(lines).
 * The server checks every line again; this is the working state only.
 */
(function () {
  'use strict';

  var doc = document;

  function fmt(v) { return window.hv && window.hv.formatQty ? window.hv.formatQty(v) : String(v); }
  function num(v) {
    var n = Number(String(v === undefined || v === null ? '' : v).trim());
    return isFinite(n) && n > 0 ? n : 0;
  }
  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }

  function Picker(root, o) {
    this.root = root;
    this.stock = (o.stock || []).filter(function (r) { return num(r.available) > 0; });
    this.byId = {};
    var self = this;
    this.stock.forEach(function (r) { self.byId[r.item_id] = r; });
    this.lines = [];
    this.editable = o.editable !== false;
    this.onChange = o.onChange || function () {};
    this.query = '';
    this.sort = 'stock';
    this.build();
    this.setLines(o.lines || []);
  }

  Picker.prototype.lineFrom = function (l) {
    var row = this.byId[l.item_id] || {};
    var line = {
      item_id: l.item_id,
      item_code: l.item_code || row.item_code || '',
      name_en: l.name_en || row.name_en || '',
      name_ar: l.name_ar || row.name_ar || '',
      unit: l.unit || row.unit || '',
      available: l.available !== undefined ? num(l.available) : num(row.available),
      requested_qty: num(l.quantity !== undefined ? l.quantity : l.requested_qty),
      packed: !!(row.is_packed || l.is_packed),
      ppp: num(row.pieces_per_pack || l.pieces_per_pack) || 1,
      pack_label: row.pack_label || l.pack_label || 'Box',
      mode: l.mode || 'base'
    };
    return line;
  };

  Picker.prototype.setLines = function (lines) {
    var self = this;
    this.lines = lines.map(function (l) { return self.lineFrom(l); });
    this.render();
  };

  Picker.prototype.getLines = function () {
    return this.lines.map(function (l) {
      return { item_id: l.item_id, quantity: l.requested_qty, available: l.available,
               item_code: l.item_code, name_en: l.name_en, name_ar: l.name_ar, unit: l.unit,
               is_packed: l.packed, pieces_per_pack: l.ppp, pack_label: l.pack_label, mode: l.mode };
    });
  };

  Picker.prototype.setEditable = function (on) { this.editable = on; this.render(); };

  Picker.prototype.build = function () {
    var self = this;
    this.root.innerHTML = '';
    this.catalog = el('div', 'hv-tp-catalog');
    var bar = el('div', 'hv-tp-bar d-flex flex-wrap gap-2 mb-2');
    this.search = el('input', 'form-control hv-tp-search');
    this.search.type = 'search';
    this.search.placeholder = 'Search branch stock by name, code, or Arabic...';
    this.search.setAttribute('aria-label', 'Search branch stock');
    this.search.addEventListener('input', function () { self.query = self.search.value; self.renderStock(); });
    this.sortSelect = el('select', 'form-select hv-tp-sort');
    this.sortSelect.setAttribute('aria-label', 'Sort');
    [['stock', 'Highest stock'], ['recent', 'Most recent movement'], ['code', 'Item code']].forEach(function (p) {
      var opt = el('option', null, p[1]);
      opt.value = p[0];
      self.sortSelect.appendChild(opt);
    });
    this.sortSelect.addEventListener('change', function () { self.sort = self.sortSelect.value; self.renderStock(); });
    bar.appendChild(this.search);
    bar.appendChild(this.sortSelect);
    this.catalog.appendChild(bar);
    this.stockList = el('ul', 'list-group hv-tp-stock mb-3');
    this.catalog.appendChild(this.stockList);
    this.root.appendChild(this.catalog);

    var panel = el('div', 'hv-tp-selected');
    var head = el('div', 'd-flex align-items-center justify-content-between mb-1');
    head.appendChild(el('strong', null, 'Selected items'));
    this.count = el('span', 'small text-body-secondary', '');
    head.appendChild(this.count);
    panel.appendChild(head);
    this.selected = el('ul', 'list-group hv-tp-lines');
    panel.appendChild(this.selected);
    this.root.appendChild(panel);
    this.inputs = el('div', 'hv-tp-inputs');
    this.inputs.hidden = true;
    this.root.appendChild(this.inputs);
  };

  Picker.prototype.has = function (id) {
    return this.lines.some(function (l) { return l.item_id === id; });
  };

  Picker.prototype.renderStock = function () {
    var self = this;
    this.catalog.hidden = !this.editable;
    this.stockList.innerHTML = '';
    if (!this.stock.length) {
      var none = el('li', 'list-group-item text-body-secondary');
      none.appendChild(el('div', 'fw-semibold', 'No available stock to transfer from this branch.'));
      none.appendChild(el('div', 'small', "Items will appear here only once they've been received into this branch's on-hand inventory."));
      this.stockList.appendChild(none);
      return;
    }
    var q = this.query.trim().toLowerCase();
    var rows = this.stock.filter(function (r) {
      if (!q) return true;
      return [r.item_code, r.name_en, r.name_ar].some(function (t) { return String(t || '').toLowerCase().indexOf(q) >= 0; });
    });
    rows.sort(function (a, b) {
      if (self.sort === 'recent') return String(b.last_movement_at || '').localeCompare(String(a.last_movement_at || ''));
      if (self.sort === 'code') return String(a.item_code || '').localeCompare(String(b.item_code || ''));
      return num(b.available) - num(a.available);
    });
    if (!rows.length) {
      this.stockList.appendChild(el('li', 'list-group-item text-body-secondary', 'No items match your search.'));
      return;
    }
    rows.forEach(function (r) {
      var li = el('li', 'list-group-item d-flex flex-wrap align-items-center justify-content-between gap-2 hv-tp-row');
      li.setAttribute('data-item-id', r.item_id);
      var info = el('div', 'text-break');
      var name = el('div', 'fw-semibold', r.name_en || r.item_code);
      if (r.is_packed) name.appendChild(el('span', 'hv-chip hv-pack-rule ms-1', fmt(r.pieces_per_pack) + ' ' + r.unit + ' / ' + r.pack_label));
      info.appendChild(name);
      if (r.name_ar) { var ar = el('div', 'small', r.name_ar); ar.dir = 'rtl'; ar.lang = 'ar'; info.appendChild(ar); }
      info.appendChild(el('div', 'small text-body-secondary', [r.item_code, r.unit, r.last_movement].filter(Boolean).join(' · ')));
      var on = el('div', 'small', 'On hand ' + fmt(r.available) + ' ' + r.unit);
      if (r.is_packed) on.appendChild(el('span', 'text-body-secondary', ' = ' + fmt(r.available / r.pieces_per_pack) + ' ' + r.pack_label));
      info.appendChild(on);
      li.appendChild(info);
      if (self.has(r.item_id)) {
        li.appendChild(el('span', 'hv-chip hv-chip-sky', 'Added'));
      } else {
        var add = el('button', 'btn btn-sm btn-outline-primary', 'Add');
        add.type = 'button';
        add.setAttribute('data-tp-add', r.item_id);
        add.addEventListener('click', function () {
          self.lines.push(self.lineFrom({ item_id: r.item_id, quantity: 1 }));
          self.render();
        });
        li.appendChild(add);
      }
      self.stockList.appendChild(li);
    });
  };

  Picker.prototype.setQty = function (line, typed) {
    var v = num(typed);
    var base = line.mode === 'pack' ? Math.floor(v) * line.ppp : v;
    var avail = this.byId[line.item_id] ? num(this.byId[line.item_id].available) : 0;
    if (base > avail) base = avail;
    line.requested_qty = base;
    line.available = avail;
  };

  Picker.prototype.renderLines = function () {
    var self = this;
    this.selected.innerHTML = '';
    this.count.textContent = this.lines.length + (this.lines.length === 1 ? ' line' : ' lines');
    if (!this.lines.length) {
      this.selected.appendChild(el('li', 'list-group-item text-body-secondary', 'Add items from branch stock'));
    }
    this.lines.forEach(function (l, i) {
      var li = el('li', 'list-group-item hv-tp-line');
      li.setAttribute('data-line-item', l.item_id);
      var top = el('div', 'd-flex flex-wrap align-items-center justify-content-between gap-2');
      var name = el('div', 'text-break');
      name.appendChild(el('div', 'fw-semibold', l.name_en || l.item_code));
      name.appendChild(el('div', 'small text-body-secondary', l.item_code));
      top.appendChild(name);
      var ctl = el('div', 'd-flex flex-wrap align-items-center gap-2');
      var packMode = l.packed && l.mode === 'pack';
      if (self.editable && l.packed) {
        var toggle = el('div', 'btn-group btn-group-sm');
        [['base', 'By ' + l.unit], ['pack', 'By ' + l.pack_label]].forEach(function (m) {
          var b = el('button', 'btn ' + (l.mode === m[0] ? 'btn-primary' : 'btn-outline-secondary'), m[1]);
          b.type = 'button';
          b.setAttribute('aria-pressed', l.mode === m[0] ? 'true' : 'false');
          b.addEventListener('click', function () { l.mode = m[0]; self.render(); });
          toggle.appendChild(b);
        });
        ctl.appendChild(toggle);
      }
      var shown = packMode ? l.requested_qty / l.ppp : l.requested_qty;
      if (self.editable) {
        var input = el('input', 'form-control form-control-sm hv-tp-qty');
        input.type = 'number';
        input.min = '0';
        input.step = packMode ? '1' : 'any';
        input.inputMode = 'decimal';
        input.value = fmt(shown);
        input.setAttribute('aria-label', 'Quantity of ' + (l.name_en || l.item_code));
        input.style.maxWidth = '7rem';
        input.addEventListener('change', function () { self.setQty(l, input.value); self.render(); });
        ctl.appendChild(input);
      } else {
        ctl.appendChild(el('span', 'fw-semibold hv-tp-qty-text', fmt(shown)));
      }
      var unit = packMode ? l.pack_label : l.unit;
      var max = packMode ? Math.floor(l.available / l.ppp) : l.available;
      ctl.appendChild(el('span', 'small text-body-secondary', unit + ' of ' + fmt(max)));
      if (self.editable) {
        var rm = el('button', 'btn btn-sm btn-outline-danger', '');
        rm.type = 'button';
        rm.setAttribute('aria-label', 'Remove ' + (l.name_en || l.item_code));
        rm.setAttribute('data-tp-remove', l.item_id);
        rm.appendChild(el('i', 'bi bi-x-lg'));
        rm.addEventListener('click', function () { self.lines.splice(i, 1); self.render(); });
        ctl.appendChild(rm);
      }
      top.appendChild(ctl);
      li.appendChild(top);
      if (l.packed) {
        li.appendChild(el('div', 'small text-body-secondary', packMode
          ? '= ' + fmt(l.requested_qty) + ' ' + l.unit
          : '= ' + fmt(l.requested_qty / l.ppp) + ' ' + l.pack_label));
      }
      if (l.requested_qty > l.available) li.appendChild(el('div', 'small text-danger', 'Exceeds available stock'));
      self.selected.appendChild(li);
    });
  };

  Picker.prototype.renderInputs = function () {
    var self = this;
    this.inputs.innerHTML = '';
    this.lines.forEach(function (l) {
      var id = el('input'); id.type = 'hidden'; id.name = 'item_id'; id.value = l.item_id;
      var q = el('input'); q.type = 'hidden'; q.name = 'quantity'; q.value = String(l.requested_qty);
      self.inputs.appendChild(id);
      self.inputs.appendChild(q);
    });
  };

  Picker.prototype.render = function () {
    this.renderStock();
    this.renderLines();
    this.renderInputs();
    this.onChange(this.getLines());
  };

  window.hvTransferPicker = function (root, options) { return new Picker(root, options || {}); };
})();
