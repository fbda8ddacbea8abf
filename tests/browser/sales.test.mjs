// Recording a day's sales and correcting stock by hand, as the people who do it: a branch
// employee records direct quantities and a combo (the search hides rows that still count), the
// stock drops and the sale heads the list; a quantity above the stock is refused with its
// figures and writes nothing; a double click records one sale. An administrator applies an
// adjustment; a branch employee's direct post is refused. Both screens fit a phone, and
// someone not limited to branches picks the branch the table shows.
// With HV_SCREENSHOTS=<dir> the screens are saved there.
// Run: node --test tests/browser/sales.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
const users = {};

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
const onHand = (itemId) => Number(server.sql(
  `SELECT json_extract(doc, '$.current_stock') FROM branch_stock WHERE json_extract(doc, '$.branch_id') = 'b-olaya' AND json_extract(doc, '$.item_id') = ${quote(itemId)}`).trim());
const count = (table) => Number(server.sql(`SELECT count(*) FROM ${table}`).trim());

// id, code, name, Arabic name, balance at Olaya, active
const ITEMS = [
  ['i-milk', 'ST-0002', 'Milk', 'حليب', 40, true],
  ['i-cup', 'ST-0003', 'Paper Cup', 'كوب', 50, true],
  ['i-beans', 'ST-0004', 'Coffee Beans', 'بن', 12, true],
  ['i-old', 'ST-0009', 'Old Syrup', 'شراب', 10, false],
  ['i-none', 'ST-0010', 'Sugar Sachet', 'سكر', 0, true],
];

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  server.insert('branches', 'b-olaya', { name: 'Olaya', code: 'OLY', active: true });
  server.insert('branches', 'b-malqa', { name: 'Malqa', code: 'MLQ', active: true });
  for (const [id, code, name, ar, balance, active] of ITEMS) {
    server.insert('items', id, { item_code: code, name_en: name, name_ar: ar, unit: 'Pcs', category: 'General', source_type: 'Store', active });
    server.insert('branch_stock', `s-${id}`, { branch_id: 'b-olaya', branch_name: 'Olaya', item_id: id, item_code: code, name_en: name,
      unit: 'Pcs', current_stock: balance, last_movement_date: '2026-04-01' });
  }
  server.insert('combos', 'c-breakfast', { combo_code: 'CMB-01', name_en: 'Breakfast Combo', active: true,
    components: [{ item_id: 'i-milk', quantity: 1, unit: 'Pcs', name_en: 'Milk' }, { item_id: 'i-cup', quantity: 2, unit: 'Pcs', name_en: 'Paper Cup' }] });
  server.insert('combos', 'c-party', { combo_code: 'CMB-02', name_en: 'Party Box', active: true,
    components: [{ item_id: 'i-beans', quantity: 100, unit: 'Pcs', name_en: 'Coffee Beans' }] });
  users.staff = server.createUser({ email: 'staff@example.com', role: 'branch_staff', name: 'Staff' });
  server.assignBranches('staff@example.com', ['b-olaya']);
  users.admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Admin' });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);
const toast = (page, text) => page.locator('#hv-toasts .hv-toast').filter({ hasText: text }).first().waitFor();
const itemRow = (page, name) => page.locator('tr[data-sale-row]').filter({ hasText: name });
const qty = (page, name) => itemRow(page, name).locator('input[data-sale-qty]');

// Nothing wider than the window, and the main action on screen and not covered.
async function assertFitsAndReaches(page, action, label) {
  const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(scroll <= client, `${label}: the page is ${scroll}px wide in a ${client}px window`);
  await action.scrollIntoViewIfNeeded();
  const hit = await action.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return top === el || el.contains(top) ? '' : (top ? top.outerHTML.slice(0, 160) : 'nothing');
  });
  assert.equal(hit, '', `${label}: something covers the main action`);
}

