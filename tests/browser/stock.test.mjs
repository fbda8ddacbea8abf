// Current Stock end to end: one branch's balances with pack display, the
// filters and the branch selector, the empty state, a branch-scoped user, and
// the page at the desktop and phone sizes (saved as PNGs with HV_SCREENSHOTS=<dir>).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

const SHOTS = process.env.HV_SCREENSHOTS;

let server;
let browser;
let admin;
let staff;

// Branches and items as stored records; balance rows as the stock operation leaves them.
const BRANCHES = [
  ['b-olaya', 'Olaya Boulevard', 'OLY', '2026-01-01T00:00:00.000Z'],
  ['b-malqa', 'Malqa', 'MLQ', '2026-01-02T00:00:00.000Z'],
  ['b-empty', 'Airport', 'AIR', '2026-01-03T00:00:00.000Z'],
];
const ITEMS = [
  { id: 'i-cookie', item_code: 'CK-0200', name_en: 'Chocolate Chip Cookie', name_ar: 'كوكيز بالشوكولاتة', unit: 'Pcs',
    source_type: 'Central Kitchen', category: 'Bakery', is_packed: true, pack_unit: 'Box', pieces_per_pack: 40 },
  { id: 'i-latte', item_code: 'ST-0100', name_en: 'Oat Milk', name_ar: 'حليب الشوفان', unit: 'Ltr',
    source_type: 'Store', category: 'Dairy' },
  { id: 'i-cups', item_code: 'ST-0200', name_en: 'Paper Cup 8oz', name_ar: 'كوب ورقي', unit: 'Pcs',
    source_type: 'Store', category: '' },
];
// branch, item, balance, last movement
const STOCK = [
  ['b-olaya', 'i-cookie', 100, '2026-04-26T12:48:00.000Z'],
  ['b-olaya', 'i-latte', 12.5, '2026-04-26T10:00:00.000Z'],
  ['b-olaya', 'i-cups', -3, '2026-04-25T08:15:00.000Z'],
  ['b-malqa', 'i-latte', 4, '2026-04-24T09:00:00.000Z'],
];

const q = (v) => `'${String(v).replaceAll("'", "''")}'`;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  staff = server.createUser({ email: 'staff@example.com', role: 'branch_staff', name: 'Sam Staff' });
  const stmts = [];
  for (const [id, name, code, at] of BRANCHES)
    stmts.push(`INSERT INTO branches (id, created_at, updated_at, doc) VALUES (${q(id)}, ${q(at)}, ${q(at)}, ${q(JSON.stringify({ name, code, active: true }))})`);
  for (const { id, ...doc } of ITEMS)
    stmts.push(`INSERT INTO items (id, created_at, updated_at, doc) VALUES (${q(id)}, '2026-01-01', '2026-01-01', ${q(JSON.stringify(doc))})`);
  STOCK.forEach(([branch, itemId, balance, at], n) => {
    const item = ITEMS.find((i) => i.id === itemId);
    const branchName = BRANCHES.find((b) => b[0] === branch)[1];
    const doc = { branch_id: branch, branch_name: branchName, item_id: itemId, item_code: item.item_code,
      name_en: item.name_en, name_ar: item.name_ar, unit: item.unit, source_type: item.source_type,
      category: item.category, current_stock: balance, last_movement_date: at };
    stmts.push(`INSERT INTO branch_stock (id, created_at, updated_at, doc) VALUES ('s-${n}', ${q(at)}, ${q(at)}, ${q(JSON.stringify(doc))})`);
  });
  stmts.push(`UPDATE users SET doc = json_set(doc, '$.assigned_branch_ids', json('["b-olaya"]')) WHERE json_extract(doc, '$.email') = 'staff@example.com'`);
  server.sql(stmts.join(';\n'));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function openStock(user, query = '', viewport = {}) {
  const page = await newPage(browser, server.baseUrl, viewport);
  await signIn(page, server.baseUrl, user, `/stock${query}`);
  await page.getByRole('heading', { name: 'Current Stock' }).waitFor();
  return page;
}

const rows = (page) => page.locator('#stock-list tbody tr');
const codes = (page) => page.locator('#stock-list tbody tr td[data-label=Code]').allInnerTexts();

