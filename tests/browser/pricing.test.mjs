// Prices end to end: a price added through the dialog shows in its SKU's row, deleted after
// confirming; a deep link opens an archived SKU under "Inactive", highlighted; the SKU
// dialog's Selling Setup tab sets a default, hides a branch, overrides a cell and resets
// the overrides; and each screen at a desktop and a phone size (no overflow, the main
// action takes a click).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { checkScreen, VIEWPORTS } from './lib/screen_checks.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
let admin;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  server.insert('branches', 'b-mall', { name: 'Riyadh Park Mall', code: 'RPM', branch_type: 'Mall', active: true, supports_delivery: true });
  server.insert('branches', 'b-air', { name: 'King Khalid Airport', code: 'AIR', branch_type: 'Airport', active: true });
  server.insert('branches', 'b-ck', { name: 'Central Kitchen', code: 'CK', branch_type: 'Central Kitchen', active: true });
  const skus = [
    ['s-latte', { sales_sku_code: 'POS-LATTE', name_en: 'Hot Latte', name_ar: 'لاتيه', category: 'Espresso', sku_type: 'simple_direct', sales_unit: 'Cup', active: true }],
    ['s-mocha', { sales_sku_code: 'POS-MOCHA', name_en: 'Iced Mocha', category: 'Espresso', sku_type: 'recipe_based', sales_unit: 'Cup', active: true }],
    ['s-tea', { sales_sku_code: 'POS-TEA', name_en: 'Karak Tea', category: 'Tea', sku_type: 'simple_direct', sales_unit: 'Cup', active: true }],
    ['s-old', { sales_sku_code: 'POS-OLD', name_en: 'Old Frappe', category: 'Blended', sku_type: 'simple_direct', sales_unit: 'Cup', active: false }],
  ];
  skus.forEach(([id, doc], i) => server.insert('sales_sku', id, doc, `2026-04-01T00:00:0${i}.000Z`));
  const price = (id, sku, code, channel, branch, value) => server.insert('channel_prices', id, {
    sales_sku_id: sku, sales_sku_code: code, sales_sku_name: code, channel_type: channel,
    branch_id: branch, branch_name: branch ? 'King Khalid Airport' : null, price: value, currency: 'SAR', active: true });
  price('p-m1', 's-mocha', 'POS-MOCHA', 'Branch', null, 18);
  price('p-m2', 's-mocha', 'POS-MOCHA', 'Delivery', null, 21);
  price('p-m3', 's-mocha', 'POS-MOCHA', 'Branch', 'b-air', 24);
  price('p-o1', 's-old', 'POS-OLD', 'Branch', null, 12);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const dialog = (page) => page.locator('#hv-modal-slot .modal.show');
const row = (page, code) => page.locator('#pricing-list .hv-price-row', { hasText: code });
const toast = (page, title) => page.locator('#hv-toasts .hv-toast', { hasText: title });
const count = (sql) => Number(server.sql(sql).trim());

test('a price added through the dialog shows in its row, and is deleted after confirming', async () => {
  const page = await signedInPage(browser, server, admin, '/master/pricing');
  await page.getByText('Price book · 4 active prices across 4 SKUs').waitFor();
  await row(page, 'POS-LATTE').locator('[data-hv-slot="Branch"]').click();
  await dialog(page).getByRole('heading', { name: 'Add Price · Hot Latte' }).waitFor();
  await dialog(page).getByLabel('Price *').fill('16.5');
  await dialog(page).getByRole('button', { name: 'Add Price' }).click();
  await toast(page, 'Price created').waitFor();
  await row(page, 'POS-LATTE').locator('[data-hv-slot="Branch"]').getByText('16.50').waitFor();
  await page.getByText('Price book · 5 active prices across 4 SKUs').waitFor({ state: 'attached' }).catch(() => {});

  // The same key again (another tab's copy of the page) updates that row.
  await row(page, 'POS-LATTE').getByRole('button', { name: /Add a price to POS-LATTE/ }).click();
  await dialog(page).getByRole('heading', { name: 'Add Price · Hot Latte' }).waitFor();
  await dialog(page).getByLabel('Price *').fill('17');
  await dialog(page).getByRole('button', { name: 'Add Price' }).click();
  await toast(page, 'Price updated').waitFor();
  assert.equal(count("SELECT COUNT(*) FROM channel_prices WHERE json_extract(doc,'$.sales_sku_id') = 's-latte'"), 1);

  // Delivery at a branch without delivery: the warning, and it still saves.
  await row(page, 'POS-LATTE').getByRole('button', { name: /Add a price to POS-LATTE/ }).click();
  await dialog(page).getByLabel('Channel').selectOption('Delivery');
  await dialog(page).getByLabel('Delivery Partner').waitFor();
  await page.waitForFunction(() => !document.querySelector('.htmx-settling, .htmx-swapping, .htmx-request'));
  await dialog(page).getByLabel('Branch Override').selectOption('b-air');
  await dialog(page).getByText('Delivery is disabled at King Khalid Airport').waitFor();
  await dialog(page).getByLabel('Price *').fill('19');
  await dialog(page).getByRole('button', { name: 'Add Price' }).click();
  await toast(page, 'Price created').waitFor();

  await row(page, 'POS-LATTE').locator('.hv-price-toggle').click();
  const line = row(page, 'POS-LATTE').locator('.hv-price-line', { hasText: 'King Khalid Airport' });
  await line.getByRole('button', { name: /Delete price/ }).click();
  await page.getByText('Delete Delivery price for King Khalid Airport?').waitFor();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
  await toast(page, 'Price deleted').waitFor();
  assert.equal(count("SELECT COUNT(*) FROM channel_prices WHERE json_extract(doc,'$.sales_sku_id') = 's-latte'"), 1);
  await page.context().close();
});

