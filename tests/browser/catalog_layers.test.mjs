// Modifiers, combos and the SKU directory end to end: a paid add-on group is
// built and attached to a drink, a combo with a choice group and a default
// is built, and the directory shows both; each screen at a desktop and a
// phone size (no overflow, the main action takes a click).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';
import { assertScreenUsable } from './lib/screen_checks.mjs';

let server;
let browser;
let admin;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  server.insert('items', 'i-bean', { item_code: 'CK-BEAN', name_en: 'Espresso Beans', unit: 'g', active: true }, '2026-04-01T00:00:00.000Z');
  const skus = [
    ['s-latte', { sales_sku_code: 'POS-LATTE', name_en: 'Hot Latte', name_ar: 'لاتيه', category: 'Espresso based', sku_type: 'simple_direct', linked_item_id: 'i-bean', linked_item_code: 'CK-BEAN', deduction_qty_in_base_unit: 18, active: true, odoo_product_id: 11 }],
    ['s-crois', { sales_sku_code: 'POS-CROISSANT', name_en: 'Butter Croissant', sku_type: 'simple_direct', linked_item_id: 'i-bean', deduction_qty_in_base_unit: 1, active: true }],
    ['s-muffin', { sales_sku_code: 'POS-MUFFIN', name_en: 'Blueberry Muffin', sku_type: 'simple_direct', linked_item_id: 'i-bean', deduction_qty_in_base_unit: 1, active: true }],
    ['s-oat', { sales_sku_code: 'ADD-OAT', name_en: 'Oat milk', sku_type: 'modifier_paid', active: true }],
  ];
  skus.forEach(([id, doc], i) => server.insert('sales_sku', id, doc, `2026-04-02T00:00:0${i}.000Z`));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const dialog = (page) => page.locator('#hv-modal-slot .modal.show');
const stored = (table, where) => JSON.parse(server.sql(`SELECT json_set(doc, '$.id', id) FROM ${table} WHERE ${where}`) || 'null');

test('a paid add-on group is built, attached to a drink, and the directory shows it', async () => {
  const page = await signedInPage(browser, server, admin, '/master/modifiers');
  await page.locator('.hv-page-header').getByRole('button', { name: 'New modifier group' }).click();
  await dialog(page).getByRole('heading', { name: 'New modifier group' }).waitFor();
  await page.fill('#f-group-code', 'mod-milk ');
  await page.fill('#f-group-name-en', 'Milk Type');
  await page.fill('#f-group-category', 'Milk');
  await page.getByRole('button', { name: 'Save group' }).click();
  await page.getByText('Modifier group created').first().waitFor();
  await page.locator('[data-group-id]', { hasText: 'MOD-MILK' }).waitFor();

  await page.getByRole('button', { name: 'Manage options' }).click();
  await dialog(page).getByText('No options yet — add the first one below.').waitFor();
  await dialog(page).getByRole('button', { name: 'Add option' }).click();
  await page.locator('#o-code-0').fill('oat');
  await page.locator('#o-name-0').fill('Oat milk');
  await page.selectOption('#o-type-0', 'paid_addon');
  await page.locator('#o-link-0').waitFor();
  await page.selectOption('#o-link-0', 's-oat');
  await page.getByRole('button', { name: 'Save options' }).click();
  await page.getByText('Saved 1 options').first().waitFor();
  const option = stored('modifier_options', "json_extract(doc,'$.option_code') = 'OAT'");
  assert.deepEqual([option.linked_sales_sku_code, option.modifier_group_code], ['ADD-OAT', 'MOD-MILK']);

  // Attach it to the latte from the SKU dialog's Customizations tab.
  await page.goto(`${server.baseUrl}/master/sales-skus`);
  const latte = page.locator('[data-sku-code="POS-LATTE"]');
  await latte.getByRole('button', { name: 'More actions' }).click();
  await latte.getByRole('button', { name: 'Edit details' }).click();
  await dialog(page).getByRole('heading', { name: 'Edit · Hot Latte' }).waitFor();
  await dialog(page).getByText('SKU readiness').waitFor();
  await dialog(page).getByRole('tab', { name: 'Customizations' }).click();
  await dialog(page).getByText('Basic SKU — no customizations').waitFor();
  await dialog(page).getByRole('button', { name: 'Attach' }).click();
  await page.getByText('Attached "Milk Type"').first().waitFor();
  await dialog(page).getByText('Ready for POS customization').waitFor();
  await dialog(page).getByText('All active modifier groups are already attached.').waitFor();
  await screenshot(page, 'catalog-layers-customizations-1280x800');
  await dialog(page).locator('.modal-footer').getByRole('button', { name: 'Close' }).click();
  await latte.getByText('1 group · 1 paid').waitFor();
  assert.equal(server.sql("SELECT COUNT(*) FROM modifier_assignments").trim(), '1');
  await page.context().close();
});