test('an administrator sees the chosen branch newest movement first, packs with pieces beneath', async () => {
  const page = await openStock(admin, '?branch=b-olaya');
  await page.getByText('Live inventory by branch').waitFor();
  assert.deepEqual(await codes(page), ['CK-0200', 'ST-0100', 'ST-0200']);
  const headers = await page.locator('#stock-list thead th').allTextContents();
  assert.deepEqual(headers.slice(0, 7), ['Code', 'Item', 'Category', 'Source', 'On Hand', 'Unit', 'Last Movement']);

  const cookie = rows(page).filter({ hasText: 'CK-0200' });
  assert.equal(await cookie.locator('td[data-label="On Hand"] .hv-qty-value').innerText(), '2.5 Box');
  assert.equal(await cookie.locator('td[data-label="On Hand"] .hv-qty-base').innerText(), '= 100 Pcs');
  assert.match(await cookie.locator('td[data-label=Unit]').innerText(), /^Box\s+of 40 Pcs$/);
  assert.match(await cookie.locator('td[data-label=Item]').innerText(), /Chocolate Chip Cookie\s+كوكيز بالشوكولاتة/);
  assert.equal(await cookie.locator('td[data-label="Last Movement"]').innerText(), '26 Apr 2026, 03:48 pm');
  assert.equal(await cookie.getByRole('link', { name: 'View Item Movement' }).getAttribute('href'),
    '/reports?report=item_ledger&itemId=i-cookie&branchId=b-olaya');

  const milk = rows(page).filter({ hasText: 'ST-0100' });
  assert.equal(await milk.locator('td[data-label="On Hand"]').innerText(), '12.5');
  assert.equal(await milk.locator('td[data-label=Unit]').innerText(), 'Ltr');
  const cups = rows(page).filter({ hasText: 'ST-0200' });
  assert.equal(await cups.locator('td[data-label=Category]').innerText(), '—');
  // At or below zero the balance is red; above it is not.
  const red = (row) => row.locator('[data-on-hand]').evaluate((el) => el.classList.contains('text-danger'));
  assert.equal(await red(cups), true);
  assert.equal(await red(milk), false);
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test('filters and the branch selector narrow the list in place and keep the address', async () => {
  const page = await openStock(admin);
  // The newest branch comes first: the airport, which has no stock yet.
  const picker = page.locator('select[name=branch]');
  assert.equal(await picker.inputValue(), 'b-empty');
  await page.getByText('No stock records').waitFor();
  await page.getByText('Once orders are received or opening balances set, stock appears here.').waitFor();

  await picker.selectOption('b-olaya');
  await rows(page).filter({ hasText: 'CK-0200' }).waitFor();
  await page.waitForURL(/branch=b-olaya/);

  await page.fill('input[name=q]', '  OAT ');
  await page.waitForFunction(() => document.querySelectorAll('#stock-list tbody tr').length === 1);
  assert.deepEqual(await codes(page), ['ST-0100']);

  await page.fill('input[name=q]', 'كوب');
  await page.waitForFunction(() => document.querySelector('#stock-list tbody tr td')?.innerText === 'ST-0200');

  await page.fill('input[name=q]', '');
  await page.selectOption('select[name=source]', 'Central Kitchen');
  // The list before (one row too) may still be showing: wait for the new one.
  await page.waitForFunction(() => document.querySelector('#stock-list tbody tr td')?.innerText === 'CK-0200');
  assert.deepEqual(await codes(page), ['CK-0200']);
  await page.waitForURL(/source=Central\+Kitchen|source=Central%20Kitchen/);

  await picker.selectOption('b-malqa');
  await page.getByText('No stock records').waitFor();
  await page.selectOption('select[name=source]', '');
  await rows(page).filter({ hasText: 'ST-0100' }).waitFor();
  assert.equal(await rows(page).count(), 1);
  await page.context().close();
});

test('a user of one branch sees that branch only, without a selector', async () => {
  const page = await openStock(staff, '?branch=b-malqa');
  assert.equal(await page.locator('select[name=branch]').count(), 0);
  assert.deepEqual(await codes(page), ['CK-0200', 'ST-0100', 'ST-0200']);
  assert.equal(await page.getByText('Malqa').count(), 0);
  await page.context().close();
});

test('the page fits the desktop and the phone', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const page = await openStock(admin, '?branch=b-olaya', viewport);
    await rows(page).first().waitFor();
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${viewport.width}px: the page is ${overflow}px wider than the window`);
    if (viewport.width >= 1280) {
      const tops = await page.locator('.hv-filters > :is(input, select)').evaluateAll((els) =>
        els.map((el) => Math.round(el.getBoundingClientRect().top)));
      assert.equal(new Set(tops).size, 1, `filter rows at ${tops}`);
    }
    if (SHOTS) {
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SHOTS, `stock-${viewport.width}.png`), fullPage: true });
    }
    await page.context().close();
  }
});