test('a branch employee records direct quantities and a combo; the stock drops and the sale heads the list', async () => {
  const page = await userPage('staff', '/sales');
  await page.getByText('No sales recorded yet').waitFor();
  await page.getByRole('link', { name: 'Manual Entry' }).click();
  await page.waitForURL(/\/sales\/new$/);
  // A branch employee records for their own branch: no choice offered.
  assert.equal(await page.locator('#sale-branch').count(), 0);
  // Only active items with stock on hand are listed, each with its on-hand figure.
  const names = await page.locator('tr[data-sale-row] td:first-child .fw-semibold').allInnerTexts();
  assert.deepEqual(names, ['Coffee Beans', 'Milk', 'Paper Cup']);
  assert.match(await itemRow(page, 'Milk').innerText(), /ST-0002 · Pcs\s+40/);
  // The combo's Max is its scarcest component; one that cannot be made is shown as 0 and locked.
  assert.match(await page.locator('[data-sale-combo=c-breakfast]').innerText(), /1 Pcs Milk \+ 2 Pcs Paper Cup[\s\S]*Max 25/);
  assert.equal(await page.locator('[data-sale-combo=c-party] input[data-sale-qty]').isDisabled(), true);

  await qty(page, 'Milk').fill('3');
  const search = page.getByPlaceholder('Search item...');
  await search.fill('CUP');
  assert.equal(await itemRow(page, 'Milk').isVisible(), false);
  await qty(page, 'Paper Cup').fill('4');
  await search.fill('zzz');
  await page.getByText('No items match your search.').waitFor();
  await search.fill('بن');
  assert.equal(await itemRow(page, 'Coffee Beans').isVisible(), true);
  assert.equal(await itemRow(page, 'Paper Cup').isVisible(), false);
  await search.fill('paper');
  // A combo count above its Max is flagged.
  const combo = page.locator('[data-sale-combo=c-breakfast] input[data-sale-qty]');
  await combo.fill('26');
  await page.locator('[data-sale-combo=c-breakfast]').getByText('exceeds available').waitFor();
  await combo.fill('2');
  await page.getByLabel('Notes (optional)').fill('closing count');
  await screenshot(page, 'sales-new-filled', { fullPage: true });
  // The milk line is hidden by the search and still recorded.
  await page.getByRole('button', { name: 'Submit Sales' }).click();
  await page.waitForURL(/\/sales$/);
  await toast(page, 'Sales recorded');
  assert.equal(onHand('i-milk'), 40 - 3 - 2);
  assert.equal(onHand('i-cup'), 50 - 4 - 4);
  const sale = JSON.parse(server.sql("SELECT doc FROM sales").trim());
  assert.deepEqual(sale.lines.map((l) => [l.item_id, l.quantity]), [['i-milk', 3], ['i-cup', 4], ['combo:c-breakfast', 2]]);
  assert.equal(sale.notes, 'closing count');
  const row = page.locator('[data-sale-id]').first();
  assert.match(await row.innerText(), new RegExp(`${sale.reference_number}[\\s\\S]*Olaya · Daily · [\\s\\S]*3 items`));
  assert.match(sale.reference_number, /^SAL-\d{8}-001$/);
  await screenshot(page, 'sales-list', { fullPage: true });
});

test('a quantity above the stock is flagged, refused with its figures and writes nothing', async () => {
  const page = await userPage('staff', '/sales/new');
  const before = count('sales');
  await qty(page, 'Coffee Beans').fill('13');
  assert.match(await qty(page, 'Coffee Beans').getAttribute('class'), /is-invalid/);
  await page.getByRole('button', { name: 'Submit Sales' }).click();
  await toast(page, '"Coffee Beans" exceeds stock (12 available, 13 required)');
  assert.equal(count('sales'), before);
  assert.equal(onHand('i-beans'), 12);
  // Nothing at all entered.
  await qty(page, 'Coffee Beans').fill('');
  await page.getByRole('button', { name: 'Submit Sales' }).click();
  await toast(page, 'Enter at least one sale quantity');
  assert.match(page.url(), /\/sales\/new$/);
});

test('a double click on Submit records one sale', async () => {
  const page = await userPage('staff', '/sales/new');
  const before = count('sales');
  const cups = onHand('i-cup');
  await qty(page, 'Paper Cup').fill('1');
  await page.getByRole('button', { name: 'Submit Sales' }).dblclick();
  await page.waitForURL(/\/sales$/);
  await toast(page, 'Sales recorded');
  assert.equal(count('sales'), before + 1);
  assert.equal(onHand('i-cup'), cups - 1);
});

