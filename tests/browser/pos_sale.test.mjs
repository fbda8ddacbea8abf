// Ringing up a cart at the counter: a cashier on a phone picks a combo (its default drink
// preselected, a second pick replaces it), adds a paid extra shot to two of them, sees the
// estimate and the cart total, and records the sale once; the stock of every component drops.
// The configurator keeps "Add to sale" off until a required pick is made; an empty cart calls
// nothing. On a desktop an administrator sees the Olaya price where Olaya has its own.
// With HV_SCREENSHOTS=<dir> the screens are saved there.
// Run: node --test tests/browser/pos_sale.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
const users = {};

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
const onHand = (itemId) => Number(server.sql(
  `SELECT json_extract(doc, '$.current_stock') FROM branch_stock WHERE json_extract(doc, '$.branch_id') = 'b-olaya' AND json_extract(doc, '$.item_id') = ${quote(itemId)}`).trim() || 0);
const count = (table) => Number(server.sql(`SELECT count(*) FROM ${table}`).trim());

const sku = (id, code, name, type, extra = {}) => server.insert('sales_sku', id,
  { sales_sku_code: code, name_en: name, sku_type: type, sales_unit: 'Cup', active: true, ...extra });
const price = (id, skuId, value, branchId = null) => server.insert('channel_prices', id,
  { sales_sku_id: skuId, channel_type: 'Branch', branch_id: branchId, price: value, currency: 'SAR', active: true });

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  server.insert('branches', 'b-olaya', { name: 'Olaya', code: 'OLY', active: true });
  server.insert('branches', 'b-malqa', { name: 'Malqa', code: 'MLQ', active: true });
  for (const [id, code, name] of [['i-milk', 'ST-0002', 'Milk'], ['i-beans', 'ST-0004', 'Coffee Beans'], ['i-cookie', 'ST-0007', 'Cookie']])
    server.insert('items', id, { item_code: code, name_en: name, unit: 'g', category: 'General', source_type: 'Store', active: true });
  sku('s-latte', 'POS-LATTE', 'Hot Latte', 'simple_direct', { linked_item_id: 'i-milk', deduction_qty_in_base_unit: 200 });
  sku('s-tea', 'POS-TEA', 'Karak Tea', 'simple_direct', { linked_item_id: 'i-milk', deduction_qty_in_base_unit: 50 });
  sku('s-cookie', 'POS-COOKIE', 'Chocolate Cookie', 'simple_direct', { linked_item_id: 'i-cookie', deduction_qty_in_base_unit: 1 });
  sku('s-shot', 'POS-SHOT', 'Extra Shot', 'modifier_paid', { linked_item_id: 'i-beans', deduction_qty_in_base_unit: 18 });
  sku('s-combo', 'POS-CMB-MORNING', 'Morning Combo', 'combo_bundle', { sales_unit: 'Combo' });
  server.insert('combo_definitions', 'cd-1', { sales_sku_id: 's-combo', sales_sku_code: 'POS-CMB-MORNING',
    fixed_components: [{ component_sales_sku_id: 's-cookie', component_sales_sku_code: 'POS-COOKIE', component_name_en: 'Chocolate Cookie', quantity: 1 }],
    configurable_groups: [{ group_id: 'drink', name_en: 'Pick a drink', min_selections: 1, max_selections: 1, required: true,
      allowed_sales_sku_ids: ['s-latte', 's-tea'], default_sales_sku_id: 's-latte', display_order: 0 }] });
  server.insert('modifier_groups', 'g-extra', { group_code: 'MOD-EXTRA', name_en: 'Extras', default_min_selections: 0, default_max_selections: 2, active: true });
  server.insert('modifier_groups', 'g-old', { group_code: 'MOD-OLD', name_en: 'Retired Syrups', active: false });
  server.insert('modifier_options', 'o-shot', { modifier_group_id: 'g-extra', modifier_group_code: 'MOD-EXTRA', option_code: 'SHOT',
    name_en: 'Extra shot', option_type: 'paid_addon', linked_sales_sku_id: 's-shot', active: true, display_order: 0 });
  server.insert('modifier_options', 'o-cream', { modifier_group_id: 'g-extra', modifier_group_code: 'MOD-EXTRA', option_code: 'CREAM',
    name_en: 'Whipped cream', option_type: 'free_choice', linked_sales_sku_id: '', active: true, display_order: 1 });
  for (const [id, group, order] of [['a-1', 'g-extra', 0], ['a-2', 'g-old', 1]])
    server.insert('modifier_assignments', id, { parent_type: 'sales_sku', parent_id: 's-combo', modifier_group_id: group,
      required: false, min_selections: null, max_selections: null, display_order: order, active: true });
  price('p-1', 's-combo', 25);
  price('p-2', 's-latte', 15);
  price('p-3', 's-latte', 17, 'b-olaya');
  price('p-4', 's-tea', 12);
  price('p-5', 's-shot', 3);
  price('p-6', 's-cookie', 8);
  users.staff = server.createUser({ email: 'cashier@example.com', role: 'branch_staff', name: 'Cashier' });
  server.assignBranches('cashier@example.com', ['b-olaya']);
  users.admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Admin' });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);
