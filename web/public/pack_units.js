/*
 * Harvella Operations: pack units in the browser, the same rules as the server's lib/pack_units.
 *
 * Stock is always counted in an item's base unit (`unit`, e.g. Pcs); packs (`pack_unit`, e.g.
 * Box) are only an entry and display layer. Every function takes an item (an `items` row, a
 * line snapshot, or a picker row carrying the same fields) and reads only `is_packed`,
 * `pack_unit`, `pack_unit_ar`, `pieces_per_pack` and `unit`. Both implementations are checked
 * against one table of cases, tests/fixtures/pack_unit_vectors.json.
 *
 * Loads as a classic script (window.hvPackUnits, before app.js) and as a CommonJS module
 * (require / import from node). No DOM access.
 *
 * MIRRORED FROM THE SERVER
 *   toNumber(v)            a finite number, or null (numbers; texts holding one decimal number)
 *   numberOr0(v)
 *   isPacked(item)         is_packed true, pieces_per_pack > 0 and a pack name
 *   piecesPerPack(item)    1 for a loose item
 *   packsToBase(item, packs), baseToPacks(item, base)
 *   formatQty(v)           "2", "1.5", "2.46"; never "-0"
 *   packLabel(item, lang)  the pack name, or null for a loose item
 *   formatBaseQty, formatPackHint, formatQtyWithPack, packRuleText, packEquation,
 *   receiptPackHint, validatePackQty, validatePackedBaseQty
 *
 * ENTRY RULES (what a typed quantity becomes; the server refuses what these never send)
 *   wholePackText(text)    the text a whole-pack field keeps while typing: everything from the
 *                          first decimal separator ("." "," "٫") on is a fraction and is dropped,
 *                          never joined to the whole part ("2.9" -> "2", not "29"); other
 *                          non-digits are dropped; a leading minus stays (the field's min
 *                          applies on commit).
 *   readEntry(text, whole) the number a committed text gives (null for no number); whole: the
 *                          pack count truncated toward zero ("2.9" -> 2).
 *   packEntry(item, typed, {mode, whole, max})
 *                          a quantity typed in `mode` ("pack" | "base") as base units, capped
 *                          at `max` base units: {base, capped, shown (the field's text in that
 *                          unit), limit ("Box of 2.5": the cap in that unit), hint ("= 100 Pcs"),
 *                          fieldMax (the cap in that unit, for the field's max)}; hint is
 *                          "" for 0.
 *   entryTexts(item, base, mode, max)  the same texts for a quantity already in base units.
 *   entryUnit(item, mode)  the unit a quantity is typed in: "Box" or "Pcs".
 *   otherUnitHint(item, base, mode)  "= 80 Pcs" when typed in packs, "= 2 Box" in base units,
 *                          "" for a loose item.
 */
