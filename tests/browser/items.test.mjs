// Stock items end to end: create, edit, filter and sort as an administrator;
// the rules the server keeps even when the form is bypassed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

let server;
let browser;
let admin;
let staff;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  staff = server.createUser({ email: 'staff@example.com', role: 'branch_staff', name: 'Sam Staff' });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function adminPage(viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await signIn(page, server.baseUrl, admin, '/master/items');
  return page;
}

const itemRow = (page, code) => page.locator(`#items-list tr`, { hasText: code });
const stored = (code) =>
  JSON.parse(server.sql(`SELECT doc FROM items WHERE json_extract(doc,'$.item_code') = '${code}'`) || 'null');

async function openAddDialog(page) {
  await page.getByRole('button', { name: 'Add stock item' }).click();
  await page.getByRole('heading', { name: 'Add new item' }).waitFor();
}

test('an administrator creates a loose and a packed item', async () => {
  const page = await adminPage();
  await page.getByText('No items match your filters').waitFor();

  await openAddDialog(page);
  await page.fill('input[name=item_code]', 'ST-0100');
  await page.fill('input[name=name_en]', 'Paper Cup 8oz');
  await page.fill('input[name=name_ar]', 'كوب ورقي');
  await page.selectOption('select[name=source_type]', 'Store');
  await page.fill('input[name=category]', 'General');
  await page.fill('input[name=cost_per_base_unit]', '0.35');
  await page.getByRole('button', { name: 'Create item' }).click();
  await page.getByText('Created Paper Cup 8oz').first().waitFor();
  await itemRow(page, 'ST-0100').waitFor();

  await openAddDialog(page);
  await page.fill('input[name=item_code]', 'CK-0200');
  await page.fill('input[name=name_en]', 'Cookie Box');
  await page.check('input[name=is_packed]');
  const create = page.getByRole('button', { name: 'Create item' });
  assert.equal(await create.isDisabled(), true, 'pack block incomplete');
  await page.fill('input[name=pack_unit]', 'Box');
  await page.fill('input[name=pieces_per_pack]', '40');
  await page.getByText('1 Box = 40 Pcs').waitFor();
  await create.click();
  await page.getByText('Created Cookie Box').first().waitFor();
  await itemRow(page, 'CK-0200').getByText('40 Pcs / Box').waitFor();

  const cup = stored('ST-0100');
  assert.equal(cup.source_type, 'Store');
  assert.equal(cup.cost_per_base_unit, 0.35);
  assert.equal(cup.cost_currency, 'SAR');
  assert.ok(cup.cost_updated_at);
  const box = stored('CK-0200');
  assert.deepEqual([box.is_packed, box.pack_unit, box.pieces_per_pack], [true, 'Box', 40]);
  await page.context().close();
});

test('a code that differs only in case is refused, in the form and on the server', async () => {
  const page = await adminPage();
  await openAddDialog(page);
  // A name of blanks is no name.
  await page.fill('input[name=item_code]', 'ST-0999');
  await page.fill('input[name=name_en]', '   ');
  assert.equal(await page.getByRole('button', { name: 'Create item' }).isDisabled(), true);
  await page.fill('input[name=item_code]', 'st-0100');
  await page.fill('input[name=name_en]', 'Duplicate');
  await page.getByText('This code already exists.').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Create item' }).isDisabled(), true);

  // Bypassing the form: the server and the database still refuse it.
  const result = await page.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const body = new URLSearchParams({ item_code: 'St-0100', name_en: 'Dup', source_type: 'Store', unit: 'Pcs', active: 'true' });
    const r = await fetch('/master/items', { method: 'POST', body, headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' } });
    return { status: r.status, trigger: r.headers.get('HX-Trigger') };
  });
  assert.match(result.trigger, /Save failed: This code already exists\./);
  assert.equal(server.sql("SELECT COUNT(*) FROM items WHERE lower(json_extract(doc,'$.item_code')) = 'st-0100'").trim(), '1');
  await page.context().close();
});

