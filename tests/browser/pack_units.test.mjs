// The browser's pack-unit rules (web/public/pack_units.js) against the table of cases the
// server's lib/pack_units is checked against too (tests/fixtures/pack_unit_vectors.json).
// No browser needed. Run: node --test tests/browser/pack_units.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import packUnits from '../../web/public/pack_units.js';

const vectors = JSON.parse(readFileSync(new URL('../fixtures/pack_unit_vectors.json', import.meta.url), 'utf8'));
const item = (ref) => (typeof ref === 'string' ? vectors.items[ref] : ref);
const label = (c) => c.name ?? JSON.stringify(c.value ?? c.typed);

// As close as the server's EXPECT_DOUBLE_EQ: a few units in the last place.
function assertClose(actual, expected, message) {
  assert.ok(Math.abs(actual - expected) <= 4 * Number.EPSILON * Math.max(1, Math.abs(expected)),
    `${message}: ${actual} is not ${expected}`);
}

const groups = {
  toNumber: (c) => assert.equal(packUnits.toNumber(c.value), c.want),
  formatQty: (c) => assert.equal(packUnits.formatQty(c.value), c.want),
  packModel: (c) => {
    const i = item(c.item);
    assert.equal(packUnits.isPacked(i), c.packed);
    assert.equal(packUnits.piecesPerPack(i), c.pieces);
    assert.equal(packUnits.packLabel(i) !== null, c.packed);
    if (!c.packed) {
      assert.equal(packUnits.packsToBase(i, 3), 3);
      assert.equal(packUnits.formatPackHint(i, 80), null);
    }
  },
  conversion: (c) => {
    assertClose(packUnits.packsToBase(item(c.item), c.qty), c.base, 'packsToBase');
    assertClose(packUnits.baseToPacks(item(c.item), c.qty), c.packs, 'baseToPacks');
  },
  packLabel: (c) => assert.equal(packUnits.packLabel(item(c.item), c.lang), c.want),
  qtyText: (c) => {
    const i = item(c.item);
    assert.equal(packUnits.formatBaseQty(i, c.qty), c.base);
    assert.equal(packUnits.formatPackHint(i, c.qty, c.lang), c.hint);
    assert.equal(packUnits.formatQtyWithPack(i, c.qty, c.lang), c.hint === null ? c.base : `${c.base} (= ${c.hint})`);
  },
  validatePackQty: (c) => assert.deepEqual(packUnits.validatePackQty(c.value), { ok: c.message === '', message: c.message }),
  validatePackedBaseQty: (c) =>
    assert.deepEqual(packUnits.validatePackedBaseQty(item(c.item), c.qty), { ok: c.message === '', message: c.message }),
  packRuleChip: (c) => {
    assert.equal(packUnits.packRuleText(item(c.item), c.lang) ?? '', c.text);
    assert.equal(packUnits.packEquation(item(c.item), c.lang) ?? '', c.tooltip);
  },
  receiptPackHint: (c) => assert.equal(packUnits.receiptPackHint(item(c.item), c.qty), c.hint),
  wholePackText: (c) => assert.equal(packUnits.wholePackText(c.typed), c.want),
  readEntry: (c) => assert.equal(packUnits.readEntry(c.typed, c.whole), c.want),
  packEntry: (c) => {
    const got = packUnits.packEntry(item(c.item), c.typed, { mode: c.mode, whole: c.whole, max: c.max });
    assert.deepEqual(got, { base: c.base, capped: c.capped, shown: c.shown, fieldMax: c.fieldMax, limit: c.limit, hint: c.hint });
  },
};

test('every group of the shared table has a check here', () => {
  assert.deepEqual(Object.keys(vectors).filter((k) => k !== 'items').sort(), Object.keys(groups).sort());
});

for (const [group, run] of Object.entries(groups)) {
  test(`pack units: ${group}`, () => {
    assert.ok(vectors[group].length > 0);
    for (const c of vectors[group]) {
      try {
        run(c);
      } catch (err) {
        err.message = `${group} / ${label(c)}: ${err.message}`;
        throw err;
      }
    }
  });
}

test('a quantity that is not finite prints as 0 and reads as no number', () => {
  for (const v of [NaN, Infinity, -Infinity]) {
    assert.equal(packUnits.formatQty(v), '0');
    assert.equal(packUnits.toNumber(v), null);
  }
});
