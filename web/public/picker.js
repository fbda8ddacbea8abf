/*
 * Harvella Operations: the picker, one component for a screen's live working state.
 *
 * A picker holds CANDIDATES (what may be chosen: catalog items, a branch's on-hand stock,
 * sellable items for a cart, ingredients for a recipe, the cells of a price matrix) and the
 * chosen LINES (a candidate with a quantity in a unit). It filters and sorts the candidates,
 * keeps each line's quantity in base units (typed in pieces or in packs, through the rules of
 * pack_units.js), caps or flags it against a limit, keeps the totals and posts every line as
 * form fields of the enclosing form. Nothing is saved by itself; the server checks every posted
 * line again. Load after pack_units.js and app.js (stepper, window.hv).
 *
 * ============================================================================================
 * MARKUP (inside one root element)
 * ============================================================================================
 *   <div data-hv-picker                     made into a picker at load and when inserted
 *        data-hv-picker-units="item|toggle|base"  item: a packed item is typed in packs, a loose
 *                                           one in base units; toggle: each line switches
 *                                           (starts in base units); base: always base units
 *        data-hv-picker-whole="true|false"  a pack count is whole (typed "2.9" -> 2); default true
 *        data-hv-picker-max="available"     the candidate field holding a line's limit (base units)
 *        data-hv-picker-over="cap|warn"     cap: a line never exceeds its limit (default); warn:
 *                                           it may, and its view says so (`exceeds`)
 *        data-hv-picker-editable="false"    starts read-only (see setEditable)
 *        data-hv-picker-start="1"           blank lines to start with (lines that choose their
 *                                           candidate themselves)
 *        data-hv-picker-search-fields="search item_code name_en name_ar">   what search matches
 *
 *   Candidates, either
 *     script[type="application/json"][data-hv-picker-data]   {"candidates": [...], "lines": [...]}
 *       (or a bare array of candidates; or the same JSON in the root's data-hv-picker-data
 *       attribute, for markup htmx swaps in: it drops script blocks), each candidate an object
 *       with `item_id` (or `id`) and
 *       the item's fields; rows are stamped from template[data-hv-picker-candidate] into
 *       [data-hv-picker-list];
 *     or rows the server rendered: [data-hv-picker-list] > [data-hv-candidate="ID"], whose other
 *       data-* attributes are the candidate's fields (data-pieces-per-pack -> pieces_per_pack;
 *       "true"/"false" read as booleans).
 *   A line's fields come from its candidate; initial lines (JSON "lines" or options.lines) carry
 *   `item_id`, `quantity` (base units) and optionally `mode` and their own item fields.
 *
 *   Tools                       input[data-hv-picker-search] (Enter never submits),
 *                               button[data-hv-picker-filter="field"][data-value] (aria-pressed;
 *                               "" = all), select[data-hv-picker-sort] (option values name a
 *                               field, "-field" for descending)
 *   [data-hv-picker-catalog]    the candidate area, hidden while read-only
 *   [data-hv-picker-none]       shown when no candidate matches
 *   [data-hv-picker-nothing]    shown instead when there are no candidates at all
 *   [data-hv-picker-lines]      the lines, stamped from template[data-hv-picker-line]
 *   [data-hv-picker-empty]      shown while there are no lines
 *   [data-hv-picker-count]      "3 lines"     [data-hv-picker-total]  the sum of base quantities
 *   [data-hv-picker-needs-lines]  (in the form) disabled while there are no lines
 *
 *   Inside a candidate row or a line (filled from its VIEW, below):
 *     [data-hv-text="key"] or "{key} text {key2}"   the text
 *     [data-hv-join="key key2 key3"]                 the non-blank values joined by " · "
 *     [data-hv-show="key"] / "!key"                  hidden unless the value is (not) truthy
 *     [data-hv-attr="attr:key;attr2:{key} text"]     attributes (false/null removes one)
 *     [data-hv-class="class:key;class2:!key"]        classes
 *     [data-hv-value="key"]                          an input's value: the posted fields
 *   Actions: [data-hv-picker-add] (candidate row: adds it with 1 in its unit),
 *     [data-hv-picker-remove], [data-hv-picker-mode="base|pack"], [data-hv-picker-new-line]
 *     (anywhere in the root), select[data-hv-picker-choose] (a line's candidate: its options are
 *     the candidates matching input[data-hv-picker-line-search] of that line and not chosen on
 *     another line, each with the candidate's `option_text`; [data-hv-picker-line-none] shows
 *     when none matches).
 *   Quantities: [data-hv-picker-qty] is an input or holds one (a stepper). In a line the typed
 *     text counts at once (a stepper: once committed); in a candidate row a committed 0 removes
 *     the line.
 *
 *   VIEW keys: every field of the item, and
 *     id, name (name_en, else item_code), packed, pack_label, pack_rule ("40 Pcs / Box"),
 *     chosen (a candidate row: it has a line; a line: it has a candidate), editable, readonly,
 *     can_toggle (an editable packed line of a toggle picker);
 *     a line's (and a chosen candidate row's) quantity: mode_pack, mode_base, whole, whole_text
 *     ("true"/"false": a stepper's data-integer), entry_unit
 *     ("Box"), qty_shown ("2.5"), base, base_value (posted), hint ("= 100 Pcs"), pack_sum
 *     ("3 Box = 120 Pcs"), limit ("Box of 2.5"), field_max, max_text ("100 Pcs"), max_packs
 *     ("2.5 Box"), max_full ("100 Pcs = 2.5 Box"), max_in_unit ("2.5 Box"), exceeds, invalid,
 *     blank, in_packs ("1"/"0"), number (1-based), many (more than one line), qty_label.
 *
 * ============================================================================================
 * JS
 * ============================================================================================
 *   hv.picker(root, options) -> the root's picker (made once; also root.hvPicker)
 *     options override the data attributes: units, whole, maxField, over, editable, start,
 *     candidates, lines, onChange(lines)
 *   picker.lines()            [{item_id, quantity (base), available, mode}]
 *   picker.setLines(lines)    replaces the lines (same shape)
 *   picker.setEditable(on)    read-only hides the candidates and the line controls
 *   picker.add(id, qty), remove(key), totals() -> {lines, base}
 *   The root dispatches "hv-picker-change" (detail: {lines, totals}) after every change.
 *
 * THE SCREENS ON IT
 *   New order: the catalog rendered by the server, one page of it, units "item", a stepper per
 *     row and line; its search and category chips ask the server for the matching rows
 *     (input[data-hv-picker-filter-input="category"] carries the chip's value with the search,
 *     which fires "hv-refilter"; the rows swapped in are read again).
 *   New Transfer and its review: on-hand stock as JSON, units "toggle", capped at `available`.
 *   New Waste Report: lines that choose their stock item, units "toggle" with fractions of a
 *     pack, warned (not capped) against `on_hand`.
 *   A POS cart takes sellable items as candidates (units "item"; no limit, or data-hv-picker-max
 *   with over "warn" to flag what exceeds the stock); a recipe editor takes ingredients as lines that choose their candidate, in
 *   base units (units "base"); a price matrix takes one candidate per cell (units "base", the
 *   "quantity" being the price) and posts `item_id` + the value from its line template. Only
 *   the templates and the data attributes differ; the state, the rules and the posting are
 *   this file's.
 *
 * PACK PREVIEW (the add-item dialog and any single quantity field)
 *   <p data-hv-pack-preview-of="#qty-input" data-ppp="40" data-unit="Pcs"
 *      data-suffix=" (stock will increase by this amount)"></p>
 *     "= {packs × ppp} {unit}{suffix}" while the quantity (whole packs) is above 0.
 *   button[data-hv-needs-qty="#qty-input"]  disabled until that quantity is above 0.
 */
