// The sales catalog's core screens end to end: a SKU created through the stock item picker,
// edited, refused on the server with what was typed kept, duplicated, deleted, archived and
// restored; the recipe editor with two administrators; and each screen at a desktop and a
// phone size (no overflow, the main action takes a click).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { checkScreen, VIEWPORTS } from './lib/screen_checks.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
let admin;
let admin2;
let staff;

const ITEMS = [
  ['i-milk', { item_code: 'ST-MILK', name_en: 'Whole Milk 1L', name_ar: 'حليب', category: 'Dairy', source_type: 'Store', unit: 'L', active: true }],
  ['i-bean', { item_code: 'CK-BEAN', name_en: 'Espresso Beans', category: 'Coffee', source_type: 'Central Kitchen', unit: 'Kg', active: true,
    is_packed: true, pack_unit: 'Box', pieces_per_pack: 20 }],
  ['i-cup', { item_code: 'ST-CUP', name_en: 'Paper Cup 8oz', category: 'Packaging', source_type: 'Both', unit: 'Pcs', active: true }],
  ['i-old', { item_code: 'ST-OLD', name_en: 'Old Milk Powder', category: 'Dairy', source_type: 'Store', unit: 'Kg', active: false }],
  ['i-gas', { item_code: 'ST-GAS', name_en: 'Gas Cylinder', category: 'Utility', source_type: 'Store', unit: 'Pcs', active: true, can_be_stocked: false }],
];

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  admin2 = server.createUser({ email: 'admin2@example.com', role: 'super_admin', name: 'Bo Admin' });
  staff = server.createUser({ email: 'staff@example.com', role: 'store_staff', name: 'Sam Staff' });
  ITEMS.forEach(([id, doc], i) => server.insert('items', id, doc, `2026-04-01T00:00:0${i}.000Z`));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const storedSku = (code) =>
  JSON.parse(server.sql(`SELECT json_set(doc, '$.id', id) FROM sales_sku WHERE json_extract(doc,'$.sales_sku_code') = '${code}'`) || 'null');
const dialog = (page) => page.locator('#hv-modal-slot .modal.show');
const skuRow = (page, code) => page.locator(`#skus-list [data-sku-code="${code}"]`);
// A step of a SKU's actions menu.
async function skuAction(page, code, name) {
  await skuRow(page, code).getByRole('button', { name: 'More actions' }).click();
  await skuRow(page, code).getByRole('button', { name }).click();
}
const footer = (page) => page.locator('#sku-footer');

async function openNewSku(page) {
  await page.locator('#skus-header').getByRole('button', { name: 'Add Sales SKU' }).click();
  await page.getByRole('heading', { name: 'Add Sales SKU' }).waitFor();
}