test('a combo with a choice group and a default is built and listed', async () => {
  const page = await signedInPage(browser, server, admin, '/master/combos');
  await page.locator('.hv-page-header').getByRole('button', { name: 'Build a combo' }).click();
  await dialog(page).getByRole('heading', { name: 'Build a new combo' }).waitFor();
  await dialog(page).getByText('A combo must have at least one fixed component or one configurable group.').first().waitFor();
  await page.locator('#f-combo-code').pressSequentially('pos-cmb-duo');
  await page.fill('#f-combo-name-en', 'Coffee Duo');
  await dialog(page).getByRole('button', { name: 'Add Hot Latte' }).click();
  await dialog(page).locator('#combo-components').getByText('POS-LATTE').waitFor();
  await dialog(page).getByRole('button', { name: 'Add group' }).click();
  await page.locator('#g-id-0').waitFor();
  assert.equal(await page.locator('#g-id-0').inputValue(), 'group-1');
  await page.fill('#g-name-0', 'Pick a bakery');
  const group = page.locator('[data-combo-group="0"]');
  // The search answers after a pause in typing; a swap that lands meanwhile
  // may put the earlier text back, so the search is typed again until it shows.
  const allow = async (query, name) => {
    for (let attempt = 0; ; attempt++) {
      await page.locator('#g-q-0').fill(query);
      try {
        await group.getByRole('button', { name }).click({ timeout: 4000 });
        return;
      } catch (e) {
        if (attempt >= 3) throw e;
      }
    }
  };
  await allow('croissant', /Butter Croissant/);
  await dialog(page).getByText('Allowed options (1)').waitFor();
  await allow('muffin', /Blueberry Muffin/);
  await dialog(page).getByText('Allowed options (2)').waitFor();
  await page.selectOption('#g-default-0', 's-muffin');
  await page.waitForFunction(() => !document.querySelector('#combo-footer button[type=submit]').disabled);
  await screenshot(page, 'catalog-layers-combo-builder-1280x800');
  await dialog(page).getByRole('button', { name: 'Create combo' }).click();
  await page.getByText('Created combo · Coffee Duo').first().waitFor();
  const card = page.locator('[data-combo-id]', { hasText: 'POS-CMB-DUO' });
  await card.getByText('1 fixed').waitFor();
  await card.getByText('1 choice group').waitFor();
  await card.getByText('No pricing').waitFor();
  const def = stored('combo_definitions', "json_extract(doc,'$.sales_sku_code') = 'POS-CMB-DUO'");
  assert.deepEqual(def.configurable_groups[0].allowed_sales_sku_ids, ['s-crois', 's-muffin']);
  assert.equal(def.configurable_groups[0].default_sales_sku_id, 's-muffin');

  // The directory shows it under Combo, with its stock rule.
  await page.goto(`${server.baseUrl}/master/sales-skus?type=combo`);
  const combo = page.locator('[data-sku-code="POS-CMB-DUO"]');
  await combo.getByText('Combo bundle — stock deducts via its components').waitFor();
  assert.equal(await page.locator('#skus-list [data-sku-code]').count(), 1);
  await page.context().close();
});

