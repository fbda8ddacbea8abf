// New store and kitchen orders end to end, on a server whose clock the test sets
// (serve --test-clock): the ordering gate and its banners, the item picker with packs,
// submission, the exception that opens the gate, one order a day, the area manager's own
// order, and POSTs that bypass the page.
// With HV_SCREENSHOTS=<dir> the picker and a blocked gate are saved there, for looking at.
// Run: node --test tests/browser/order_new.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

// 2026-04-26 is a Sunday. Riyadh is UTC+3.
const SUNDAY_WINDOW = '2026-04-26T08:30:00Z'; // 11:30
const SUNDAY_EARLY = '2026-04-26T07:00:00Z'; // 10:00
const MONDAY_WINDOW = '2026-04-27T08:30:00Z';
const MONDAY_EVENING = '2026-04-27T17:00:00Z'; // 20:00
const TUESDAY_EVENING = '2026-04-28T17:00:00Z';

const WINDOW_TEXT = 'Orders can only be placed between 11:00 and 13:00 Saudi time.';
const DAY_TEXT = 'Store ordering is not allowed today for this branch. Allowed: Sunday, Tuesday';

let server;
let browser;
const users = {};

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
const insert = (table, id, doc) => server.insert(table, id, doc);
const branch = (id, name, code, extra = {}) => insert('branches', id, {
  name, code, active: true, allowed_store_order_days: [0, 2], area_manager_emails: ['am@example.com'], ...extra,
});
const item = (id, code, name, extra = {}) => insert('items', id, {
  item_code: code, name_en: name, name_ar: 'صنف', unit: 'Pcs', category: 'General', source_type: 'Store', active: true,
  ...extra,
});
const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function user(key, role, branches) {
  const email = `${key}@example.com`;
  users[key] = server.createUser({ email, role, name: key });
  server.assignBranches(email, branches);
}

const rows = (sql) => server.sql(sql).trim().split('\n').filter(Boolean);
const ordersOf = (branchId) =>
  rows(`SELECT doc FROM orders WHERE json_extract(doc, '$.branch_id') = ${quote(branchId)} ORDER BY created_at`).map(JSON.parse);

before(async () => {
  server = await startServer({ args: ['--test-clock'] });
  browser = await launchBrowser();
  branch('b-olaya', 'Olaya', 'OLY');
  branch('b-malqa', 'Malqa', 'MLQ');
  branch('b-nakheel', 'Nakheel', 'NKL', { allowed_store_order_days: [0, 1, 2, 3, 4, 5, 6], area_manager_emails: [] });
  branch('b-airport', 'Airport', 'APT');
  branch('b-dq', 'Diplomatic Quarter', 'DQ');
  branch('b-post', 'Hittin', 'HTN');
  branch('b-big', 'Granada', 'GRN');
  item('i-cookie', 'ST-0001', 'Cookie Box', { category: 'Bakery', is_packed: true, pack_unit: 'Box', pack_unit_ar: 'علبة', pieces_per_pack: 40 });
  item('i-milk', 'ST-0002', 'Milk', { category: 'Dairy', unit: 'Ltr' });
  item('i-cup', 'ST-0003', 'Paper Cup 8oz', { subcategory: 'Cups' });
  item('i-old', 'ST-0004', 'Old Cup', { active: false });
  item('i-napkin', 'ST-0005', 'Napkins', { source_type: 'Both' });
  item('i-croissant', 'CK-0001', 'Croissant', { source_type: 'Central Kitchen', category: 'Bakery' });
  for (let n = 1; n <= 130; n++) item(uuid(n), `BK-${String(n).padStart(4, '0')}`, `Bulk item ${n}`, { category: 'Bulk' });
  // More items than the catalog shows at once: the last ones are found by searching.
  for (let n = 1; n <= 100; n++) item(uuid(1000 + n), `SP-${String(n).padStart(4, '0')}`, `Spare part ${n}`, { category: 'Spares' });
  item('i-zaatar', 'ZT-0001', 'Zaatar Mix', { category: 'Spares' });
  user('staff', 'branch_staff', ['b-olaya']);
  user('twobranch', 'branch_manager', ['b-malqa', 'b-nakheel']);
  user('traveller', 'branch_staff', ['b-airport']);
  user('am', 'area_manager', ['b-dq']);
  user('poster', 'branch_staff', ['b-post']);
  user('bulk', 'branch_staff', ['b-big']);
  branch('b-search', 'Sulaimaniya', 'SLM');
  user('searcher', 'branch_staff', ['b-search']);
});