test('an administrator creates a direct SKU through the picker, then edits it', async () => {
  const page = await signedInPage(browser, server, admin, '/master/sales-skus');
  await openNewSku(page);
  await footer(page).getByText('Add a SKU code first.').waitFor();
  await page.locator('#f-sku-code').pressSequentially('pos-latte');
  assert.equal(await page.locator('#f-sku-code').inputValue(), 'POS-LATTE');
  await footer(page).getByText('Add an English name.').waitFor();
  await page.fill('#f-sku-name-en', 'Hot Latte');
  await page.fill('#f-sku-category', 'Dairy');
  await footer(page).getByText('Pick a linked stock item or switch to Recipe-based.').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Create SKU' }).isDisabled(), true);

  await page.getByRole('button', { name: /Browse stock items/ }).click();
  const picker = page.locator('#sku-picker');
  await page.locator('#sku-picker[data-hv-ready]').waitFor();
  await picker.getByText('For Sales SKU Hot Latte · Dairy').waitFor();
  // Suggested: the milk shares the category; the inactive item is never offered.
  await picker.getByText('Recommended for Hot Latte').waitFor();
  assert.equal(await picker.getByText('ST-OLD').count(), 0);
  await picker.locator('#sku-picker-q').fill('bean');
  await picker.getByText('1 item · double-click to link instantly').waitFor();
  await picker.locator('[data-hv-sku-card="i-bean"]').click();
  await picker.getByText('Selected item').waitFor();
  await picker.getByText('Not linked by any other Sales SKU yet.').waitFor();
  await picker.getByText('Category mismatch: SKU is "Dairy", item is "Coffee".').waitFor();
  await picker.getByRole('button', { name: 'Link this item' }).click();
  await page.locator('#sku-form').waitFor({ state: 'visible' });
  await page.locator('.hv-sku-linked').getByText('CK-BEAN').waitFor();
  // Linking sets the deduction to 1; a packed item offers the full pack.
  assert.equal(await page.locator('#f-sku-qty').inputValue(), '1');
  await page.getByText('1 sold = 1 Kg deducted from CK-BEAN (≈ 0.05 Box).').waitFor();
  await page.fill('#f-sku-qty', '0');
  await footer(page).getByText('Deduction qty must be greater than 0.').waitFor();
  await page.getByRole('button', { name: 'Full Box (20)' }).click();
  await page.getByText('1 sold = 20 Kg deducted from CK-BEAN (≈ 1 Box).').waitFor();
  const create = page.getByRole('button', { name: 'Create SKU' });
  await page.waitForFunction(() => !document.querySelector('#sku-footer button[type=submit]').disabled);
  await create.click();
  await page.getByText('Created Hot Latte').first().waitFor();
  await skuRow(page, 'POS-LATTE').waitFor();
  const sku = storedSku('POS-LATTE');
  assert.deepEqual([sku.linked_item_id, sku.linked_item_code, sku.deduction_qty_in_base_unit, sku.sku_type, sku.odoo_default_code],
    ['i-bean', 'CK-BEAN', 20, 'simple_direct', 'POS-HOT-LATTE']);

  // Edit: the code is read-only, the selling setup opens, switching to recipe-based drops the link.
  await skuAction(page, 'POS-LATTE', 'Edit details');
  await page.getByRole('heading', { name: 'Edit · Hot Latte' }).waitFor();
  assert.equal(await page.locator('#f-sku-code').getAttribute('readonly'), '');
  await page.getByText('Code is the natural key.').waitFor();
  assert.equal(await dialog(page).getByRole('tab', { name: 'Selling Setup', exact: true }).isDisabled(), false);
  await page.fill('#f-sku-name-en', 'Hot Latte 12oz');
  await page.getByRole('button', { name: 'Save changes' }).click();
  await page.getByText('Updated Hot Latte 12oz').first().waitFor();
  assert.equal(storedSku('POS-LATTE').name_en, 'Hot Latte 12oz');
  await page.context().close();
});

test('a save the server refuses keeps what was typed', async () => {
  const page = await signedInPage(browser, server, admin, '/master/sales-skus');
  await openNewSku(page);
  await page.fill('#f-sku-code', 'POS-MOCHA');
  await page.fill('#f-sku-name-en', 'Iced Mocha');
  await page.fill('#f-sku-name-ar', 'موكا');
  await page.fill('#f-sku-category', 'Cold drinks');
  await page.check('#f-sku-recipe');
  await page.waitForFunction(() => !document.querySelector('#sku-footer button[type=submit]').disabled);
  // Someone else takes the code (in another case) after the footer said it was free.
  server.insert('sales_sku', 's-taken', { sales_sku_code: 'pos-mocha', name_en: 'Other', sku_type: 'simple_direct', active: true });
  await page.getByRole('button', { name: 'Create SKU' }).click();
  await dialog(page).getByText('Code already exists.', { exact: true }).waitFor();
  assert.equal(await page.locator('#f-sku-name-en').inputValue(), 'Iced Mocha');
  assert.equal(await page.locator('#f-sku-name-ar').inputValue(), 'موكا');
  assert.equal(await page.locator('#f-sku-category').inputValue(), 'Cold drinks');
  assert.equal(await page.locator('#f-sku-recipe').isChecked(), true);
  await page.getByText('Save failed: This SKU code already exists.').first().waitFor();
  assert.equal(server.sql("SELECT COUNT(*) FROM sales_sku WHERE upper(json_extract(doc,'$.sales_sku_code')) = 'POS-MOCHA'").trim(), '1');
  // Another code then goes through, as a recipe-based SKU waiting for its BOM.
  await page.fill('#f-sku-code', 'POS-MOCHA-ICED');
  await page.waitForFunction(() => !document.querySelector('#sku-footer button[type=submit]').disabled);
  await page.getByRole('button', { name: 'Create SKU' }).click();
  await page.getByText('Created Iced Mocha').first().waitFor();
  const mocha = storedSku('POS-MOCHA-ICED');
  assert.deepEqual([mocha.sku_type, mocha.is_recipe_based, mocha.bom_pending, mocha.linked_item_id, mocha.deduction_qty_in_base_unit],
    ['recipe_based', true, true, null, 0]);
  server.sql("DELETE FROM sales_sku WHERE id = 's-taken'");
  await page.context().close();
});

