// The branch tools end to end: a channel switched on the branch menu, a SKU hidden there, the
// branch saved as a template and that template applied to another branch; a refused post from
// someone who is not an administrator; and each screen at a desktop and a phone size.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
let admin;
let staff;

const BRANCHES = [
  ['b-mall', { name: 'Mall of Dhahran', code: 'MAL', branch_type: 'Mall Branch', active: true }],
  ['b-town', { name: 'Town Centre', code: 'TWN', branch_type: 'Branch', active: true, supports_delivery: true }],
  ['b-ck', { name: 'Central Kitchen', code: 'CK', branch_type: 'Central Kitchen', active: true }],
];
const SKUS = [
  ['s-latte', { sales_sku_code: 'POS-LATTE', name_en: 'Hot Latte', name_ar: 'لاتيه', category: 'Coffee', active: true }],
  ['s-mocha', { sales_sku_code: 'POS-MOCHA', name_en: 'Iced Mocha with a name long enough to wrap', category: 'Coffee', active: true }],
  ['s-cake', { sales_sku_code: 'POS-CAKE', name_en: 'Carrot Cake', category: 'Bakery', active: true }],
];
const PRICES = [
  ['p-1', { sales_sku_id: 's-latte', channel_type: 'Branch', branch_id: null, price: 15, currency: 'SAR', active: true }],
  ['p-2', { sales_sku_id: 's-latte', channel_type: 'Branch', branch_id: 'b-mall', price: 18, currency: 'SAR', active: true }],
  ['p-3', { sales_sku_id: 's-mocha', channel_type: 'Branch', branch_id: null, price: 17, currency: 'SAR', active: true }],
  ['p-4', { sales_sku_id: 's-mocha', channel_type: 'Delivery', branch_id: null, price: 19, currency: 'SAR', active: true }],
];

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  staff = server.createUser({ email: 'ops@example.com', role: 'operations_manager', name: 'Omar Ops' });
  BRANCHES.forEach(([id, doc]) => server.insert('branches', id, doc));
  SKUS.forEach(([id, doc], i) => server.insert('sales_sku', id, doc, `2026-04-01T00:00:0${i}.000Z`));
  PRICES.forEach(([id, doc]) => server.insert('channel_prices', id, doc));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const count = (sql) => Number(server.sql(sql).trim());
const row = (page, code) => page.locator(`tr[data-sku-code="${code}"]`);
const dialog = (page) => page.locator('#hv-modal-slot .modal.show');

test('the branch menu switches a channel, hides a SKU and saves the branch as a template', async () => {
  const page = await signedInPage(browser, server, admin, '/master/branch-menu?branch=b-mall');
  await page.getByText('Price configured (17.00 SAR) but channel is off').waitFor({ state: 'detached', timeout: 100 }).catch(() => {});
  await row(page, 'POS-LATTE').getByText('Branch override').waitFor();
  await row(page, 'POS-MOCHA').getByText('Delivery disabled at branch').waitFor();
  await row(page, 'POS-MOCHA').getByText('Price configured (19.00 SAR) but channel is off').waitFor();

  await page.getByRole('switch', { name: 'Delivery · apps' }).click();
  await page.getByText('Delivery enabled for Mall of Dhahran').waitFor();
  await row(page, 'POS-MOCHA').getByText('Channel default').nth(1).waitFor();
  assert.equal(server.sql("SELECT json_extract(doc,'$.supports_delivery') FROM branches WHERE id = 'b-mall'").trim(), '1');

  await row(page, 'POS-LATTE').getByRole('switch').first().click();
  await page.getByText('Hot Latte hidden from POS').waitFor();
  assert.equal(count("SELECT COUNT(*) FROM channel_availability WHERE json_extract(doc,'$.branch_id') = 'b-mall'"), 1);
  await row(page, 'POS-LATTE').getByText('Off', { exact: true }).waitFor();

  await page.getByRole('button', { name: 'Save as template' }).click();
  await dialog(page).getByLabel('Template name *').fill('Mall profile');
  // A double click saves one template.
  await dialog(page).getByRole('button', { name: 'Save template' }).dblclick();
  await page.getByText('Template saved').first().waitFor();
  assert.equal(count('SELECT COUNT(*) FROM branch_templates'), 1);
  const saved = JSON.parse(server.sql("SELECT doc FROM branch_templates"));
  assert.equal(saved.source_branch_name, 'Mall of Dhahran');
  assert.equal(saved.applies_to_branch_type, 'Mall Branch');
  assert.equal(saved.default_supports_delivery, true);
  assert.deepEqual(saved.rules.map((r) => [r.sales_sku_code, r.channel_type, r.price, r.is_available]),
    [['POS-LATTE', 'Branch', 18, true], ['POS-LATTE', 'Branch', null, false]]);
  await page.context().close();
});