const toast = (page, text) => page.locator('#hv-toasts .hv-toast').filter({ hasText: text }).first().waitFor();
const skuButton = (page, name) => page.locator('[data-pos-pick]').filter({ hasText: name });
const option = (page, name) => page.locator('[data-pos-line] [data-pos-option]').filter({ hasText: name });

async function assertFits(page, label) {
  const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(scroll <= client, `${label}: the page is ${scroll}px wide in a ${client}px window`);
}

test('a cashier on a phone rings up a combo with an extra shot and records it once', async () => {
  const page = await userPage('staff', '/sales/new-pos', { width: 390, height: 844 });
  await page.getByRole('heading', { name: 'New POS Sale (Attribution)' }).waitFor();
  await page.getByText('Pick a Sales SKU to start the cart.').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Record sale' }).isDisabled(), true);
  // Add-ons are not rung up on their own; the Olaya latte costs 17.
  assert.equal(await skuButton(page, 'Extra Shot').count(), 0);
  assert.match(await skuButton(page, 'Hot Latte').innerText(), /17\.00 SAR/);
  await assertFits(page, 'phone, picker');
  await screenshot(page, 'pos-phone');

  await page.getByPlaceholder('Search Sales SKUs...').fill('morning');
  assert.equal(await page.locator('[data-pos-pick]').count(), 1);
  await skuButton(page, 'Morning Combo').click();
  const dialog = page.locator('[data-pos-line]');
  await dialog.getByText('POS-CMB-MORNING · 25.00 SAR').waitFor();
  // The default drink is preselected; an inactive group is not shown.
  assert.equal(await option(page, 'Hot Latte').getAttribute('aria-pressed'), 'true');
  assert.equal(await dialog.getByText('Retired Syrups').count(), 0);
  // Max 1: a second drink replaces the first; removing it shows the error and disables adding.
  await option(page, 'Karak Tea').click();
  assert.equal(await option(page, 'Hot Latte').getAttribute('aria-pressed'), 'false');
  await option(page, 'Karak Tea').click();
  await dialog.getByText('Pick at least 1').waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Add to sale' }).isDisabled(), true);
  await option(page, 'Karak Tea').click();
  await option(page, 'Extra shot').click();
  await dialog.getByLabel('Quantity').fill('2');
  await dialog.getByText('56.00 SAR').waitFor();  // (25 + 3) × 2
  await assertFits(page, 'phone, configurator');
  await screenshot(page, 'pos-phone-configurator');
  await dialog.getByRole('button', { name: 'Add to sale' }).click();
  await dialog.waitFor({ state: 'detached', timeout: 5000 }).catch(() => {});
  await page.getByText('1 line', { exact: true }).waitFor();
  await page.getByText('2 × 25.00 SAR').waitFor();
  await page.getByText('+ Extra shot').waitFor();
  await page.getByText('↳ Karak Tea').waitFor();
  assert.match(await page.locator('[data-pos-cart-total]').innerText(), /56\.00 SAR/);
  await screenshot(page, 'pos-phone-cart', { fullPage: true });

  const record = page.getByRole('button', { name: 'Record sale' });
  await record.scrollIntoViewIfNeeded();
  await record.dblclick();
  await toast(page, 'Sale recorded · 3 attributions · 56.00 SAR');
  await page.waitForURL(/\/sales$/);
  assert.equal(count('sales'), 1);
  assert.equal(count('sale_attributions'), 3);
  assert.equal(onHand('i-milk'), -100);
  assert.equal(onHand('i-cookie'), -2);
  assert.equal(onHand('i-beans'), -36);
  await page.context().close();
});

test('an empty cart calls nothing; an administrator chooses the branch and sees its prices', async () => {
  const page = await userPage('admin', '/sales/new-pos?branch_id=b-malqa');
  await page.getByRole('heading', { name: 'New POS Sale (Attribution)' }).waitFor();
  assert.match(await skuButton(page, 'Hot Latte').innerText(), /15\.00 SAR/);
  await page.locator('#pos-branch').selectOption('b-olaya');
  await page.locator('[data-pos-picker][data-pos-branch="b-olaya"]').waitFor();
  assert.match(await skuButton(page, 'Hot Latte').innerText(), /17\.00 SAR/);
  await page.locator('#pos-channel').selectOption('Delivery');
  await page.locator('[data-pos-picker][data-pos-channel="Delivery"]').waitFor();
  assert.match(await skuButton(page, 'Hot Latte').innerText(), /no Delivery price/);
  await assertFits(page, 'desktop');
  await page.locator('#pos-channel').selectOption('Branch');
  await page.locator('[data-pos-picker][data-pos-channel="Branch"]').waitFor();
  await screenshot(page, 'pos-desktop');
  const before = count('sales');
  // The button stays off while the cart is empty; a forced submit is stopped in the page.
  await page.evaluate(() => { document.querySelector('[data-pos-submit]').disabled = false; });
  await page.getByRole('button', { name: 'Record sale' }).click();
  await toast(page, 'Cart is empty');
  assert.equal(count('sales'), before);
  await page.context().close();
});