(function (root, factory) {
  var api = factory();
  if (typeof module === 'object' && module.exports) module.exports = api;
  if (root) root.hvPackUnits = api;
})(typeof window !== 'undefined' ? window : null, function () {
  'use strict';

  // A quantity this close to a whole number (of units or of packs) is that whole number.
  var WHOLE_TOLERANCE = 1e-9;
  var DECIMAL_SEPARATORS = /[.,\u066B]/;

  function isBlankChar(c) {
    return c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f' || c === '\v';
  }

  function trim(s) {
    var a = 0;
    var b = s.length;
    while (a < b && isBlankChar(s.charAt(a))) a++;
    while (b > a && isBlankChar(s.charAt(b - 1))) b--;
    return s.slice(a, b);
  }

  function field(obj, key) {
    return obj && typeof obj === 'object' && !Array.isArray(obj) && obj[key] !== undefined ? obj[key] : null;
  }

  function textField(obj, key) {
    var v = field(obj, key);
    return typeof v === 'string' ? v : '';
  }

  function trimmedField(obj, key) { return trim(textField(obj, key)); }

  // ---- numbers read from records ------------------------------------------------------------

  var NUMBER_TEXT = /^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;

  function toNumber(value) {
    if (typeof value === 'number') return isFinite(value) ? value : null;
    if (typeof value !== 'string') return null;
    var s = trim(value);
    if (s.length > 1 && s.charAt(0) === '+' && s.charAt(1) !== '-' && s.charAt(1) !== '+') s = s.slice(1);
    if (!NUMBER_TEXT.test(s)) return null;
    var n = Number(s);
    if (!isFinite(n)) return null;
    // A non-zero mantissa that underflows to 0 is out of range, as on the server.
    if (n === 0 && /[1-9]/.test(s.split(/[eE]/)[0])) return null;
    return n;
  }

  function numberOr0(value) {
    var n = toNumber(value);
    return n === null ? 0 : n;
  }

  function isBlank(value) {
    if (value === null || value === undefined) return true;
    return typeof value === 'string' && trim(value) === '';
  }

  // ---- pack model ---------------------------------------------------------------------------

  function isPacked(item) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) return false;
    if (field(item, 'is_packed') !== true) return false;
    if (numberOr0(field(item, 'pieces_per_pack')) <= 0) return false;
    return trimmedField(item, 'pack_unit') !== '' || trimmedField(item, 'pack_unit_ar') !== '';
  }

  function piecesPerPack(item) {
    if (!isPacked(item)) return 1;
    return numberOr0(field(item, 'pieces_per_pack')) || 1;
  }

  function packsToBase(item, packs) { return numberOr0(packs) * piecesPerPack(item); }

  function baseToPacks(item, base) { return numberOr0(base) / piecesPerPack(item); }

  // ---- texts --------------------------------------------------------------------------------

  function formatWhole(whole) {
    if (whole === 0) return '0';
    return Math.abs(whole) < 1e21 ? String(whole) : BigInt(whole).toString();
  }

  // |value| rounded half away from zero to 2 decimals, trailing zeros dropped, from the shortest
  // decimal that reads back as the value (so 2.455 rounds up as a person expects).
  function roundMagnitudeTo2(magnitude) {
    if (magnitude < 0.001) return '0';
    var text = String(magnitude);
    var dot = text.indexOf('.');
    var intPart = dot < 0 ? text : text.slice(0, dot);
    var frac = dot < 0 ? '' : text.slice(dot + 1);
    while (frac.length < 3) frac += '0';
    var digits = (intPart + frac.slice(0, 2)).split('');
    if (frac.charAt(2) >= '5') {
      var i = digits.length;
      while (i > 0) {
        i--;
        if (digits[i] === '9') {
          digits[i] = '0';
          if (i === 0) digits.unshift('1');
        } else {
          digits[i] = String(Number(digits[i]) + 1);
          break;
        }
      }
    }
    var whole = digits.slice(0, digits.length - 2).join('');
    var cents = digits.slice(digits.length - 2).join('').replace(/0+$/, '');
    return cents === '' ? whole : whole + '.' + cents;
  }

  function formatQty(value) {
    var n = typeof value === 'number' ? value : toNumber(value);
    if (n === null || !isFinite(n)) return '0';
    var whole = Math.round(n);
    if (Math.abs(n - whole) <= WHOLE_TOLERANCE) return formatWhole(whole === 0 ? 0 : whole);
    var magnitude = roundMagnitudeTo2(Math.abs(n));
    if (magnitude === '0' || n > 0) return magnitude;
    return '-' + magnitude;
  }

  function packLabel(item, lang) {
    if (!isPacked(item)) return null;
    var en = trimmedField(item, 'pack_unit');
    var ar = trimmedField(item, 'pack_unit_ar');
    if (lang === 'ar') return ar || en || '\u0643\u0631\u062A\u0648\u0646\u0629';
    return en || ar || 'Box';
  }

  function formatBaseQty(item, base) {
    var text = formatQty(base);
    var unit = trimmedField(item, 'unit');
    return unit ? text + ' ' + unit : text;
  }

  function formatPackHint(item, base, lang) {
    var label = packLabel(item, lang);
    if (label === null) return null;
    var packs = formatQty(baseToPacks(item, base));
    return packs === '0' ? null : packs + ' ' + label;
  }

  function formatQtyWithPack(item, base, lang) {
    var text = formatBaseQty(item, base);
    var hint = formatPackHint(item, base, lang);
    return hint === null ? text : text + ' (= ' + hint + ')';
  }

  function packRuleText(item, lang) {
    var label = packLabel(item, lang);
    if (label === null) return null;
    var unit = trimmedField(item, 'unit');
    var pieces = formatQty(piecesPerPack(item));
    return (unit ? pieces + ' ' + unit : pieces) + ' / ' + label;
  }

  function packEquation(item, lang) {
    var label = packLabel(item, lang);
    if (label === null) return null;
    var unit = trimmedField(item, 'unit');
    var text = '1 ' + label + ' = ' + formatQty(piecesPerPack(item));
    return unit ? text + ' ' + unit : text;
  }

  function receiptPackHint(item, base, lang) {
    var label = packLabel(item, lang);
    if (label === null) return null;
    var n = numberOr0(base);
    if (n === 0) return packEquation(item, lang);
    return '= ' + formatQty(baseToPacks(item, n)) + ' ' + label;
  }

  // ---- checks -------------------------------------------------------------------------------

  function isAsciiLetter(c) { return /[A-Za-z]/.test(c); }

  // The lower-cased English plural of a pack name; "packs" for a name not in Latin letters.
  function packPlural(label) {
    if (!label || !isAsciiLetter(label.charAt(label.length - 1))) return 'packs';
    var word = label.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
    if (/(s|x|z|ch|sh)$/.test(word)) return word + 'es';
    if (word.length >= 2 && word.charAt(word.length - 1) === 'y' && 'aeiou'.indexOf(word.charAt(word.length - 2)) < 0)
      return word.slice(0, -1) + 'ies';
    return word + 's';
  }

  function check(message) { return { ok: message === '', message: message }; }

  function validatePackQty(value) {
    if (isBlank(value)) return check('Quantity is required');
    var n = toNumber(value);
    if (n === null) return check('Enter a valid number');
    if (n < 0) return check('Quantity cannot be negative');
    if (Math.floor(n) !== n) return check('This item can only be ordered in full boxes');
    return check('');
  }

  function validatePackedBaseQty(item, base) {
    if (!isPacked(item) || isBlank(base)) return check('');
    var n = toNumber(base);
    if (n === null) return check('Enter a valid number');
    if (n < 0) return check('Quantity cannot be negative');
    var packs = n / piecesPerPack(item);
    if (Math.abs(packs - Math.round(packs)) > WHOLE_TOLERANCE) {
      var label = packLabel(item) || 'Box';
      return check('This item can only be ordered in full ' + packPlural(label) + ' (' + (packEquation(item) || '') + ')');
    }
    return check('');
  }

  // ---- entry rules --------------------------------------------------------------------------

  function wholePackText(text) {
    var s = String(text === null || text === undefined ? '' : text);
    var cut = s.search(DECIMAL_SEPARATORS);
    var whole = cut < 0 ? s : s.slice(0, cut);
    var sign = trim(whole).charAt(0) === '-' ? '-' : '';
    return sign + whole.replace(/[^0-9]/g, '');
  }

  function readEntry(text, whole) {
    if (typeof text === 'number') return isFinite(text) ? (whole ? Math.trunc(text) : text) : null;
    var s = String(text === null || text === undefined ? '' : text);
    if (whole) {
      if (trim(s) === '') return null;
      var digits = wholePackText(s);
      var n = digits === '' || digits === '-' ? (DECIMAL_SEPARATORS.test(s) ? 0 : null) : Number(digits);
      return n === null ? null : Math.trunc(n) || 0;
    }
    return toNumber(s);
  }

  function entryUnit(item, mode) {
    return mode === 'pack' && isPacked(item) ? packLabel(item) : trimmedField(item, 'unit');
  }

  function otherUnitHint(item, base, mode) {
    if (!isPacked(item)) return '';
    return mode === 'pack'
      ? '= ' + formatQty(base) + (trimmedField(item, 'unit') ? ' ' + trimmedField(item, 'unit') : '')
      : '= ' + formatQty(baseToPacks(item, base)) + ' ' + packLabel(item);
  }

  // The texts of a line's quantity: base units shown in `mode`, against a limit `max` (base
  // units, null for none).
  function entryTexts(item, base, mode, max) {
    var pack = mode === 'pack' && isPacked(item);
    var inUnit = function (b) { return pack ? baseToPacks(item, b) : b; };
    var unit = entryUnit(item, pack ? 'pack' : 'base');
    var limit = max === null || max === undefined ? null : numberOr0(max);
    return {
      shown: formatQty(inUnit(base)),
      fieldMax: limit === null ? null : formatQty(inUnit(limit)),
      limit: limit === null ? '' : unit + ' of ' + formatQty(inUnit(limit)),
      hint: base === 0 ? '' : otherUnitHint(item, base, pack ? 'pack' : 'base')
    };
  }

  function packEntry(item, typed, options) {
    var o = options || {};
    var pack = o.mode === 'pack' && isPacked(item);
    var n = readEntry(typed, pack && !!o.whole);
    var base = n === null || n < 0 ? 0 : (pack ? n * piecesPerPack(item) : n);
    var max = o.max === null || o.max === undefined ? null : numberOr0(o.max);
    var capped = max !== null && base > max;
    if (capped) base = max;
    var texts = entryTexts(item, base, pack ? 'pack' : 'base', max);
    return { base: base, capped: capped, shown: texts.shown, fieldMax: texts.fieldMax, limit: texts.limit, hint: texts.hint };
  }

  return {
    toNumber: toNumber,
    numberOr0: numberOr0,
    isPacked: isPacked,
    piecesPerPack: piecesPerPack,
    packsToBase: packsToBase,
    baseToPacks: baseToPacks,
    formatQty: formatQty,
    packLabel: packLabel,
    formatBaseQty: formatBaseQty,
    formatPackHint: formatPackHint,
    formatQtyWithPack: formatQtyWithPack,
    packRuleText: packRuleText,
    packEquation: packEquation,
    receiptPackHint: receiptPackHint,
    validatePackQty: validatePackQty,
    validatePackedBaseQty: validatePackedBaseQty,
    wholePackText: wholePackText,
    readEntry: readEntry,
    entryUnit: entryUnit,
    otherUnitHint: otherUnitHint,
    entryTexts: entryTexts,
    packEntry: packEntry
  };
});