after(async () => {
  await server?.setClock(null).catch(() => {});
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);

const banner = (page) => page.locator('.hv-gate');
const catalogRow = (page, name) => page.locator('[data-hv-picker-list] > li', { hasText: name });
const line = (page, name) => page.locator('[data-hv-picker-lines] > li', { hasText: name });
const visibleRows = (page) => page.locator('[data-hv-picker-list] > li:not([hidden]) .hv-item-title').allInnerTexts();
// The rows once the server's answer to the latest search or chip is in (the list filters at
// once, then the server's rows replace it).
async function rowsSettle(page, expected) {
  let rows = [];
  for (let i = 0; i < 50; i++) {
    rows = await visibleRows(page);
    if (JSON.stringify(rows) === JSON.stringify(expected)) return rows;
    await page.waitForTimeout(100);
  }
  return rows;
}

// Types a quantity into a stepper and commits it, as a person does (Enter).
async function typeQty(stepperInput, value) {
  await stepperInput.fill(String(value));
  await stepperInput.press('Enter');
}

async function addItem(page, name, qty) {
  await catalogRow(page, name).getByRole('button', { name: `Add ${name}` }).click();
  if (qty !== undefined && qty !== 1) await typeQty(catalogRow(page, name).locator('.hv-stepper input'), qty);
}

const shot = (page, name) => screenshot(page, name);

async function submit(page) {
  await Promise.all([
    page.waitForURL(/\/orders\/[0-9a-f-]+$/),
    page.getByRole('button', { name: 'Submit Order' }).click(),
  ]);
  await page.getByText('Order submitted').first().waitFor();
}

test('a branch user places a store order inside the window, packed items in whole packs', async () => {
  await server.setClock(SUNDAY_WINDOW);
  const page = await userPage('staff', '/store-orders/new');
  await page.getByText('Delivery date (auto): 27 Apr 2026').waitFor();
  const branchCard = page.locator('.hv-order-branch');
  assert.match(await branchCard.innerText(), /Ordering for branch\s+Olaya\s+OLY\s+Active/i);
  assert.match(await banner(page).innerText(), /Ready to order\s+Olaya · Delivery: 27 Apr 2026/);
  assert.equal(await page.getByRole('link', { name: 'Request Exception' }).count(), 0);

  // Only active items of the Store source; "Both" waits for the add-item dialog.
  assert.deepEqual((await visibleRows(page)).slice(0, 3), ['Bulk item 1', 'Bulk item 10', 'Bulk item 100']);
  for (const absent of ['Old Cup', 'Napkins', 'Croissant']) assert.equal(await catalogRow(page, absent).count(), 0, absent);
  await page.getByRole('button', { name: 'Dairy', exact: true }).click();
  assert.deepEqual(await rowsSettle(page, ['Milk']), ['Milk']);
  await page.getByRole('button', { name: 'All', exact: true }).click();
  await page.getByPlaceholder('Search items by name, code, or Arabic...').fill('  CUPS ');
  assert.deepEqual(await rowsSettle(page, ['Paper Cup 8oz']), ['Paper Cup 8oz']);
  await page.getByPlaceholder('Search items by name, code, or Arabic...').fill('zzz');
  await page.getByText('No items found').waitFor();
  await page.getByPlaceholder('Search items by name, code, or Arabic...').fill('st-000');
  assert.deepEqual(await rowsSettle(page, ['Cookie Box', 'Milk', 'Paper Cup 8oz']), ['Cookie Box', 'Milk', 'Paper Cup 8oz']);

  assert.equal(await page.getByRole('button', { name: 'Submit Order' }).isDisabled(), true);
  await page.getByText('Add items from the catalog').waitFor();
  await addItem(page, 'Cookie Box', 3);
  const cookieRow = catalogRow(page, 'Cookie Box');
  await cookieRow.getByText('= 120 Pcs').waitFor();
  await cookieRow.getByText('Box only').waitFor();
  assert.equal(await cookieRow.locator('.hv-stepper').getAttribute('data-integer'), 'true');
  await line(page, 'Cookie Box').getByText('3 Box = 120 Pcs').waitFor();
  await line(page, 'Cookie Box').getByText('ST-0001 · Box').waitFor();

  await addItem(page, 'Milk', 2.5);
  await line(page, 'Milk').getByText('ST-0002 · Ltr').waitFor();
  const footer = page.locator('.hv-order-footer');
  assert.match(await footer.innerText(), /2 lines\s+Total qty: 122.5/);

  // 0 in the catalog takes the item off; 0 in the selected panel keeps the line.
  await typeQty(catalogRow(page, 'Milk').locator('.hv-stepper input'), 0);
  await line(page, 'Milk').waitFor({ state: 'detached' });
  await catalogRow(page, 'Milk').getByRole('button', { name: 'Add Milk' }).waitFor();
  assert.match(await footer.innerText(), /1 line\s+Total qty: 120/);
  await addItem(page, 'Milk');
  await typeQty(line(page, 'Milk').locator('.hv-stepper input'), 0);
  assert.equal(await line(page, 'Milk').count(), 1);
  await page.getByRole('button', { name: 'Submit Order' }).click();
  await page.getByText('All quantities must be greater than zero').first().waitFor();
  await typeQty(line(page, 'Milk').locator('.hv-stepper input'), 1.5);
  assert.equal(await catalogRow(page, 'Milk').locator('.hv-stepper input').inputValue(), '1.5');

  await page.getByLabel('Notes (optional)').fill('Back door, please');
  await shot(page, 'order-new-store-1280x800');
  await submit(page);

  const [order] = ordersOf('b-olaya');
  assert.equal(order.reference_number, 'STO-REQ-20260426-001');
  assert.equal(order.status, 'Pending Area Manager Review');
  assert.equal(order.branch_notes, 'Back door, please');
  const byName = Object.fromEntries(order.lines.map((l) => [l.name_en, l]));
  assert.deepEqual([byName['Cookie Box'].requested_qty, byName['Cookie Box'].pack_qty, byName['Cookie Box'].ordered_in_packs], [120, 3, true]);
  assert.deepEqual([byName.Milk.requested_qty, byName.Milk.ordered_in_packs], [1.5, false]);
  assert.deepEqual(page.pageErrors.map(String), []);
  await page.context().close();
});

test('outside the window, on another day and without an area manager the gate says why', async () => {
  await server.setClock(SUNDAY_EARLY);
  const page = await userPage('twobranch', '/store-orders/new');
  await page.getByText('2 branches available').waitFor();
  await page.getByText('Pick the branch you want to place this order for').waitFor();
  assert.equal(await banner(page).count(), 0);

  await page.getByLabel('Ordering for branch').selectOption({ label: 'Malqa (MLQ)' });
  await banner(page).getByText(WINDOW_TEXT).waitFor();
  await shot(page, 'order-new-blocked-1280x800');
  assert.match(await banner(page).innerText(), /^Ordering blocked/);
  assert.equal(await page.getByRole('link', { name: 'Request Exception' }).getAttribute('href'), '/exceptions/new');
  assert.equal(await page.locator('[data-hv-picker]').count(), 0);
  assert.match(page.url(), /branch_id=b-malqa/);

  await server.setClock(MONDAY_WINDOW);
  await page.reload();
  await banner(page).getByText(DAY_TEXT).waitFor();

  await page.getByLabel('Ordering for branch').selectOption({ label: 'Nakheel (NKL)' });
  await banner(page).getByText('Nakheel has no Area Manager assigned. Ask the admin to assign one before placing orders.').waitFor();
  await page.goto('/ck-orders/new?branch_id=b-nakheel');
  await banner(page).getByText('Nakheel has no Area Manager assigned.', { exact: false }).waitFor();
  assert.equal(await page.getByRole('link', { name: 'Request Exception' }).count(), 0);

  // Kitchen orders keep no schedule.
  await page.goto('/ck-orders/new?branch_id=b-malqa');
  await page.getByRole('heading', { name: 'New Central Kitchen Order' }).waitFor();
  assert.match(await banner(page).innerText(), /Ready to order/);
  assert.deepEqual(await rowsSettle(page, ['Croissant']), ['Croissant']);
  assert.deepEqual(page.pageErrors.map(String), []);
  await page.context().close();
});

test('an approved exception opens the gate for one order and is then used', async () => {
  insert('exception_requests', 'exc-airport', {
    reference_number: 'EXC-20260427-001', branch_id: 'b-airport', branch_name: 'Airport', order_type: 'Store Order',
    requested_for_date: '2026-04-28', reason: 'Event', status: 'Approved',
  });
  await server.setClock(MONDAY_EVENING);
  const page = await userPage('traveller', '/store-orders/new');
  assert.match(await banner(page).innerText(), /Ready to order\s+Airport · Delivery: 28 Apr 2026 · Approved exception/);
  await addItem(page, 'Paper Cup 8oz', 5);
  await submit(page);
  const [order] = ordersOf('b-airport');
  assert.equal(order.is_exception, true);
  const exception = JSON.parse(server.sql(`SELECT doc FROM exception_requests WHERE id = 'exc-airport'`));
  assert.equal(exception.used, true);

  await page.goto('/store-orders/new');
  await banner(page).getByText(`This branch already has a store order submitted today (${order.reference_number}). Only one per day is allowed.`).waitFor();
  // Tuesday is an ordering day, but the evening is outside the window and the exception is spent.
  await server.setClock(TUESDAY_EVENING);
  await page.reload();
  await banner(page).getByText(WINDOW_TEXT).waitFor();
  await page.context().close();
});

test('a second order the same day is refused, also after the first was rejected', async () => {
  await server.setClock(SUNDAY_WINDOW);
  const [first] = ordersOf('b-olaya');
  assert.ok(first, 'the first test placed the day\'s order');
  server.sql(`UPDATE orders SET doc = json_set(doc, '$.status', 'Rejected by Area Manager') WHERE json_extract(doc, '$.branch_id') = 'b-olaya'`);
  const page = await userPage('staff', '/store-orders/new');
  await banner(page).getByText(`This branch already has a store order submitted today (${first.reference_number}). Only one per day is allowed.`).waitFor();
  assert.equal(await page.locator('[data-hv-picker]').count(), 0);
  assert.equal(await page.getByRole('link', { name: 'Request Exception' }).count(), 0);
  await page.context().close();
});

test("an area manager's own order goes straight to the store manager's review", async () => {
  await server.setClock(SUNDAY_WINDOW);
  const page = await userPage('am', '/store-orders/new');
  assert.match(await banner(page).innerText(), /Ready to order\s+Diplomatic Quarter/);
  await addItem(page, 'Cookie Box', 2);
  await submit(page);
  const [order] = ordersOf('b-dq');
  assert.equal(order.status, 'Pending Store Manager Review');
  assert.equal(order.area_manager_notes, 'Auto-approved (submitted by Area Manager)');
  assert.deepEqual(order.status_timeline.map((e) => e.status),
    ['Draft', 'Submitted', 'Approved by Area Manager', 'Pending Store Manager Review']);
  await page.context().close();
});

test('POSTs that bypass the page are refused by the server with a clear message', async () => {
  insert('exception_requests', 'exc-malqa', {
    reference_number: 'EXC-20260427-002', branch_id: 'b-malqa', branch_name: 'Malqa', order_type: 'Store Order',
    requested_for_date: '2026-04-28', reason: 'Not theirs', status: 'Approved',
  });
  await server.setClock(SUNDAY_WINDOW);
  const page = await userPage('poster', '/store-orders/new');
  const csrf = await page.locator('meta[name=csrf-token]').getAttribute('content');
  async function post(fields) {
    const body = new URLSearchParams();
    for (const [k, v] of fields) body.append(k, v);
    const res = await page.request.post('/store-orders/new', {
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-CSRF-Token': csrf, 'HX-Request': 'true' },
      data: body.toString(),
      maxRedirects: 0,
    });
    const trigger = res.headers()['hx-trigger'];
    return { status: res.status(), redirect: res.headers()['hx-redirect'], toast: trigger ? JSON.parse(trigger)['hv-toast']?.title : undefined };
  }
  const lines = (...entries) => entries.flatMap(([id, qty, packs]) => [['item_id', id], ['qty', String(qty)], ['in_packs', packs ? '1' : '0']]);
  const good = [['branch_id', 'b-post'], ...lines(['i-cookie', 1, true])];

  const refusals = [
    { name: 'another branch', clock: SUNDAY_WINDOW, fields: [['branch_id', 'b-olaya'], ...lines(['i-cup', 1])],
      status: 403, toast: 'You cannot place orders for this branch.' },
    { name: 'outside the window', clock: SUNDAY_EARLY, fields: good, status: 400, toast: WINDOW_TEXT },
    { name: "another branch's exception", clock: MONDAY_EVENING, fields: good, status: 400, toast: DAY_TEXT },
    { name: 'an inactive item', clock: SUNDAY_WINDOW, fields: [['branch_id', 'b-post'], ...lines(['i-old', 1])],
      status: 400, toast: 'Old Cup is no longer available for ordering.' },
    { name: 'part of a pack', clock: SUNDAY_WINDOW, fields: [['branch_id', 'b-post'], ...lines(['i-cookie', 2.5, true])],
      status: 400, toast: 'Cookie Box can only be ordered in full Box' },
    { name: 'base units for a packed item', clock: SUNDAY_WINDOW, fields: [['branch_id', 'b-post'], ...lines(['i-cookie', 100])],
      status: 400, toast: 'The pack size of Cookie Box changed. Reload the page and enter it again.' },
  ];
  for (const r of refusals) {
    await server.setClock(r.clock);
    const answer = await post(r.fields);
    assert.deepEqual([answer.status, answer.toast], [r.status, r.toast], r.name);
  }
  assert.equal(ordersOf('b-post').length, 0);
  assert.equal(JSON.parse(server.sql(`SELECT doc FROM exception_requests WHERE id = 'exc-malqa'`)).used, undefined);

  await server.setClock(SUNDAY_WINDOW);
  const placed = await post(good);
  assert.equal(placed.status, 200);
  assert.match(placed.redirect, /^\/orders\/[0-9a-f-]+$/);
  const again = await post(good);
  const [order] = ordersOf('b-post');
  assert.deepEqual([again.status, again.toast],
    [409, `This branch already has a store order submitted today (${order.reference_number}). Only one per day is allowed.`]);
  assert.equal(ordersOf('b-post').length, 1);
  await page.context().close();
});

test('an order of 130 lines submits', async () => {
  await server.setClock(SUNDAY_WINDOW);
  const page = await userPage('bulk', '/store-orders/new');
  await page.getByRole('button', { name: 'Bulk', exact: true }).click();
  const adds = page.locator('[data-hv-picker-list] > li:not([hidden]) [data-hv-picker-add]:not([hidden])');
  assert.equal(await adds.count(), 130);
  for (let i = 0; i < 130; i++) await adds.first().click();
  assert.match(await page.locator('.hv-order-footer').innerText(), /130 lines\s+Total qty: 130/);
  await page.getByLabel('Notes (optional)').fill('Weekly restock. '.repeat(10));
  let posted = 0;
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/store-orders/new')) posted = (r.postData() || '').length;
  });
  await submit(page);
  assert.ok(posted > 8192, `the form was ${posted} bytes`);
  const [order] = ordersOf('b-big');
  assert.equal(order.lines.length, 130);
  await page.context().close();
});