test('search and filters narrow the list in the server', async () => {
  const page = await signedInPage(browser, server, admin, '/master/sales-skus');
  const codes = () => page.locator('#skus-list [data-sku-code]').evaluateAll((els) => els.map((e) => e.dataset.skuCode));
  await page.fill('#skus-q', 'موكا');
  await page.waitForFunction(() => document.querySelectorAll('#skus-list [data-sku-code]').length === 1);
  assert.deepEqual(await codes(), ['POS-MOCHA-ICED']);
  await page.goto(`${server.baseUrl}/master/sales-skus`);
  await page.waitForFunction(() => document.querySelectorAll('#skus-list [data-sku-code]').length === 2);
  await page.locator('.hv-chip', { hasText: /^Direct/ }).click();
  await page.waitForFunction(() => document.querySelectorAll('#skus-list [data-sku-code]').length === 1);
  assert.deepEqual(await codes(), ['POS-LATTE']);
  await page.locator('.hv-chip', { hasText: /^Recipe/ }).click();
  await page.waitForFunction(() => document.querySelector('#skus-list [data-sku-code]')?.dataset.skuCode === 'POS-MOCHA-ICED');
  assert.deepEqual(await codes(), ['POS-MOCHA-ICED']);
  await page.context().close();
});

test('duplicate, delete after typing the code, and archive what sales reference', async () => {
  const page = await signedInPage(browser, server, admin, '/master/sales-skus');
  await skuAction(page, 'POS-LATTE', 'Duplicate');
  await page.getByText('Duplicated as POS-LATTE-COPY').first().waitFor();
  await skuRow(page, 'POS-LATTE-COPY').waitFor();
  const copy = storedSku('POS-LATTE-COPY');
  assert.deepEqual([copy.name_en, copy.odoo_default_code, copy.odoo_product_id ?? null], ['Hot Latte 12oz (copy)', 'POS-LATTE-COPY', null]);

  // The copy has a price row and nothing hard: it can be deleted, its price with it.
  server.insert('channel_prices', 'p-1', { sales_sku_id: copy.id, channel: 'Branch', price: 12 });
  await skuAction(page, 'POS-LATTE-COPY', 'Archive or delete…');
  await dialog(page).getByText('Safe to delete.').waitFor();
  await dialog(page).getByText('1 price row').waitFor();
  const del = dialog(page).getByRole('button', { name: 'Delete permanently' });
  assert.equal(await del.isDisabled(), true);
  await dialog(page).getByLabel('Type POS-LATTE-COPY to confirm').fill(' pos-latte-copy ');
  await del.click();
  await page.getByText('Deleted Hot Latte 12oz (copy)').first().waitFor();
  await skuRow(page, 'POS-LATTE-COPY').waitFor({ state: 'detached' });
  assert.equal(server.sql("SELECT COUNT(*) FROM channel_prices WHERE id = 'p-1'").trim(), '0');

  // A SKU with sales history can only be archived, and restored.
  const latte = storedSku('POS-LATTE');
  server.insert('sale_attributions', 'sa-1', { component_sales_sku_id: latte.id, quantity: 1 });
  await skuAction(page, 'POS-LATTE', 'Archive or delete…');
  await dialog(page).getByText('Hard delete is locked for this SKU.').waitFor();
  await dialog(page).getByText('Has sales history').waitFor();
  assert.equal(await dialog(page).getByRole('button', { name: 'Delete permanently' }).count(), 0);
  await dialog(page).getByRole('button', { name: 'Archive (deactivate)' }).click();
  await page.getByText('Archived Hot Latte 12oz').first().waitFor();
  await skuRow(page, 'POS-LATTE').waitFor({ state: 'detached' });
  assert.equal(storedSku('POS-LATTE').active, false);
  // The server refuses the delete too, whatever the page sends.
  const status = await page.evaluate(async (id) => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch(`/master/sales-skus/${id}/delete`, { method: 'POST', body: new URLSearchParams({ confirm_code: 'POS-LATTE' }),
      headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' } });
    return r.status;
  }, latte.id);
  assert.notEqual(status, 200);
  assert.ok(storedSku('POS-LATTE'));

  await page.locator('.hv-kpi', { hasText: 'Archived' }).click();
  await skuRow(page, 'POS-LATTE').getByText('ARCHIVED', { exact: true }).waitFor();
  await skuAction(page, 'POS-LATTE', 'Restore / delete…');
  await dialog(page).getByText('This SKU is currently archived.').waitFor();
  await dialog(page).getByText(/Permanent delete is locked/).waitFor();
  await dialog(page).getByRole('button', { name: 'Restore (set active)' }).click();
  await page.getByText('Restored Hot Latte 12oz').first().waitFor();
  assert.equal(storedSku('POS-LATTE').active, true);
  await page.context().close();
});

test('the recipe editor saves a BOM; a second administrator is told it changed', async () => {
  const mocha = storedSku('POS-MOCHA-ICED');
  const page = await signedInPage(browser, server, admin, '/master/recipes');
  await page.getByText('No BOM yet').waitFor();
  const other = await signedInPage(browser, server, admin2, `/master/recipes?sku=${mocha.id}`);
  await other.getByRole('heading', { name: 'Recipe · Iced Mocha' }).waitFor();

  await page.getByRole('button', { name: 'Add BOM for Iced Mocha' }).click();
  await page.getByRole('heading', { name: 'Recipe · Iced Mocha' }).waitFor();
  await dialog(page).getByText('No components yet — add raw items below.').waitFor();
  // Inactive and unstockable items are never offered.
  assert.equal(await dialog(page).getByText('ST-OLD').count(), 0);
  assert.equal(await dialog(page).getByText('ST-GAS').count(), 0);
  await page.fill('#recipe-q', 'milk');
  await dialog(page).getByRole('button', { name: 'Add Whole Milk 1L' }).click();
  await dialog(page).getByText('Components (1)').waitFor();
  assert.equal(await dialog(page).getByRole('button', { name: 'Add Whole Milk 1L' }).count(), 0);
  const save = dialog(page).getByRole('button', { name: 'Save recipe' });
  assert.equal(await save.isDisabled(), true, 'a quantity of 0 cannot be saved');
  await dialog(page).getByLabel('Quantity of Whole Milk 1L').fill('0.2');
  await page.waitForFunction(() => !document.querySelector('#recipe-footer button[type=submit]').disabled);
  await save.click();
  await page.getByText('Recipe created for Iced Mocha').first().waitFor();
  await page.getByText('1 component', { exact: true }).waitFor();
  const recipe = JSON.parse(server.sql(`SELECT doc FROM recipes WHERE json_extract(doc,'$.sales_sku_id') = '${mocha.id}'`));
  assert.deepEqual(recipe.components.map((c) => [c.item_code, c.quantity]), [['ST-MILK', 0.2]]);
  assert.equal(storedSku('POS-MOCHA-ICED').bom_pending, false);

  // The second editor opened before the recipe existed: its save is refused.
  await other.fill('#recipe-q', 'cup');
  await dialog(other).getByRole('button', { name: 'Add Paper Cup 8oz' }).click();
  await dialog(other).getByLabel('Quantity of Paper Cup 8oz').fill('1');
  await other.waitForFunction(() => !document.querySelector('#recipe-footer button[type=submit]').disabled);
  await dialog(other).getByRole('button', { name: 'Save recipe' }).click();
  await other.getByText(/changed by someone else/).first().waitFor();
  const after = JSON.parse(server.sql(`SELECT doc FROM recipes WHERE json_extract(doc,'$.sales_sku_id') = '${mocha.id}'`));
  assert.equal(after.components.length, 1);
  await page.context().close();
  await other.context().close();
});

test('the catalog screens refuse anyone but an administrator', async () => {
  const page = await signedInPage(browser, server, staff, '/');
  const statuses = await page.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const post = (path, body) => fetch(path, { method: 'POST', body: new URLSearchParams(body), headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' } })
      .then((r) => r.status);
    return [await post('/master/sales-skus', { sales_sku_code: 'X-1', name_en: 'Sneaky', sales_unit: 'Pcs', recipe_based: 'true' }),
      await post('/master/recipes/anything/recipe', {}),
      (await fetch('/master/sales-skus/picker', { headers: { 'HX-Request': 'true' } })).status];
  });
  assert.deepEqual(statuses, [403, 403, 403]);
  assert.equal(server.sql("SELECT COUNT(*) FROM sales_sku WHERE json_extract(doc,'$.sales_sku_code') = 'X-1'").trim(), '0');
  await page.context().close();
});

// Each screen and dialog as its user meets it.
const SCREENS = [
  { name: 'sales skus', path: '/master/sales-skus', action: (p) => p.locator('#skus-header').getByRole('button', { name: 'Add Sales SKU' }) },
  { name: 'sku dialog', path: '/master/sales-skus', open: (p) => openNewSku(p),
    action: (p) => dialog(p).getByRole('button', { name: /Browse stock items/ }) },
  { name: 'stock item picker', path: '/master/sales-skus',
    open: async (p) => {
      await openNewSku(p);
      await p.fill('#f-sku-name-en', 'Espresso Beans Retail');
      await p.getByRole('button', { name: /Browse stock items/ }).click();
      await p.locator('#sku-picker[data-hv-ready]').waitFor();
      await p.locator('[data-hv-sku-card="i-bean"]').first().click();
      await p.getByText('Selected item').waitFor();
    },
    action: (p) => p.getByRole('button', { name: 'Link this item' }) },
  { name: 'sku delete dialog', path: '/master/sales-skus',
    open: async (p) => {
      await skuAction(p, 'POS-MOCHA-ICED', 'Archive or delete…');
      await dialog(p).getByText('Hard delete is locked for this SKU.').waitFor();
    },
    action: (p) => dialog(p).getByRole('button', { name: 'Archive (deactivate)' }) },
  { name: 'recipes', path: '/master/recipes', action: (p) => p.getByRole('button', { name: 'Edit for Iced Mocha' }) },
  { name: 'recipe editor', path: '/master/recipes',
    open: async (p) => {
      await p.getByRole('button', { name: 'Edit for Iced Mocha' }).click();
      await dialog(p).getByText('Components (1)').waitFor();
    },
    action: (p) => dialog(p).getByRole('button', { name: 'Save recipe' }) },
];

for (const screen of SCREENS) {
  for (const viewport of VIEWPORTS) {
    test(`${screen.name} at ${viewport.width}×${viewport.height}`, () =>
      checkScreen(browser, server, admin, screen, viewport, 'catalog'));
  }
}