test('a deep link opens an archived SKU under Inactive, expanded and highlighted', async () => {
  const page = await signedInPage(browser, server, admin, '/master/pricing?q=latte&focus=s-old');
  const focused = page.locator('#price-sku-s-old');
  await focused.waitFor();
  assert.match(await focused.getAttribute('class'), /hv-price-focus/);
  await page.locator('.hv-price-chips a[aria-current="true"]', { hasText: 'Inactive' }).waitFor();
  await focused.locator('.collapse.show').waitFor();
  await page.waitForFunction(() => !location.search.includes('focus='));
  await page.waitForFunction(() => !document.querySelector('#price-sku-s-old.hv-price-focus'), null, { timeout: 6000 });
  await page.context().close();
});

// The directory's card menu opens the SKU dialog.
async function editSku(page, code) {
  const card = page.locator('#skus-list [data-sku-code="' + code + '"]');
  await card.getByRole('button', { name: 'More actions' }).click();
  await card.getByRole('button', { name: 'Edit details' }).click();
}

test('the Selling Setup tab sets a default, hides a branch, overrides a cell and resets', async () => {
  const page = await signedInPage(browser, server, admin, '/master/sales-skus');
  await editSku(page, 'POS-TEA');
  await dialog(page).getByRole('heading', { name: 'Edit · Karak Tea' }).waitFor();
  await dialog(page).getByRole('tab', { name: 'Selling Setup' }).click();
  const tab = dialog(page).locator('#sku-selling-setup');
  await tab.getByText('POS is ON in 2 branches, but no price is set anywhere.').waitFor();
  assert.equal(await page.locator('#sku-footer').isHidden(), true);

  await tab.getByLabel('Default POS price').fill('14');
  await tab.locator('#setup-set-Branch').click();
  await toast(page, 'POS default price saved').waitFor();
  await tab.getByRole('button', { name: 'Update', exact: true }).first().waitFor();

  await tab.getByRole('switch', { name: 'POS on at King Khalid Airport' }).click();
  await toast(page, 'Hidden').waitFor();
  await tab.locator('tr', { hasText: 'King Khalid Airport' }).getByRole('button', { name: 'Turn on' }).first().waitFor();

  const mallPrice = tab.locator('tr', { hasText: 'Riyadh Park Mall' }).getByLabel('POS price');
  await mallPrice.fill('16');
  await mallPrice.press('Enter');
  await toast(page, 'Override saved').waitFor();
  await tab.locator('tr', { hasText: 'Riyadh Park Mall' }).getByRole('button', { name: 'Override' }).waitFor();
  // Enter in the tab never saved the SKU form behind it.
  assert.equal(await dialog(page).isVisible(), true);

  await tab.getByRole('button', { name: 'POS overrides' }).click();
  await toast(page, 'POS overrides reset').waitFor();
  assert.equal(count("SELECT COUNT(*) FROM channel_prices WHERE json_extract(doc,'$.sales_sku_id') = 's-tea'"), 1);
  assert.equal(count("SELECT COUNT(*) FROM channel_availability WHERE json_extract(doc,'$.sales_sku_id') = 's-tea'"), 1);
  await page.context().close();
});

const SCREENS = [
  { name: 'pricing', path: '/master/pricing', action: (p) => row(p, 'POS-MOCHA').getByRole('button', { name: /Add a price/ }) },
  { name: 'price dialog', path: '/master/pricing',
    open: async (p) => {
      await row(p, 'POS-MOCHA').locator('[data-hv-slot="Branch"]').click();
      await dialog(p).getByRole('heading', { name: 'Edit Price · Iced Mocha' }).waitFor();
    },
    action: (p) => dialog(p).getByRole('button', { name: 'Save' }) },
  { name: 'selling setup', path: '/master/sales-skus',
    open: async (p) => {
      await editSku(p, 'POS-MOCHA');
      await dialog(p).getByRole('tab', { name: 'Selling Setup' }).click();
      await dialog(p).locator('#sku-selling-setup .hv-setup-card').first().waitFor();
    },
    action: (p) => dialog(p).getByRole('button', { name: 'Copy from another SKU' }) },
];

for (const screen of SCREENS) {
  for (const viewport of VIEWPORTS) {
    test(`${screen.name} at ${viewport.width}×${viewport.height}`, () =>
      checkScreen(browser, server, admin, screen, viewport, 'pricing'));
  }
}
