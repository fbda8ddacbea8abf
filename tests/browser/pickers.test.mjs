// The picker screens through the quantities people type into them: every pack-aware field
// (the new order's catalog and lines, the order reviews and their add-item dialog, the receipt,
// New Transfer and its review, New Waste Report) reads a typed "2.9" by one rule — a count of
// packs is cut to 2, never joined into 29; where fractions are allowed they stay fractions. A
// pack quantity capped at the stock on hand is admitted by the field and sent. Search and Hide
// hide the area manager's out-of-area destinations. Each screen fits a phone with its main
// action in reach. With HV_SCREENSHOTS=<dir> every picker screen is saved at 1280x800 and 390x844.
// Run: node --test tests/browser/pickers.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64');
const SUNDAY_WINDOW = '2026-04-26T08:30:00Z'; // 11:30 in Riyadh, inside the ordering window
const PHONE = { width: 390, height: 844 };
const DESK = { width: 1280, height: 800 };

let server;
let browser;
const users = {};

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
const insert = (table, id, doc) => server.insert(table, id, doc);
const transfers = () => server.sql('SELECT doc FROM transfers ORDER BY created_at').trim().split('\n')
  .filter(Boolean).map((l) => JSON.parse(l));

function user(key, role, branches = []) {
  const email = `${key}@example.com`;
  users[key] = server.createUser({ email, role, name: key[0].toUpperCase() + key.slice(1) });
  server.assignBranches(email, branches);
}

const CUP = { is_packed: true, pack_unit: 'Box', pieces_per_pack: 40 };
const LID = { is_packed: true, pack_unit: 'Box', pieces_per_pack: 50 };
const orderLine = (id, code, name, qty, extra = {}) => ({
  item_id: id, item_code: code, name_en: name, unit: 'Pcs', requested_qty: qty, line_origin_stage: 'branch', ...extra,
});
function order(id, ref, status, lines, extra = {}) {
  insert('orders', id, {
    reference_number: ref, order_type: 'Store Order', flow_version: 'v2', status,
    branch_id: 'b-olaya', branch_name: 'Olaya', branch_code: 'OLY', requested_date: '2026-04-20', delivery_date: '2026-04-21',
    submitted_by_email: 'staff@example.com', submitted_at: '2026-04-20T08:30:00.000Z',
    status_timeline: [{ status, at: '2026-04-20T08:30:00.000Z', by_email: 'staff@example.com' }], lines, ...extra,
  });
}

before(async () => {
  server = await startServer({ args: ['--test-clock'] });
  browser = await launchBrowser();
  await server.setClock(SUNDAY_WINDOW);
  const branch = (id, name, code, am) => insert('branches', id, {
    name, code, active: true, allowed_store_order_days: [0, 1, 2, 3, 4, 5, 6], area_manager_emails: [am],
  });
  branch('b-olaya', 'Olaya', 'OLY', 'am@example.com');
  branch('b-malqa', 'Malqa', 'MLQ', 'am@example.com');
  for (let n = 1; n <= 12; n++) branch(`b-far-${n}`, `Khobar ${n}`, `KH${n}`, 'far@example.com');
  for (const [id, code, name, extra] of [['i-cup', 'ST-0001', 'Paper Cup', CUP], ['i-milk', 'ST-0002', 'Milk', {}],
    ['i-lid', 'ST-0003', 'Cup Lid', LID], ['i-sugar', 'ST-0004', 'Sugar Sticks', {}]]) {
    insert('items', id, { item_code: code, name_en: name, unit: 'Pcs', category: 'General', source_type: 'Store', active: true, ...extra });
  }
  for (const [id, itemId, code, name, qty] of [['s-cup', 'i-cup', 'ST-0001', 'Paper Cup', 100],
    ['s-milk', 'i-milk', 'ST-0002', 'Milk', 20], ['s-sugar', 'i-sugar', 'ST-0004', 'Sugar Sticks', 300]]) {
    insert('branch_stock', id, { branch_id: 'b-olaya', branch_name: 'Olaya', item_id: itemId, item_code: code, name_en: name,
      unit: 'Pcs', source_type: 'Store', category: 'General', current_stock: qty, last_movement_date: `2026-04-${10 + qty % 7}T08:00:00.000Z` });
  }
  order('o-review', 'STO-REQ-20260420-001', 'Pending Area Manager Review',
    [orderLine('i-cup', 'ST-0001', 'Paper Cup', 120, CUP), orderLine('i-milk', 'ST-0002', 'Milk', 10)]);
  const sent = (l, qty) => ({ ...l, area_manager_qty: qty, approved_qty: qty, sent_qty: qty });
  order('o-receipt', 'STO-REQ-20260419-001', 'Out for Delivery',
    [sent(orderLine('i-cup', 'ST-0001', 'Paper Cup', 120, CUP), 120)], { requested_date: '2026-04-19' });
  user('staff', 'branch_staff', ['b-olaya']);
  user('am', 'area_manager', ['b-olaya', 'b-malqa']);
});