test('editing keeps an emptied Arabic name, stores an emptied cost as null and clears packs', async () => {
  const page = await adminPage();
  await itemRow(page, 'CK-0200').getByRole('button', { name: /Edit item/ }).click();
  await page.getByRole('heading', { name: 'Edit · Cookie Box' }).waitFor();
  assert.equal(await page.locator('input[name=item_code]').isDisabled(), true);
  await page.getByText('Item code cannot be changed.').waitFor();
  await page.fill('input[name=name_ar]', '');
  await page.uncheck('input[name=is_packed]');
  await page.getByRole('button', { name: 'Save changes' }).click();
  await page.getByText('Updated Cookie Box').first().waitFor();
  const box = stored('CK-0200');
  assert.deepEqual([box.is_packed, box.pack_unit, box.pack_unit_ar, box.pieces_per_pack], [false, '', '', 0]);

  await itemRow(page, 'ST-0100').getByRole('button', { name: /Edit item/ }).click();
  await page.getByRole('heading', { name: 'Edit · Paper Cup 8oz' }).waitFor();
  await page.fill('input[name=name_ar]', '');
  await page.fill('input[name=cost_per_base_unit]', '');
  await page.getByRole('button', { name: 'Save changes' }).click();
  await page.getByText('Updated Paper Cup 8oz').first().waitFor();
  const cup = stored('ST-0100');
  assert.equal(cup.name_ar, 'كوب ورقي');
  assert.equal(cup.cost_per_base_unit, null);
  await page.context().close();
});

test('filters and sorting narrow and order the list', async () => {
  const page = await adminPage();
  const codes = () => page.locator('#items-list tbody tr td:first-child').allTextContents();
  await page.fill('input[name=q]', 'cookie');
  await page.waitForFunction(() => document.querySelectorAll('#items-list tbody tr').length === 1);
  assert.match((await codes())[0], /CK-0200/);
  await page.fill('input[name=q]', 'كوب');
  await page.waitForFunction(() => document.querySelector('#items-list tbody tr td')?.textContent.includes('ST-0100'));
  await page.fill('input[name=q]', '');
  await page.selectOption('select[name=source]', 'Store');
  await page.waitForFunction(() => document.querySelectorAll('#items-list tbody tr').length === 1);
  await page.selectOption('select[name=source]', '');
  await page.waitForFunction(() => document.querySelectorAll('#items-list tbody tr').length === 2);
  assert.deepEqual((await codes()).map((c) => c.trim()), ['CK-0200', 'ST-0100']);
  await page.getByRole('link', { name: 'Code' }).click();
  await page.waitForFunction(() => document.querySelector('#items-list tbody tr td')?.textContent.includes('ST-0100'));
  assert.match(page.url(), /dir=desc/);
  // A filter chosen after the sort keeps it.
  await page.selectOption('select[name=pack]', 'loose');
  await page.waitForFunction(() => new URL(location.href).searchParams.get('pack') === 'loose');
  assert.match(page.url(), /dir=desc/);
  assert.deepEqual((await codes()).map((c) => c.trim()), ['ST-0100', 'CK-0200']);
  await page.context().close();
});

test('after a save the header count and the category filter follow without a reload', async () => {
  const page = await adminPage();
  const subtitle = page.locator('#items-header');
  await subtitle.getByText('Inventory layer · 2 items').waitFor();
  await openAddDialog(page);
  await page.fill('input[name=item_code]', 'ST-0300');
  await page.fill('input[name=name_en]', 'Napkin');
  await page.fill('input[name=category]', 'Paper Goods');
  await page.fill('input[name=subcategory]', 'Napkins');
  await page.getByRole('button', { name: 'Create item' }).click();
  await subtitle.getByText('Inventory layer · 3 items').waitFor();
  await page.locator('#items-category option', { hasText: 'Paper Goods' }).waitFor({ state: 'attached' });
  // The replaced options still filter.
  await page.selectOption('select[name=category]', 'Paper Goods');
  await page.waitForFunction(() => document.querySelectorAll('#items-list tbody tr').length === 1);

  // The dialog suggests the subcategories of the category typed.
  await openAddDialog(page);
  const offered = () => page.locator('#f-subcategory-list option:not([disabled])').evaluateAll(
    (options) => options.map((o) => o.value));
  assert.deepEqual(await offered(), ['Napkins']);
  await page.fill('input[name=category]', 'General');
  assert.deepEqual(await offered(), []);
  await page.fill('input[name=category]', 'Paper Goods');
  assert.deepEqual(await offered(), ['Napkins']);
  await page.context().close();
});

test('a non-administrator is refused the page, its dialog and its saves', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, server.baseUrl, staff, '/master/items');
  assert.equal(new URL(page.url()).pathname, '/');
  await page.getByText("You don't have access to that page").first().waitFor();
  const before = server.sql('SELECT COUNT(*) FROM items').trim();
  const statuses = await page.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const body = new URLSearchParams({ item_code: 'X-1', name_en: 'Sneaky', source_type: 'Store', unit: 'Pcs' });
    const post = await fetch('/master/items', { method: 'POST', body, headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' } });
    const dialog = await fetch('/master/items/new', { headers: { 'HX-Request': 'true' } });
    return [post.status, dialog.status];
  });
  assert.deepEqual(statuses, [403, 403]);
  assert.equal(server.sql('SELECT COUNT(*) FROM items').trim(), before);
  await context.close();
});
