// The ERP screens against the tests' loopback ERP (tests/erp/loopback_erp.py over HTTPS, its
// certificate trusted as the server's extra authority, 127.0.0.1 allowlisted): settings saved
// with the key kept out of the page, the connection test, the item matcher's preview and
// apply, and the auto-match dialog from preview to done.
// Run: HARVELLA_BIN=build/harvella node --test tests/browser/odoo.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let dir, erp, erpUrl, server, browser, admin;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'harvella-erp-'));
  const cert = join(dir, 'cert.pem'), key = join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  writeFileSync(join(dir, 'products.json'), JSON.stringify([
    { id: 1001, name: 'Paper Cup 8oz', default_code: 'ST-0001' },
    { id: 1005, name: 'Latte', default_code: 'LATTE' },
    { id: 1006, name: 'Sugar', default_code: false },
  ]));
  erp = spawn('/usr/bin/python3', [join(here, '..', 'erp', 'loopback_erp.py'), '--cert', cert, '--key', key,
    '--products', join(dir, 'products.json')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    erp.stdout.once('data', (d) => resolve(String(d).trim()));
    erp.once('exit', () => reject(new Error('the loopback ERP did not start')));
  });
  erpUrl = `https://127.0.0.1:${port}`;
  server = await startServer({ env: { HARVELLA_ERP_ALLOW_HOSTS: '127.0.0.1', HARVELLA_ERP_CA_FILE: cert } });
  browser = await launchBrowser();
  admin = server.createUser({ email: 'nora@example.com', role: 'admin', name: 'Nora' });
  server.insert('items', 'i-1', { item_code: 'ST-0001', name_en: 'Paper cup', active: true });
  server.insert('items', 'i-2', { item_code: 'ST-0002', name_en: 'Lid', active: true });
  server.insert('sales_sku', 'k-1', { sales_sku_code: 'LATTE', name_en: 'Latte', active: true });
});

after(async () => {
  await browser?.close();
  await server?.stop();
  erp?.kill('SIGTERM');
  if (dir) rmSync(dir, { recursive: true, force: true });
});

for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
  test(`the console saves the link, tests it and links items at ${viewport.width}×${viewport.height}`, async () => {
    server.sql("UPDATE items SET doc = json_remove(doc, '$.odoo_product_id')");
    const page = await signedInPage(browser, server, admin, '/admin/odoo-sync', viewport);
    await page.getByLabel('Odoo address').fill(erpUrl);
    await page.getByLabel('Database').fill('shop');
    await page.getByLabel('API user login').fill('api@shop.test');
    await page.getByLabel('API key').fill('good-key');
    await page.getByRole('button', { name: 'Save settings' }).click();
    await page.locator('#erp-settings').getByText('Saved').waitFor();
    assert.equal(await page.getByLabel('API key').inputValue(), '');
    assert.ok(!(await page.content()).includes('good-key'), 'the key is not in the page');

    await page.getByRole('button', { name: 'Test Connection' }).click();
    await page.locator('#odoo-test-result').getByText('Connected').waitFor();
    const shown = await page.locator('#odoo-test-result pre').innerText();
    assert.deepEqual(JSON.parse(shown), { ok: true, server_version: '17.0', user_id: 2, database: 'shop' });

    await page.getByRole('button', { name: 'Preview matches' }).click();
    await page.locator('#odoo-match-result').getByText('Preview', { exact: true }).waitFor();
    await screenshot(page, `odoo-console-results-${viewport.width}x${viewport.height}`, { fullPage: true });
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= viewport.width, `the page is ${width}px wide`);
    await page.getByRole('button', { name: 'Apply 1 link(s)' }).click();
    await page.locator('#odoo-match-result').getByText('Applied', { exact: true }).waitFor();
    assert.equal(server.sql("SELECT json_extract(doc, '$.odoo_product_id') FROM items WHERE id = 'i-1'").trim(), '1001');
    assert.equal(server.sql("SELECT json_extract(doc, '$.odoo_product_id') FROM items WHERE id = 'i-2'").trim(), '');
    await page.context().close();
  });
}