(function () {
  'use strict';

  var doc = document;
  var PU = window.hvPackUnits;
  var fmt = PU.formatQty;

  // ------------------------------------------------------------------------------------------
  // Bindings

  function each(root, sel, fn) {
    if (root.matches && root.matches(sel)) fn(root);
    Array.prototype.forEach.call(root.querySelectorAll(sel), fn);
  }

  function str(v) { return v === null || v === undefined ? '' : String(v); }

  function valueOf(view, binding) {
    if (binding.indexOf('{') < 0) return view[binding];
    return binding.replace(/\{(\w+)\}/g, function (m, k) { return str(view[k]); });
  }

  function truthy(view, binding) {
    var not = binding.charAt(0) === '!';
    var v = view[not ? binding.slice(1) : binding];
    var on = !!v && !(Array.isArray(v) && v.length === 0);
    return not ? !on : on;
  }

  function pairs(binding) {
    return binding.split(';').filter(Boolean).map(function (p) {
      var at = p.indexOf(':');
      return [p.slice(0, at).trim(), p.slice(at + 1).trim()];
    });
  }

  function bind(el, view) {
    each(el, '[data-hv-text]', function (n) {
      var t = str(valueOf(view, n.getAttribute('data-hv-text')));
      if (n.textContent !== t) n.textContent = t;
    });
    each(el, '[data-hv-join]', function (n) {
      var t = n.getAttribute('data-hv-join').split(/\s+/).map(function (k) { return str(view[k]).trim(); })
        .filter(Boolean).join(' \u00B7 ');
      if (n.textContent !== t) n.textContent = t;
    });
    each(el, '[data-hv-show]', function (n) { n.hidden = !truthy(view, n.getAttribute('data-hv-show')); });
    each(el, '[data-hv-attr]', function (n) {
      pairs(n.getAttribute('data-hv-attr')).forEach(function (p) {
        var v = valueOf(view, p[1]);
        if (v === null || v === undefined || v === false) n.removeAttribute(p[0]);
        else if (n.getAttribute(p[0]) !== (v === true ? '' : String(v))) n.setAttribute(p[0], v === true ? '' : String(v));
      });
    });
    each(el, '[data-hv-class]', function (n) {
      pairs(n.getAttribute('data-hv-class')).forEach(function (p) { n.classList.toggle(p[0], truthy(view, p[1])); });
    });
    each(el, '[data-hv-value]', function (n) {
      var v = str(valueOf(view, n.getAttribute('data-hv-value')));
      if (n.value !== v) n.value = v;
    });
  }

  function stamp(template) {
    return template.content.firstElementChild.cloneNode(true);
  }

  // ------------------------------------------------------------------------------------------
  // Candidates

  function readJson(root) {
    var attr = root.getAttribute('data-hv-picker-data');
    if (attr) {
      try { return JSON.parse(attr); } catch (e) { return null; }
    }
    var script = Array.prototype.find.call(root.querySelectorAll('script[data-hv-picker-data]'), function (s) {
      return s.closest('[data-hv-picker]') === root;
    });
    if (!script) return null;
    try { return JSON.parse(script.textContent || 'null'); } catch (e) { return null; }
  }

  function snake(key) { return key.replace(/[A-Z]/g, function (c) { return '_' + c.toLowerCase(); }); }

  function candidateFromRow(row) {
    var c = { item_id: row.getAttribute('data-hv-candidate') };
    Object.keys(row.dataset).forEach(function (k) {
      if (k.indexOf('hv') === 0) return;
      var v = row.dataset[k];
      c[snake(k)] = v === 'true' ? true : v === 'false' ? false : v;
    });
    return c;
  }

  function idOf(c) { return str(c.item_id !== undefined && c.item_id !== null ? c.item_id : c.id); }

  function itemView(item) {
    var view = Object.assign({}, item);
    view.id = idOf(item);
    view.name = item.name_en || item.item_code || '';
    view.packed = PU.isPacked(item);
    view.pack_label = PU.packLabel(item) || '';
    view.pack_rule = PU.packRuleText(item) || '';
    return view;
  }

  // ------------------------------------------------------------------------------------------
  // The picker

  function Picker(root, options) {
    var o = options || {};
    var d = root.dataset;
    var data = readJson(root) || {};
    this.root = root;
    this.form = root.closest('form');
    this.units = o.units || d.hvPickerUnits || 'item';
    this.whole = o.whole !== undefined ? !!o.whole : d.hvPickerWhole !== 'false';
    this.maxField = o.maxField || d.hvPickerMax || null;
    this.over = o.over || d.hvPickerOver || 'cap';
    this.editable = o.editable !== undefined ? !!o.editable : d.hvPickerEditable !== 'false';
    this.onChange = o.onChange || null;
    this.searchFields = (d.hvPickerSearchFields || 'search item_code name_en name_ar').split(/\s+/);
    this.list = this.own('[data-hv-picker-list]');
    this.linesEl = this.own('[data-hv-picker-lines]');
    this.candidateTemplate = this.own('template[data-hv-picker-candidate]');
    this.lineTemplate = this.own('template[data-hv-picker-line]');
    // What a line's drawing depends on beyond the line itself: its place, a chooser.
    this.linesByPlace = !!this.lineTemplate && /\{(number|many)\}|data-hv-[a-z]+="!?(number|many)"/.test(this.lineTemplate.innerHTML);
    this.linesChoose = !!this.lineTemplate && !!this.lineTemplate.content.querySelector('select[data-hv-picker-choose]');
    this.search = this.own('input[data-hv-picker-search]');
    this.sortSelect = this.own('select[data-hv-picker-sort]');
    this.filters = {};
    this.nextKey = 1;
    this.lineList = [];
    this.syncing = false;

    var given = o.candidates || (Array.isArray(data) ? data : data.candidates);
    var self = this;
    this.rows = {};
    if (given) {
      this.candidates = given.slice();
      if (this.list && this.candidateTemplate) {
        this.candidates.forEach(function (c) {
          var row = stamp(self.candidateTemplate);
          row.setAttribute('data-hv-candidate', idOf(c));
          self.rows[idOf(c)] = row;
        });
      }
    } else {
      var rows = this.list ? Array.prototype.slice.call(this.list.querySelectorAll('[data-hv-candidate]')) : [];
      this.candidates = rows.map(candidateFromRow);
      rows.forEach(function (row) { self.rows[row.getAttribute('data-hv-candidate')] = row; });
    }
    this.byId = {};
    this.candidates.forEach(function (c) { self.byId[idOf(c)] = c; });

    this.bindEvents();
    var initial = o.lines || data.lines || [];
    var start = Number(o.start !== undefined ? o.start : d.hvPickerStart) || 0;
    this.lineList = initial.map(function (l) { return self.lineFrom(l); });
    for (var i = this.lineList.length; i < start; i++) this.lineList.push(this.blankLine());
    this.render(true);
    if (this.list && this.candidateTemplate) {
      Object.keys(this.rows).forEach(function (id) { self.list.appendChild(self.rows[id]); });
      this.applyFilter();
    }
  }

  // Reads the server-rendered candidate rows again (a catalog the server
  // searches answers with new rows); candidates already known stay known.
  Picker.prototype.refreshRows = function () {
    var self = this;
    this.list = this.own('[data-hv-picker-list]');
    var rows = this.list ? Array.prototype.slice.call(this.list.querySelectorAll('[data-hv-candidate]')) : [];
    this.rows = {};
    rows.forEach(function (row) {
      var c = candidateFromRow(row);
      var id = idOf(c);
      self.rows[id] = row;
      if (!self.byId[id]) {
        self.byId[id] = c;
        self.candidates.push(c);
      }
    });
    this.render(false);
    this.applyFilter();
  };

  // The first element matching `sel` that belongs to this picker (not to one nested in it).
  Picker.prototype.own = function (sel) {
    var root = this.root;
    return Array.prototype.find.call(root.querySelectorAll(sel), function (el) {
      return el.closest('[data-hv-picker]') === root;
    }) || null;
  };

  Picker.prototype.ownAll = function (scope, sel) {
    var root = this.root;
    return Array.prototype.filter.call(scope.querySelectorAll(sel), function (el) {
      var owner = el.closest('[data-hv-picker]');
      return owner === root || !owner || !root.contains(owner);
    });
  };

  Picker.prototype.initialMode = function (item, asked) {
    if (this.units === 'base') return 'base';
    if (this.units === 'toggle') return asked === 'pack' && PU.isPacked(item) ? 'pack' : 'base';
    return PU.isPacked(item) ? 'pack' : 'base';
  };

  Picker.prototype.maxOf = function (item) {
    if (!this.maxField || !item) return null;
    return PU.numberOr0(item[this.maxField]);
  };

  Picker.prototype.lineFrom = function (l) {
    var id = idOf(l);
    var candidate = this.byId[id];
    var item = Object.assign({}, l, candidate || {});
    var line = { key: this.nextKey++, id: id, item: item, mode: this.initialMode(item, l.mode), blank: false };
    line.base = Math.max(0, PU.numberOr0(l.quantity !== undefined ? l.quantity : l.requested_qty));
    return line;
  };

  Picker.prototype.blankLine = function () {
    return { key: this.nextKey++, id: '', item: null, mode: 'base', base: 0, blank: true };
  };

  Picker.prototype.lineOfKey = function (key) {
    key = Number(key);
    return this.lineList.find(function (l) { return l.key === key; }) || null;
  };

  Picker.prototype.lineOfId = function (id) {
    return this.lineList.find(function (l) { return l.id === id; }) || null;
  };

  // A quantity typed in the line's unit becomes its base quantity (truncated, capped).
  Picker.prototype.entry = function (line, typed) {
    return PU.packEntry(line.item, typed, {
      mode: line.mode, whole: this.whole, max: this.over === 'cap' ? this.maxOf(line.item) : null
    });
  };

  Picker.prototype.enter = function (line, typed) {
    line.blank = String(typed).trim() === '' && this.over === 'warn';
    line.base = this.entry(line, typed).base;
  };

  // ---- the public operations -----------------------------------------------------------------

  Picker.prototype.add = function (id, qty) {
    var candidate = this.byId[id];
    if (!candidate || this.lineOfId(id)) return null;
    var line = { key: this.nextKey++, id: id, item: candidate, mode: this.initialMode(candidate), blank: false };
    this.enter(line, qty === undefined ? '1' : qty);
    this.lineList.push(line);
    this.render(true, [id]);
    return line;
  };

  Picker.prototype.remove = function (key) {
    var line = this.lineOfKey(key);
    if (!line) return;
    this.lineList.splice(this.lineList.indexOf(line), 1);
    this.render(true, [line.id]);
  };

  Picker.prototype.choose = function (key, id) {
    var line = this.lineOfKey(key);
    if (!line) return;
    var before = line.id;
    line.id = id;
    line.item = this.byId[id] || null;
    line.mode = line.item ? this.initialMode(line.item) : 'base';
    line.base = 0;
    line.blank = true;  // a new item starts without a quantity
    line.rewrite = true;
    line.dirty = true;
    this.render(true, [before, id]);
  };

  Picker.prototype.setMode = function (key, mode) {
    var line = this.lineOfKey(key);
    if (!line || !line.item || line.mode === mode) return;
    line.mode = mode === 'pack' && PU.isPacked(line.item) ? 'pack' : 'base';
    line.rewrite = true;
    line.dirty = true;
    this.render(true, [line.id]);
  };

  Picker.prototype.setLines = function (lines) {
    var self = this;
    var ids = this.lineList.map(function (l) { return l.id; });
    this.lineList = (lines || []).map(function (l) { return self.lineFrom(l); });
    this.render(true, ids.concat(this.lineList.map(function (l) { return l.id; })));
  };

  Picker.prototype.lines = function () {
    var self = this;
    return this.lineList.filter(function (l) { return l.id; }).map(function (l) {
      return { item_id: l.id, quantity: l.base, available: self.maxOf(l.item), mode: l.mode };
    });
  };

  Picker.prototype.totals = function () {
    var chosen = this.lineList.filter(function (l) { return l.id; });
    return { lines: chosen.length, base: chosen.reduce(function (s, l) { return s + l.base; }, 0) };
  };

  Picker.prototype.setEditable = function (on) {
    this.editable = !!on;
    this.lineList.forEach(function (l) { l.dirty = true; });
    this.render(true, Object.keys(this.rows));
  };

  // ---- views -----------------------------------------------------------------------------------

  Picker.prototype.qtyView = function (line, view) {
    var item = line.item;
    var pack = line.mode === 'pack';
    var max = this.maxOf(item);
    var e = PU.entryTexts(item, line.base, line.mode, max);
    var qty = pack ? PU.baseToPacks(item, line.base) : line.base;
    var unit = PU.entryUnit(item, line.mode);
    view.mode_pack = pack;
    view.mode_base = !pack;
    view.whole = pack && this.whole;
    view.whole_text = view.whole ? 'true' : 'false';
    view.entry_unit = unit;
    view.qty = qty;
    view.qty_shown = line.blank ? '' : fmt(qty);
    view.base = line.base;
    view.base_value = line.blank ? '' : String(Math.round(line.base * 1e6) / 1e6);
    view.in_packs = pack ? '1' : '0';
    view.hint = line.blank || line.base === 0 ? '' : e.hint;
    view.pack_sum = pack && line.base > 0
      ? fmt(qty) + ' ' + unit + ' = ' + PU.formatBaseQty(item, line.base) : '';
    view.limit = e.limit;
    view.field_max = e.fieldMax;
    if (max !== null) {
      view.max_text = PU.formatBaseQty(item, max);
      view.max_packs = PU.formatPackHint(item, max) || '';
      view.max_full = view.max_text + (view.max_packs ? ' = ' + view.max_packs : '');
      view.max_in_unit = fmt(pack ? PU.baseToPacks(item, max) : max) + (unit ? ' ' + unit : '');
    }
    view.exceeds = !line.blank && max !== null && line.base > max + 1e-9;
    view.invalid = !line.blank && (line.base <= 0 || view.exceeds);
    view.qty_label = 'Quantity of ' + view.name;
    return view;
  };

  Picker.prototype.lineView = function (line, index, count) {
    var view = line.item ? this.qtyView(line, itemView(line.item)) : { id: '', name: '' };
    view.key = line.key;
    view.chosen = !!line.item;
    view.editable = this.editable;
    view.readonly = !this.editable;
    view.can_toggle = this.editable && this.units === 'toggle' && !!view.packed;
    view.number = index + 1;
    view.many = count > 1;
    return view;
  };

  Picker.prototype.rowView = function (candidate) {
    var view = itemView(candidate);
    var line = this.lineOfId(view.id);
    var max = this.maxOf(candidate);
    if (max !== null) {
      view.max_text = PU.formatBaseQty(candidate, max);
      view.max_packs = PU.formatPackHint(candidate, max) || '';
      view.max_full = view.max_text + (view.max_packs ? ' = ' + view.max_packs : '');
    }
    if (line) this.qtyView(line, view);
    view.chosen = !!line;
    view.editable = this.editable;
    return view;
  };

  // ---- rendering -------------------------------------------------------------------------------

  function qtyField(el) {
    if (!el) return null;
    return el.matches('input') ? el : el.querySelector('input');
  }

  // Writes the model's quantity into a field unless it already says the same number.
  Picker.prototype.showQty = function (field, line, view, force) {
    if (!field) return;
    var text = view.qty_shown;
    var typed = field.value;
    var same = line.blank ? typed.trim() === '' : PU.readEntry(typed, view.whole) === PU.readEntry(text, false);
    if (same && !force) return;
    if (field.closest('.hv-stepper') && window.hv && window.hv.commitStepper) window.hv.commitStepper(field, text);
    else field.value = text;
  };

  Picker.prototype.renderRow = function (id) {
    var row = this.rows[id];
    var candidate = this.byId[id];
    if (!row || !candidate) return;
    var view = this.rowView(candidate);
    bind(row, view);
    var line = this.lineOfId(id);
    if (line) this.showQty(qtyField(row.querySelector('[data-hv-picker-qty]')), line, view, false);
  };

  Picker.prototype.renderLines = function () {
    if (!this.linesEl || !this.lineTemplate) return;
    var self = this;
    var present = {};
    Array.prototype.forEach.call(this.linesEl.querySelectorAll('[data-hv-line]'), function (el) {
      present[el.getAttribute('data-hv-line')] = el;
    });
    var count = this.lineList.length;
    this.lineList.forEach(function (line, i) {
      var el = present[line.key];
      var fresh = !el;
      if (fresh) {
        el = stamp(self.lineTemplate);
        el.setAttribute('data-hv-line', String(line.key));
      }
      delete present[line.key];
      // Only what changed is drawn again (an order of 130 lines adds one at a time).
      var moved = self.linesByPlace && (el.hvPlace !== i || el.hvCount !== count);
      if (fresh || moved || line.dirty) {
        var view = self.lineView(line, i, count);
        bind(el, view);
        if (line.item) self.showQty(qtyField(el.querySelector('[data-hv-picker-qty]')), line, view, fresh || line.rewrite);
        el.hvPlace = i;
        el.hvCount = count;
        line.rewrite = false;
        line.dirty = false;
      }
      if (self.linesChoose) self.renderChooser(el, line);
      if (self.linesEl.children[i] !== el) self.linesEl.insertBefore(el, self.linesEl.children[i] || null);
      if (fresh && window.hv && window.hv.enhance) window.hv.enhance(el);
    });
    Object.keys(present).forEach(function (k) { present[k].remove(); });
  };

  Picker.prototype.renderLine = function (line) {
    var el = this.linesEl && this.linesEl.querySelector('[data-hv-line="' + line.key + '"]');
    if (!el) return;
    var view = this.lineView(line, this.lineList.indexOf(line), this.lineList.length);
    bind(el, view);
    if (line.rewrite) this.showQty(qtyField(el.querySelector('[data-hv-picker-qty]')), line, view, true);
    line.rewrite = false;
    line.dirty = false;
  };

  // A line that chooses its own candidate: the matching candidates not chosen elsewhere.
  Picker.prototype.renderChooser = function (el, line) {
    var select = el.querySelector('select[data-hv-picker-choose]');
    if (!select) return;
    var search = el.querySelector('input[data-hv-picker-line-search]');
    var q = search ? search.value.trim().toLowerCase() : '';
    var taken = {};
    this.lineList.forEach(function (l) { if (l !== line && l.id) taken[l.id] = true; });
    var self = this;
    while (select.options.length > 1) select.remove(1);
    var shown = 0;
    this.candidates.forEach(function (c) {
      var id = idOf(c);
      if (taken[id] && id !== line.id) return;
      if (q && id !== line.id && self.haystack(c).indexOf(q) < 0) return;
      var option = doc.createElement('option');
      option.value = id;
      option.textContent = c.option_text || c.name_en || c.item_code || id;
      if (id === line.id) option.selected = true;
      select.appendChild(option);
      shown++;
    });
    if (!line.id) select.value = '';
    var none = el.querySelector('[data-hv-picker-line-none]');
    if (none) none.hidden = shown > 0;
  };

  Picker.prototype.haystack = function (c) {
    if (c._haystack === undefined) {
      c._haystack = this.searchFields.map(function (f) { return str(c[f]); }).join('\n').toLowerCase();
    }
    return c._haystack;
  };

  Picker.prototype.applyFilter = function () {
    if (!this.list) return;
    var self = this;
    var q = this.search ? this.search.value.trim().toLowerCase() : '';
    var shown = 0;
    var order = this.candidates;
    var sort = this.sortSelect ? this.sortSelect.value : '';
    if (sort) {
      var desc = sort.charAt(0) === '-';
      var key = desc ? sort.slice(1) : sort;
      order = this.candidates.slice().sort(function (a, b) {
        var x = a[key];
        var y = b[key];
        var nx = PU.toNumber(x);
        var ny = PU.toNumber(y);
        var c = nx !== null && ny !== null ? nx - ny : str(x).localeCompare(str(y));
        return desc ? -c : c;
      });
    }
    order.forEach(function (c, i) {
      var row = self.rows[idOf(c)];
      if (!row) return;
      var match = (!q || self.haystack(c).indexOf(q) >= 0) && Object.keys(self.filters).every(function (f) {
        return !self.filters[f] || str(c[f]) === self.filters[f];
      });
      row.hidden = !match;
      if (match) shown++;
      if (sort && self.list.children[i] !== row) self.list.insertBefore(row, self.list.children[i] || null);
    });
    var nothing = this.own('[data-hv-picker-nothing]');
    var noCandidates = this.candidates.length === 0;
    if (nothing) nothing.hidden = !noCandidates;
    var none = this.own('[data-hv-picker-none]');
    if (none) none.hidden = shown > 0 || (noCandidates && !!nothing);
  };

  Picker.prototype.renderTotals = function () {
    var t = this.totals();
    var count = t.lines + (t.lines === 1 ? ' line' : ' lines');
    var scope = this.form || this.root;
    this.ownAll(scope, '[data-hv-picker-count]').forEach(function (el) { el.textContent = count; });
    this.ownAll(scope, '[data-hv-picker-total]').forEach(function (el) { el.textContent = fmt(t.base); });
    var empty = this.own('[data-hv-picker-empty]');
    if (empty) empty.hidden = this.lineList.length > 0;
    var catalog = this.own('[data-hv-picker-catalog]');
    if (catalog) catalog.hidden = !this.editable;
    this.ownAll(scope, '[data-hv-picker-needs-lines]').forEach(function (b) {
      if (b.dataset.hvIdle === undefined) b.disabled = t.lines === 0;
    });
  };

  // `all`: the lines changed in number or order; `ids`: the candidate rows to draw again.
  Picker.prototype.render = function (all, ids) {
    var self = this;
    this.syncing = true;
    try {
      if (all) this.renderLines();
      (ids || Object.keys(this.rows)).forEach(function (id) { if (id) self.renderRow(id); });
      this.renderTotals();
    } finally {
      this.syncing = false;
    }
    this.changed();
  };

  Picker.prototype.changed = function () {
    var detail = { lines: this.lines(), totals: this.totals() };
    if (this.onChange) this.onChange(detail.lines);
    this.root.dispatchEvent(new CustomEvent('hv-picker-change', { bubbles: true, detail: detail }));
  };

  // ---- events ----------------------------------------------------------------------------------

  Picker.prototype.owns = function (el) {
    return el && el.closest('[data-hv-picker]') === this.root;
  };

  Picker.prototype.bindEvents = function () {
    var self = this;
    var root = this.root;

    root.addEventListener('click', function (e) {
      var t = e.target instanceof Element ? e.target : null;
      if (!t || !self.owns(t)) return;
      var add = t.closest('[data-hv-picker-add]');
      if (add) {
        var row = add.closest('[data-hv-candidate]');
        var id = row.getAttribute('data-hv-candidate');
        self.add(id);
        var field = qtyField(row.querySelector('[data-hv-picker-qty]'));
        if (field && field.offsetParent !== null) field.focus();
        return;
      }
      var remove = t.closest('[data-hv-picker-remove]');
      if (remove) {
        var lineEl = remove.closest('[data-hv-line]');
        if (lineEl) self.remove(lineEl.getAttribute('data-hv-line'));
        return;
      }
      var mode = t.closest('[data-hv-picker-mode]');
      if (mode) {
        var modeLine = mode.closest('[data-hv-line]');
        if (modeLine) self.setMode(modeLine.getAttribute('data-hv-line'), mode.getAttribute('data-hv-picker-mode'));
        return;
      }
      if (t.closest('[data-hv-picker-new-line]')) {
        self.lineList.push(self.blankLine());
        self.render(true, []);
        return;
      }
      var chip = t.closest('button[data-hv-picker-filter]');
      if (chip) {
        var f = chip.getAttribute('data-hv-picker-filter');
        self.filters[f] = chip.getAttribute('data-value') || '';
        Array.prototype.forEach.call(root.querySelectorAll('button[data-hv-picker-filter="' + f + '"]'), function (b) {
          b.setAttribute('aria-pressed', b === chip ? 'true' : 'false');
        });
        self.applyFilter();
        // A catalog the server searches: the chip's value goes with the search.
        var input = self.own('input[data-hv-picker-filter-input="' + f + '"]');
        if (input) {
          input.value = self.filters[f];
          if (self.search) self.search.dispatchEvent(new Event('hv-refilter'));
        }
      }
    });


    function onQty(e, committed) {
      var t = e.target instanceof Element ? e.target : null;
      if (self.syncing || !t || !self.owns(t) || !t.closest('[data-hv-picker-qty]')) return;
      var stepper = !!t.closest('.hv-stepper');
      if (!committed && stepper) return;  // a stepper's text counts once committed
      var lineEl = t.closest('[data-hv-line]');
      var row = lineEl ? null : t.closest('[data-hv-candidate]');
      var line = lineEl ? self.lineOfKey(lineEl.getAttribute('data-hv-line'))
        : row ? self.lineOfId(row.getAttribute('data-hv-candidate')) : null;
      if (!line || !line.item) return;
      if (row && committed && PU.readEntry(t.value, false) !== null && PU.readEntry(t.value, false) <= 0) {
        self.remove(line.key);
        return;
      }
      self.enter(line, t.value);
      // A committed quantity reads back as the model has it (cut, capped); typing is left alone.
      if (committed) line.rewrite = true;
      self.syncing = true;
      try {
        self.renderLine(line);
        self.renderRow(line.id);
        self.renderTotals();
      } finally {
        self.syncing = false;
      }
      self.changed();
    }
    root.addEventListener('input', function (e) {
      var t = e.target instanceof Element ? e.target : null;
      if (!t || !self.owns(t)) return;
      if (t.matches('input[data-hv-picker-search]')) { self.applyFilter(); return; }
      if (t.matches('input[data-hv-picker-line-search]')) {
        var el = t.closest('[data-hv-line]');
        var line = el && self.lineOfKey(el.getAttribute('data-hv-line'));
        if (line) self.renderChooser(el, line);
        return;
      }
      onQty(e, false);
    });
    root.addEventListener('change', function (e) {
      var t = e.target instanceof Element ? e.target : null;
      if (!t || !self.owns(t)) return;
      if (t.matches('select[data-hv-picker-sort]')) { self.applyFilter(); return; }
      if (t.matches('select[data-hv-picker-choose]')) {
        var el = t.closest('[data-hv-line]');
        if (el) self.choose(el.getAttribute('data-hv-line'), t.value);
        return;
      }
      onQty(e, true);
    });
    root.addEventListener('keydown', function (e) {
      var t = e.target instanceof Element ? e.target : null;
      if (!t || e.key !== 'Enter' || !self.owns(t)) return;
      // Enter filters or commits; it never submits the form.
      if (t.matches('input[data-hv-picker-search], input[data-hv-picker-line-search]')) e.preventDefault();
      else if (t.closest('[data-hv-picker-qty]') && !t.closest('.hv-stepper')) {
        e.preventDefault();
        t.dispatchEvent(new Event('change', { bubbles: true }));
      }
    });
  };

  // ------------------------------------------------------------------------------------------
  // Pack preview and quantity-gated buttons

  function numberIn(sel) {
    var input = sel ? doc.querySelector(sel) : null;
    if (!input) return 0;
    var stepper = input.closest('.hv-stepper');
    var whole = !!stepper && stepper.getAttribute('data-integer') === 'true';
    return PU.readEntry(input.value, whole) || 0;
  }

  function updateQtyWatchers(root) {
    each(root, '[data-hv-pack-preview-of]', function (el) {
      var qty = numberIn(el.getAttribute('data-hv-pack-preview-of'));
      var ppp = PU.numberOr0(el.getAttribute('data-ppp')) || 1;
      el.textContent = qty > 0
        ? '= ' + fmt(qty * ppp) + ' ' + (el.getAttribute('data-unit') || '') + (el.getAttribute('data-suffix') || '') : '';
    });
    each(root, '[data-hv-needs-qty]', function (btn) {
      btn.disabled = !(numberIn(btn.getAttribute('data-hv-needs-qty')) > 0);
    });
  }

  doc.addEventListener('change', function () { updateQtyWatchers(doc); });
  doc.addEventListener('input', function (e) {
    if (e.target.closest && e.target.closest('.hv-stepper')) updateQtyWatchers(doc);
  });

  // ------------------------------------------------------------------------------------------
  // Start-up and inserted content

  function picker(root, options) {
    if (!root.hvPicker) root.hvPicker = new Picker(root, options);
    return root.hvPicker;
  }

  function enhance(root) {
    if (root.nodeType !== 1 && root.nodeType !== 9) return;
    var found = root.nodeType === 1 && root.matches('[data-hv-picker]') ? [root] : [];
    Array.prototype.push.apply(found, root.querySelectorAll('[data-hv-picker]'));
    found.forEach(function (el) { picker(el); });
    if (root.querySelector && root.querySelector('[data-hv-pack-preview-of], [data-hv-needs-qty]')) updateQtyWatchers(root);
  }

  window.hv = window.hv || {};
  window.hv.picker = picker;

  function start() {
    enhance(doc);
    new MutationObserver(function (mutations) {
      mutations.forEach(function (m) {
        Array.prototype.forEach.call(m.addedNodes, function (node) {
          if (node.nodeType !== 1) return;
          enhance(node);
          // Rows the server sent for a search, swapped into a picker: read again.
          var owner = node.parentElement && node.parentElement.closest('[data-hv-picker]');
          if (owner && owner.hvPicker && (node.matches('[data-hv-picker-list]') || node.querySelector('[data-hv-picker-list]'))) {
            owner.hvPicker.refreshRows();
          }
        });
      });
    }).observe(doc.documentElement, { childList: true, subtree: true });
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})();