test('the catalog shows one page and the server finds the rest; chosen lines survive a search', async () => {
  await server.setClock(SUNDAY_WINDOW);
  const page = await userPage('searcher', '/store-orders/new');
  await page.getByText('Showing 200 of 234 items. Search to find the others.').waitFor();
  assert.equal(await catalogRow(page, 'Zaatar Mix').count(), 0);
  await addItem(page, 'Cookie Box', 2);
  await page.getByPlaceholder('Search items by name, code, or Arabic...').fill('zaatar');
  await catalogRow(page, 'Zaatar Mix').waitFor();
  assert.deepEqual(await rowsSettle(page, ['Zaatar Mix']), ['Zaatar Mix']);
  await addItem(page, 'Zaatar Mix', 3);
  // The chip asks the server too, with the search.
  await page.getByRole('button', { name: 'Spares', exact: true }).click();
  await page.getByPlaceholder('Search items by name, code, or Arabic...').fill('spare part 99');
  await catalogRow(page, 'Spare part 99').waitFor();
  assert.match(await page.locator('.hv-order-footer').innerText(), /2 lines\s+Total qty: 83/);
  await submit(page);
  const [order] = ordersOf('b-search');
  assert.deepEqual(order.lines.map((l) => [l.name_en, l.requested_qty]).sort(), [['Cookie Box', 80], ['Zaatar Mix', 3]]);
  assert.deepEqual(page.pageErrors.map(String), []);
  await page.context().close();
});

test('the picker works on a phone', async () => {
  await server.setClock(MONDAY_EVENING);
  const page = await userPage('twobranch', '/ck-orders/new?branch_id=b-malqa', { width: 390, height: 844 });
  await addItem(page, 'Croissant', 12);
  await line(page, 'Croissant').getByText('CK-0001 · Pcs').waitFor();
  await shot(page, 'order-new-kitchen-390x844');
  await line(page, 'Croissant').scrollIntoViewIfNeeded();
  await shot(page, 'order-new-kitchen-selected-390x844');
  const width = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(width[0] <= width[1], `the page is ${width[0]}px wide in a ${width[1]}px window`);
  const submitButton = page.getByRole('button', { name: 'Submit Order' });
  const box = await submitButton.boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390 && box.y + box.height <= 844, `the submit button is at ${JSON.stringify(box)}`);
  await submit(page);
  const [order] = ordersOf('b-malqa');
  assert.deepEqual([order.order_type, order.reference_number, order.lines[0].requested_qty],
    ['Central Kitchen Order', 'CK-REQ-20260427-001', 12]);
  await page.context().close();
});