after(async () => {
  await server?.setClock(null).catch(() => {});
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);
const toast = (page, text) => page.locator('#hv-toasts .hv-toast').filter({ hasText: text }).first().waitFor();

async function uploadPhoto(page, scope = '') {
  await page.locator(`${scope} .hv-photo input[type=file]`.trim()).first().setInputFiles({ name: 'load.png', mimeType: 'image/png', buffer: PNG });
  await page.waitForFunction((sel) => document.querySelector(sel).value !== '', `${scope} .hv-photo input[type=hidden]`.trim());
}

// The ways a quantity reaches a field: typed key by key, set at once (autofill, an on-screen
// keyboard) and pasted. Each leaves the field as a person does, committing what it holds.
const ways = {
  typed: async (page, input, text) => {
    await input.click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await page.keyboard.type(text);
  },
  set: (page, input, text) => input.fill(text),
  pasted: async (page, input, text) => {
    await input.click();
    await page.keyboard.press('Control+A');
    await input.evaluate((el, t) => {
      const data = new DataTransfer();
      data.setData('text/plain', t);
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
  },
};

async function enter(page, input, text, how) {
  await ways[how](page, input, text);
  await input.press('Tab');
}

// Enters "2.9" into a field every way it may arrive, and reads what the field keeps and what
// the line says beneath it.
async function checkTypedFraction(page, { field, scope, reset, want, says, how = ['typed', 'set', 'pasted'] }) {
  for (const way of how) {
    await enter(page, field(), reset, 'set');
    await enter(page, field(), '2.9', way);
    assert.equal(await field().inputValue(), want, `${way}: the field`);
    await scope().getByText(says, { exact: false }).first().waitFor({ timeout: 3000 }).catch(async () => {
      assert.fail(`${way}: "${says}" is not shown in: ${await scope().innerText()}`);
    });
  }
}

// Nothing wider than the window, and the main action reachable and not covered by anything.
async function assertFitsAndReaches(page, action, label) {
  const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(scroll <= client, `${label}: the page is ${scroll}px wide in a ${client}px window`);
  await action.scrollIntoViewIfNeeded();
  const box = await action.boundingBox();
  const viewport = page.viewportSize();
  assert.ok(box && box.x >= 0 && box.x + box.width <= viewport.width && box.y >= 0 && box.y + box.height <= viewport.height,
    `${label}: the main action is at ${JSON.stringify(box)}`);
  const hit = await action.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return top === el || el.contains(top) ? '' : (top ? top.outerHTML.slice(0, 160) : 'nothing');
  });
  assert.equal(hit, '', `${label}: something covers the main action`);
}

// Every element that carries the hidden attribute is really hidden.
async function assertHiddenHides(page, label) {
  const shown = await page.evaluate(() => Array.from(document.querySelectorAll('[hidden]'))
    .filter((el) => getComputedStyle(el).display !== 'none').map((el) => el.outerHTML.slice(0, 120)));
  assert.deepEqual(shown, [], `${label}: hidden elements on screen`);
}

async function shots(page, name) {
  for (const [size, viewport] of [['1280x800', DESK], ['390x844', PHONE]]) {
    await page.setViewportSize(viewport);
    await screenshot(page, `${name}-${size}`, { fullPage: true });
  }
  await page.setViewportSize(DESK);
}

test('a typed fraction of a pack on the new order is cut to whole packs, never multiplied', async () => {
  const page = await userPage('staff', '/store-orders/new');
  const row = () => page.locator('[data-hv-picker-list] > li', { hasText: 'Paper Cup' });
  const line = () => page.locator('[data-hv-picker-lines] > li', { hasText: 'Paper Cup' });
  await row().getByRole('button', { name: 'Add Paper Cup' }).click();
  await checkTypedFraction(page, { field: () => row().locator('.hv-stepper input'), scope: row, reset: '1', want: '2', says: '= 80 Pcs' });
  await checkTypedFraction(page, { field: () => line().locator('.hv-stepper input'), scope: line, reset: '1', want: '2', says: '2 Box = 80 Pcs' });
  // A loose item keeps its decimals.
  await page.locator('[data-hv-picker-list] > li', { hasText: 'Milk' }).getByRole('button', { name: 'Add Milk' }).click();
  const milk = page.locator('[data-hv-picker-lines] > li', { hasText: 'Milk' }).locator('.hv-stepper input');
  await enter(page, milk, '2.9', 'typed');
  assert.equal(await milk.inputValue(), '2.9');
  assert.match(await page.locator('.hv-order-footer').innerText(), /2 lines\s+Total qty: 82.9/);
  await assertHiddenHides(page, 'new order');
  await shots(page, 'picker-order-new');
  await page.setViewportSize(PHONE);
  await assertFitsAndReaches(page, page.getByRole('button', { name: 'Submit Order' }), 'new order');
  assert.deepEqual(page.pageErrors.map(String), []);
  await page.context().close();
});

test("the area manager's review, its add-item dialog and the receipt read a typed 2.9 by the same rule", async () => {
  const am = await userPage('am', '/orders/o-review');
  const review = () => am.locator('#review-lines tr', { hasText: 'Paper Cup' });
  await checkTypedFraction(am, { field: () => review().locator('.hv-stepper input'), scope: review, reset: '1', want: '2', says: '= 80 Pcs' });
  await review().getByText('Reduced −40').waitFor();
  assert.equal(await am.locator('.hv-review-invalid').isVisible(), false);

  await am.getByRole('button', { name: 'Add Item' }).click();
  const dialog = () => am.locator('.modal.show');
  await dialog().getByPlaceholder('Search by name, code, or category...').fill('lid');
  await dialog().getByRole('button', { name: /Cup Lid/ }).click();
  await checkTypedFraction(am, { field: () => dialog().locator('.hv-stepper input'), scope: dialog, reset: '1', want: '2',
    says: '= 100 Pcs (stock will increase by this amount)' });
  await dialog().getByRole('button', { name: 'Add to order' }).click();
  await am.locator('#review-lines tr', { hasText: 'Cup Lid' }).getByText('AM Added').waitFor();
  assert.equal(await am.locator('#review-lines tr', { hasText: 'Cup Lid' }).locator('.hv-stepper input').inputValue(), '2');
  await am.locator('.modal-backdrop').waitFor({ state: 'detached' });
  await assertHiddenHides(am, 'order review');
  await shots(am, 'picker-order-review');
  await am.setViewportSize(PHONE);
  await assertFitsAndReaches(am, am.getByRole('button', { name: 'Approve & Send to Store Manager' }), 'order review');
  await am.context().close();

  // The receipt counts pieces: a decimal there is a fraction of a piece, not ten times more.
  const staff = await userPage('staff', '/orders/o-receipt');
  const received = () => staff.locator('#receipt-lines tr', { hasText: 'Paper Cup' });
  await checkTypedFraction(staff, { field: () => received().locator('.hv-stepper input'), scope: received, reset: '1', want: '2.9',
    says: '= 0.07 Box', how: ['typed', 'set'] });
  await uploadPhoto(staff, '#receipt-form');
  await assertHiddenHides(staff, 'receipt');
  await staff.setViewportSize(PHONE);
  await assertFitsAndReaches(staff, staff.getByRole('button', { name: 'Confirm Receipt' }), 'receipt');
  for (const p of [staff]) assert.deepEqual(p.pageErrors.map(String), []);
  await staff.context().close();
});

test('New Transfer caps a pack quantity at the stock on hand, shows the capped maximum and sends it', async () => {
  const staff = await userPage('staff', '/transfers/new');
  await staff.getByLabel('To branch').selectOption({ label: 'Malqa' });
  const stockRows = () => staff.locator('.hv-tp-row .fw-semibold').allInnerTexts();
  // The stock list: highest stock first, then by the chosen order; search narrows it.
  assert.deepEqual(await stockRows(), ['Sugar Sticks', 'Paper Cup40 Pcs / Box', 'Milk']);
  await staff.getByLabel('Sort').selectOption({ label: 'Item code' });
  assert.deepEqual(await stockRows(), ['Paper Cup40 Pcs / Box', 'Milk', 'Sugar Sticks']);
  const search = staff.getByPlaceholder('Search branch stock by name, code, or Arabic...');
  await search.fill('zzz');
  await staff.getByText('No items match your search.').waitFor();
  await search.fill('st-0001');
  assert.equal(await staff.locator('.hv-tp-row:visible').count(), 1);
  await search.fill('');

  await staff.locator('.hv-tp-row', { hasText: 'Paper Cup' }).getByRole('button', { name: 'Add' }).click();
  await staff.locator('.hv-tp-row', { hasText: 'Paper Cup' }).getByText('Added').waitFor();
  const cup = staff.locator('.hv-tp-line', { hasText: 'Paper Cup' });
  await cup.getByText('On hand').count();
  await cup.getByRole('button', { name: 'By Box' }).click();
  const qty = cup.locator('input.hv-tp-qty');
  await enter(staff, qty, '3', 'typed');
  assert.equal(await qty.inputValue(), '2.5');
  await cup.getByText('= 100 Pcs').waitFor();
  await cup.getByText('Box of 2.5').waitFor();
  assert.equal(await qty.getAttribute('max'), '2.5');
  assert.equal(await qty.evaluate((el) => el.checkValidity()), true);
  // A typed fraction of a box is cut to whole boxes.
  await checkTypedFraction(staff, { field: () => qty, scope: () => cup, reset: '1', want: '2', says: '= 80 Pcs', how: ['typed', 'set'] });
  await enter(staff, qty, '3', 'set');
  await cup.getByRole('button', { name: 'By Pcs' }).click();
  assert.equal(await qty.inputValue(), '100');
  await cup.getByText('Pcs of 100').waitFor();
  await cup.getByText('= 2.5 Box').waitFor();
  await cup.getByRole('button', { name: 'By Box' }).click();

  await uploadPhoto(staff);
  await assertHiddenHides(staff, 'new transfer');
  await shots(staff, 'picker-transfer-new');
  await staff.setViewportSize(PHONE);
  await assertFitsAndReaches(staff, staff.getByRole('button', { name: 'Submit for Review' }), 'new transfer');
  await staff.getByRole('button', { name: 'Submit for Review' }).click();
  await toast(staff, 'Transfer submitted — pending Area Manager approval');
  const [t] = transfers();
  assert.deepEqual(t.lines.map((l) => [l.name_en, l.quantity]), [['Paper Cup', 100]]);
  assert.deepEqual(staff.pageErrors.map(String), []);
  await staff.context().close();
});

test("the transfer review's picker caps, cuts and sends the same way", async () => {
  const id = server.sql('SELECT id FROM transfers ORDER BY created_at LIMIT 1').trim();
  const am = await userPage('am', `/transfers/${id}`);
  await am.getByRole('heading', { name: 'Area Manager review' }).waitFor();
  const cup = am.locator('.hv-tp-line', { hasText: 'Paper Cup' });
  await cup.getByText('Pcs of 100').waitFor();
  assert.equal(await am.locator('.hv-tp-catalog').isVisible(), false);
  await am.getByRole('button', { name: 'Edit items' }).click();
  await cup.getByRole('button', { name: 'By Box' }).click();
  const qty = cup.locator('input.hv-tp-qty');
  assert.equal(await qty.inputValue(), '2.5');
  await enter(am, qty, '3', 'typed');
  assert.equal(await qty.inputValue(), '2.5');
  await cup.getByText('Box of 2.5').waitFor();
  assert.equal(await qty.evaluate((el) => el.form.checkValidity()), true);
  assert.equal(await am.locator('[data-review-approve]').innerText(), 'Approve & Send');
  await checkTypedFraction(am, { field: () => qty, scope: () => cup, reset: '1', want: '2', says: '= 80 Pcs', how: ['typed', 'set'] });
  await am.locator('#review-note').fill('Two boxes are enough');
  await assertHiddenHides(am, 'transfer review');
  await shots(am, 'picker-transfer-review');
  await am.setViewportSize(PHONE);
  await assertFitsAndReaches(am, am.getByRole('button', { name: 'Approve with changes' }), 'transfer review');
  await am.getByRole('button', { name: 'Approve with changes' }).click();
  await toast(am, 'Approved');
  assert.deepEqual(transfers()[0].lines.map((l) => [l.name_en, l.quantity]), [['Paper Cup', 80]]);
  assert.deepEqual(am.pageErrors.map(String), []);
  await am.context().close();
});

test("search and Hide hide the area manager's out-of-area destinations", async () => {
  const am = await userPage('am', '/transfers/new?from=b-olaya');
  const out = am.locator('[data-dest-group=out]');
  const shownOut = () => out.locator('[data-dest-item]:visible').count();
  assert.equal(await shownOut(), 12);
  const search = am.getByPlaceholder('Search branches by name or code...');
  await search.fill('zzz');
  await out.getByText('Out of your area · 0').waitFor();
  await out.getByText('No matching branches.').waitFor();
  assert.equal(await shownOut(), 0);
  await am.locator('[data-dest-group=in]').getByText('No matching branches in your area.').waitFor();
  await search.fill('khobar 1');
  assert.equal(await shownOut(), 4);  // Khobar 1, 10, 11, 12
  await am.getByRole('button', { name: 'Clear search' }).click();
  assert.equal(await shownOut(), 12);
  await out.getByRole('button', { name: 'Hide' }).click();
  assert.equal(await shownOut(), 0);
  await out.getByRole('button', { name: 'Show' }).click();
  assert.equal(await shownOut(), 12);
  await assertHiddenHides(am, 'new transfer of an area manager');
  await shots(am, 'picker-transfer-new-area-manager');
  await am.setViewportSize(PHONE);
  await assertFitsAndReaches(am, am.getByRole('button', { name: 'Submit for Review' }), 'new transfer of an area manager');
  assert.deepEqual(am.pageErrors.map(String), []);
  await am.context().close();
});

test('New Waste Report keeps a fraction of a box as a fraction and posts it in pieces', async () => {
  const staff = await userPage('staff', '/waste/new');
  const card = () => staff.locator('[data-waste-line]').first();
  await card().locator('[data-line-item]').selectOption('i-cup');
  await card().locator('[data-line-modes] [data-mode=pack]').click();
  const qty = () => card().locator('[data-line-qty]');
  await checkTypedFraction(staff, { field: qty, scope: card, reset: '1', want: '2.9', says: '= 116 Pcs', how: ['typed', 'set'] });
  assert.equal(await card().locator('input[name=quantity]').inputValue(), '116');
  await card().getByText('Exceeds on-hand (2.5 Box)').waitFor();
  await enter(staff, qty(), '1.5', 'set');
  assert.equal(await card().locator('input[name=quantity]').inputValue(), '60');
  await assertHiddenHides(staff, 'new waste report');
  await shots(staff, 'picker-waste-new');
  await staff.setViewportSize(PHONE);
  await assertFitsAndReaches(staff, staff.getByRole('button', { name: 'Submit for review' }), 'new waste report');
  assert.deepEqual(staff.pageErrors.map(String), []);
  await staff.context().close();
});