test('"Set" on the branch menu opens the price dialog for that branch and the menu shows the new price', async () => {
  const page = await signedInPage(browser, server, admin, '/master/branch-menu?branch=b-town');
  await row(page, 'POS-CAKE').getByRole('button', { name: 'Set' }).first().click();
  await dialog(page).getByLabel('Price *').fill('12');
  await dialog(page).getByRole('button', { name: 'Add Price' }).click();
  await page.getByText('Price created').waitFor();
  await row(page, 'POS-CAKE').getByText('12.00').waitFor();
  await row(page, 'POS-CAKE').getByText('Branch override').waitFor();
  assert.equal(count("SELECT COUNT(*) FROM channel_prices WHERE json_extract(doc,'$.sales_sku_id') = 's-cake' AND json_extract(doc,'$.branch_id') = 'b-town'"), 1);
  await page.context().close();
});

test('a template is applied to a branch in one step', async () => {
  const page = await signedInPage(browser, server, admin, '/master/branch-templates');
  await page.getByText('Snapshot of Mall of Dhahran').waitFor();
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  await dialog(page).getByText('2 rules').waitFor();
  await dialog(page).getByLabel('Target branch').selectOption('b-town');
  await dialog(page).getByRole('button', { name: 'Apply to branch' }).click();
  await page.getByText('2 rules applied').waitFor();
  await page.getByText('Applied 2 rules to Town Centre').waitFor();
  await dialog(page).locator('.modal-footer').getByRole('button', { name: 'Close' }).waitFor();
  assert.equal(count("SELECT COUNT(*) FROM channel_prices WHERE json_extract(doc,'$.branch_id') = 'b-town' AND json_extract(doc,'$.price') = 18"), 1);
  assert.equal(count("SELECT COUNT(*) FROM channel_availability WHERE json_extract(doc,'$.branch_id') = 'b-town'"), 1);
  await page.context().close();
});

test('the branch tools refuse anyone but an administrator, writing nothing', async () => {
  const page = await signedInPage(browser, server, staff, '/');
  const before = server.sql('SELECT COUNT(*) FROM channel_availability') + server.sql('SELECT COUNT(*) FROM branch_templates');
  const statuses = await page.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const post = (path, body) => fetch(path, { method: 'POST', body: new URLSearchParams(body), headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' } })
      .then((r) => r.status);
    return [await post('/master/branch-menu/visibility', { sku: 's-cake', branch: 'b-town', channel: 'Branch', available: 'false' }),
      await post('/master/branch-menu/channel', { branch: 'b-town', channel: 'Branch', enabled: 'false' }),
      await post('/master/branch-menu/save-template', { branch: 'b-town', name: 'Sneaky' }),
      await post('/master/branch-templates/apply', { template: 'x', branch: 'b-town', overwrite: '1' })];
  });
  assert.deepEqual(statuses, [403, 403, 403, 403]);
  assert.equal(server.sql('SELECT COUNT(*) FROM channel_availability') + server.sql('SELECT COUNT(*) FROM branch_templates'), before);
  assert.notEqual(server.sql("SELECT ifnull(json_extract(doc,'$.pos_enabled'), 'unset') FROM branches WHERE id = 'b-town'").trim(), '0');
  await page.context().close();
});

const SCREENS = [
  { name: 'branch menu', path: '/master/branch-menu?branch=b-town', action: (p) => p.getByRole('button', { name: 'Save as template' }) },
  { name: 'cross-branch matrix', path: '/master/cross-branch-matrix', action: (p) => p.getByRole('searchbox', { name: 'Search SKUs' }) },
  { name: 'pricing health', path: '/master/pricing-health', action: (p) => p.getByRole('link', { name: 'Fix' }).first() },
  { name: 'branch templates', path: '/master/branch-templates', action: (p) => p.getByRole('button', { name: 'Apply template' }) },
  { name: 'apply template dialog', path: '/master/branch-templates',
    open: async (p) => { await p.getByRole('button', { name: 'Apply template' }).click(); await dialog(p).waitFor(); },
    action: (p) => dialog(p).getByRole('button', { name: 'Apply to branch' }) },
  { name: 'save template dialog', path: '/master/branch-menu?branch=b-town',
    open: async (p) => { await p.getByRole('button', { name: 'Save as template' }).click(); await dialog(p).waitFor(); },
    action: (p) => dialog(p).getByRole('button', { name: 'Save template' }) },
];

for (const screen of SCREENS) {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    test(`${screen.name} at ${viewport.width}×${viewport.height}`, async () => {
      const page = await signedInPage(browser, server, admin, screen.path, viewport);
      if (screen.open) await screen.open(page);
      await page.waitForTimeout(400); // the dialog's fade
      const width = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
      assert.ok(width[0] <= width[1], `the page is ${width[0]}px wide in a ${width[1]}px window`);
      await screenshot(page, `branch-tools-${screen.name.replaceAll(' ', '-')}-${viewport.width}x${viewport.height}`);
      const target = screen.action(page);
      await target.scrollIntoViewIfNeeded();
      await target.click({ trial: true });
      await page.context().close();
    });
  }
}