test('the auto-match dialog previews, applies and the table shows the link', async () => {
  const page = await signedInPage(browser, server, admin, '/master/odoo', { width: 390, height: 844 });
  const dialog = page.locator('#hv-modal-slot .modal.show');
  await page.getByRole('button', { name: 'Auto-Match by Reference' }).click();
  await dialog.getByRole('button', { name: 'Run preview' }).click();
  await dialog.getByText('Source: 1 active SKUs × 3 Odoo products.').waitFor();
  await screenshot(page, 'odoo-auto-match-preview-390x844');
  await dialog.getByRole('button', { name: 'Apply (1)' }).click();
  await dialog.getByText('Mapped 1 SKUs to Odoo.').waitFor();
  await dialog.locator('.modal-footer').getByRole('button', { name: 'Close' }).click();
  await page.locator('#odoo-row-k-1').getByText('Mapped', { exact: true }).waitFor();
  assert.equal(await page.locator('#odoo-row-k-1 td[data-label="Odoo product_id"]').innerText(), '1005');
  await page.context().close();
});

test('a mapping row saves a whole number or nothing, checked on the server too', async () => {
  const page = await signedInPage(browser, server, admin, '/master/odoo');
  const row = page.locator('#odoo-row-k-1');
  const id = row.getByLabel('Odoo product id of LATTE');
  await id.fill('12a');
  await row.getByRole('button', { name: 'Save mapping of LATTE' }).click();
  await page.getByText('Odoo product ID must be a number').waitFor();
  await id.fill('77');
  await row.getByLabel('Odoo default code of LATTE').fill('');
  await row.getByRole('button', { name: 'Save mapping of LATTE' }).click();
  await page.getByText('Mapping saved').waitFor();
  await page.locator('#odoo-row-k-1 td[data-label="Odoo product_id"]').getByText('77').waitFor();
  assert.equal(server.sql("SELECT json_extract(doc, '$.odoo_default_code') FROM sales_sku WHERE id = 'k-1'").trim(), 'LATTE');
  // A post that skips the page's check is refused by the server.
  const refused = await page.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch('/master/odoo/k-1', { method: 'POST', headers: { 'HX-Request': 'true', 'X-CSRF-Token': token,
      'Content-Type': 'application/x-www-form-urlencoded' }, body: 'odoo_product_id=-4&odoo_default_code=X' });
    return r.status;
  });
  assert.equal(refused, 400);
  assert.equal(server.sql("SELECT json_extract(doc, '$.odoo_product_id') FROM sales_sku WHERE id = 'k-1'").trim(), '77');
  await page.context().close();
});

test('an item is linked and unlinked from its Link to Odoo dialog', async () => {
  const page = await signedInPage(browser, server, admin, '/master/items');
  const dialog = page.locator('#hv-modal-slot .modal.show');
  const open = async () => {
    await page.getByRole('button', { name: 'Link item ST-0002 to Odoo' }).click();
    await dialog.getByLabel('Odoo Product ID (product.product)').waitFor();
  };
  await open();
  await dialog.getByLabel('Odoo Product ID (product.product)').fill('abc');
  await dialog.getByRole('button', { name: 'Save link' }).click();
  await page.getByText('Odoo product ID must be a number').waitFor();
  await dialog.getByLabel('Odoo Product ID (product.product)').fill('55');
  await dialog.getByRole('button', { name: 'Save link' }).click();
  await page.getByText('Odoo link saved').waitFor();
  await page.locator('tr[data-item-id="i-2"] td[data-label="Odoo"]').getByText('#55').waitFor();
  await open();
  await dialog.getByLabel('Odoo Product ID (product.product)').fill('');
  await dialog.getByRole('button', { name: 'Save link' }).click();
  await page.locator('tr[data-item-id="i-2"] td[data-label="Odoo"]').getByText('—').waitFor();
  assert.equal(server.sql("SELECT json_type(doc, '$.odoo_product_id') FROM items WHERE id = 'i-2'").trim(), 'null');
  await page.context().close();
});