test('an administrator applies an adjustment; a branch employee cannot', async () => {
  const page = await userPage('admin', '/adjustments');
  await page.getByText('No adjustments recorded').waitFor();
  await page.getByRole('link', { name: 'New Adjustment' }).click();
  await page.waitForURL(/\/adjustments\/new$/);
  await page.getByLabel('Branch').selectOption('b-olaya');
  await page.getByLabel('Item').selectOption({ label: 'Milk (ST-0002)' });
  await page.getByLabel('Type').selectOption('Decrease');
  await page.getByLabel('Quantity').fill('2.5');
  await page.getByRole('button', { name: 'Apply Adjustment' }).click();
  await toast(page, 'Fill all fields');
  await page.getByLabel('Reason').fill('Spilled at closing');
  const milk = onHand('i-milk');
  await screenshot(page, 'adjustment-new', { fullPage: true });
  await page.getByRole('button', { name: 'Apply Adjustment' }).click();
  await page.waitForURL(/\/adjustments$/);
  await toast(page, 'Adjustment applied');
  assert.equal(onHand('i-milk'), milk - 2.5);
  const row = await page.locator('[data-adjustment-id]').first().innerText();
  assert.match(row, /ADJ-\d{8}-001\s+Olaya\s+Milk\s+Decrease\s+2\.5 Pcs\s+Spilled at closing\s+admin@example\.com/);
  await screenshot(page, 'adjustments-list', { fullPage: true });

  const staff = await userPage('staff', '/sales');
  const status = await staff.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch('/adjustments/new', { method: 'POST', headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' },
      body: new URLSearchParams({ branch_id: 'b-olaya', item_id: 'i-milk', adjustment_type: 'Increase', quantity: '5', reason: 'x' }) });
    return r.status;
  });
  assert.equal(status, 403);
  assert.equal(count('adjustments'), 1);
  assert.equal(onHand('i-milk'), milk - 2.5);
});

test('the screens fit a phone and a desktop; the POS cart entry opens from the list', async () => {
  for (const viewport of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
    const size = `${viewport.width}`;
    const staff = await userPage('staff', '/sales/new', viewport);
    await assertFitsAndReaches(staff, staff.getByRole('button', { name: 'Submit Sales' }), `sale entry ${size}`);
    // The on-hand figure sits beside its quantity field on one line.
    const [figure, field] = await Promise.all([itemRow(staff, 'Milk').locator('td').nth(1).boundingBox(),
      qty(staff, 'Milk').boundingBox()]);
    assert.ok(Math.abs(figure.y + figure.height / 2 - (field.y + field.height / 2)) < 8, `${size}: on hand and quantity are not side by side`);
    await screenshot(staff, `sales-new-${size}`, { fullPage: true });
    await staff.goto(`${server.baseUrl}/sales`);
    await assertFitsAndReaches(staff, staff.getByRole('link', { name: 'Manual Entry' }), `sales list ${size}`);
    await screenshot(staff, `sales-list-${size}`, { fullPage: true });
    const admin = await userPage('admin', '/adjustments/new', viewport);
    await assertFitsAndReaches(admin, admin.getByRole('button', { name: 'Apply Adjustment' }), `adjustment form ${size}`);
    await screenshot(admin, `adjustment-new-${size}`, { fullPage: true });
    await admin.goto(`${server.baseUrl}/adjustments`);
    await assertFitsAndReaches(admin, admin.getByRole('link', { name: 'New Adjustment' }), `adjustments ${size}`);
    await screenshot(admin, `adjustments-${size}`, { fullPage: true });
  }
  // Someone not limited to branches chooses one; the table follows the choice.
  const admin = await userPage('admin', '/sales/new');
  assert.equal(await admin.getByLabel('Branch').inputValue(), 'b-malqa');
  await admin.getByText('No items in stock for this branch.').waitFor();
  await admin.getByLabel('Branch').selectOption('b-olaya');
  await itemRow(admin, 'Milk').waitFor();
  assert.match(admin.url(), /branch_id=b-olaya/);

  const staff = await userPage('staff', '/sales');
  await staff.getByRole('link', { name: 'POS Cart Entry' }).click();
  await staff.waitForURL(/\/sales\/new-pos$/);
  await staff.getByRole('heading', { name: 'New POS Sale (Attribution)' }).waitFor();
});