test('the catalog layer screens refuse anyone but an administrator', async () => {
  const staff = server.createUser({ email: 'staff@example.com', role: 'store_staff', name: 'Sam Staff' });
  const page = await signedInPage(browser, server, staff, '/');
  const statuses = await page.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const post = (path, body) => fetch(path, { method: 'POST', body: new URLSearchParams(body), headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' } })
      .then((r) => r.status);
    return [await post('/master/modifiers', { group_code: 'MOD-X', name_en: 'Sneaky' }),
      await post('/master/combos', { sales_sku_code: 'POS-CMB-X', name_en: 'Sneaky' }),
      await post('/master/sales-skus/s-latte/customizations/detach', { cz_assignment: 'x' }),
      await post('/master/combos/migrate', {})];
  });
  assert.deepEqual(statuses, [403, 403, 403, 403]);
  assert.equal(server.sql("SELECT COUNT(*) FROM modifier_groups WHERE json_extract(doc,'$.group_code') = 'MOD-X'").trim(), '0');
  await page.context().close();
});

const SCREENS = [
  { name: 'modifiers', path: '/master/modifiers', action: (p) => p.getByRole('button', { name: 'Manage options' }) },
  { name: 'options dialog', path: '/master/modifiers',
    open: async (p) => { await p.getByRole('button', { name: 'Manage options' }).click(); await dialog(p).getByText('Options · MOD-MILK').waitFor(); },
    action: (p) => dialog(p).getByRole('button', { name: 'Save options' }) },
  { name: 'combos', path: '/master/combos', action: (p) => p.locator('.hv-page-header').getByRole('button', { name: 'Build a combo' }) },
  { name: 'combo builder', path: '/master/combos',
    open: async (p) => { await p.getByRole('button', { name: 'Edit combo POS-CMB-DUO' }).click(); await dialog(p).getByText('Allowed options (2)').waitFor(); },
    action: (p) => dialog(p).getByRole('button', { name: 'Save changes' }) },
  { name: 'extract modifiers', path: '/admin/extract-modifiers',
    open: async (p) => { await p.getByRole('button', { name: 'Preview plan' }).click(); await p.getByText('Unresolved links').waitFor(); },
    action: (p) => p.getByRole('button', { name: 'Commit' }) },
  { name: 'directory', path: '/master/sales-skus', action: (p) => p.locator('#skus-header').getByRole('button', { name: 'Add Sales SKU' }) },
  { name: 'directory compact', path: '/master/sales-skus?view=compact', action: (p) => p.locator('.hv-kpi', { hasText: 'Needs attention' }) },
  { name: 'customizations tab', path: '/master/sales-skus',
    open: async (p) => {
      const latte = p.locator('[data-sku-code="POS-LATTE"]');
      await latte.getByRole('button', { name: 'More actions' }).click();
      await latte.getByRole('button', { name: 'Edit details' }).click();
      await dialog(p).getByRole('tab', { name: 'Customizations' }).click();
      await dialog(p).getByText('Attached customizations').waitFor();
    },
    action: (p) => dialog(p).getByRole('button', { name: 'Detach' }) },
];

for (const screen of SCREENS) {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    test(`${screen.name} at ${viewport.width}×${viewport.height}`, async () => {
      const page = await signedInPage(browser, server, admin, screen.path, viewport);
      if (screen.open) await screen.open(page);
      await page.waitForTimeout(400); // the dialog's fade
      await screenshot(page, `catalog-layers-${screen.name.replaceAll(' ', '-')}-${viewport.width}x${viewport.height}`);
      await assertScreenUsable(page, screen.action(page));
      await page.context().close();
    });
  }
}
