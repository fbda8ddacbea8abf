// The "Export PDF" menus of the record pages and the adjustments list: the modes in their
// order, and each one downloads the record's document under its name, with the Riyadh date
// (the server's clock is set to 01:30 in Riyadh, still the day before in UTC). The menus at
// the desktop and phone sizes are saved as PNGs with HV_SCREENSHOTS=<dir>.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
let admin;

const line = (id, code, name, qty) => ({
  item_id: id, item_code: code, name_en: name, unit: 'Pcs', requested_qty: qty,
  area_manager_qty: qty, approved_qty: qty, received_qty: qty,
});

before(async () => {
  server = await startServer({ args: ['--test-clock'] });
  await server.setClock('2026-04-26T22:30:00.000Z');
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  server.insert('branches', 'b-olaya', { name: 'Olaya Boulevard', code: 'OLY', active: true });
  server.insert('orders', 'o-1', {
    reference_number: 'STO-REQ-20260426-003', order_type: 'Store Order', flow_version: 'v2',
    branch_id: 'b-olaya', branch_name: 'Olaya Boulevard', branch_code: 'OLY',
    requested_date: '2026-04-26', status: 'Closed', submitted_by_email: 'admin@example.com',
    submitted_at: '2026-04-26T08:00:00Z', lines: [line('i-1', 'ST-1', 'Oat Milk', 4)],
    status_timeline: [],
  });
  server.insert('transfers', 't-1', {
    reference_number: 'TRF-20260426-001', from_branch_id: 'b-olaya', from_branch_name: 'Olaya Boulevard',
    to_branch_id: 'b-olaya', to_branch_name: 'Olaya Boulevard', transfer_date: '2026-04-26',
    flow_version: 'v2', status: 'Pending Area Manager Review',
    lines: [{ item_id: 'i-1', item_code: 'ST-1', name_en: 'Oat Milk', unit: 'Pcs', quantity: 2 }],
    status_timeline: [],
  });
  server.insert('waste', 'w-1', {
    reference_number: 'WST-20260426-002', branch_id: 'b-olaya', branch_name: 'Olaya Boulevard',
    waste_date: '2026-04-26', status: 'Approved',
    lines: [{ item_id: 'i-1', item_code: 'ST-1', name_en: 'Oat Milk', unit: 'Pcs', quantity: 1, reason: 'Expired' }],
    status_timeline: [],
  });
  server.insert('adjustments', 'a-1', {
    reference_number: 'ADJ-20260426-001', branch_id: 'b-olaya', branch_name: 'Olaya Boulevard',
    item_id: 'i-1', item_code: 'ST-1', name_en: 'Oat Milk', unit: 'Pcs', adjustment_type: 'Increase',
    quantity: 3, reason: 'Recount', created_by_email: 'admin@example.com',
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Opens the menu in `scope`, checks its entries and downloads the first one.
async function exportFirst(page, scope, expectedLabels) {
  const menu = scope.locator('.hv-document-menu').first();
  await menu.getByRole('button', { name: 'Export PDF' }).click();
  const items = menu.locator('.dropdown-menu .dropdown-item .fw-semibold');
  await items.first().waitFor({ state: 'visible' });
  assert.deepEqual(await items.allInnerTexts(), expectedLabels);
  assert.ok(await menu.getByText('Generated as branded Harvella document').isVisible());
  const [download] = await Promise.all([page.waitForEvent('download'), items.first().click()]);
  const bytes = readFileSync(await download.path());
  assert.equal(bytes.subarray(0, 4).toString(), '%PDF');
  return download.suggestedFilename();
}

const cases = [
  { path: '/orders/o-1', labels: ['Final / Archive PDF', 'Operational PDF'], file: 'STO-REQ-20260426-003_final_2026-04-27.pdf' },
  { path: '/transfers/t-1', labels: ['Operational PDF', 'Final / Archive PDF'], file: 'TRF-20260426-001_operational_2026-04-27.pdf' },
  { path: '/waste/w-1', labels: ['Final / Archive PDF', 'Operational PDF'], file: 'WST-20260426-002_final_2026-04-27.pdf' },
  { path: '/adjustments', labels: ['Final / Archive PDF'], file: 'ADJ-20260426-001_final_2026-04-27.pdf', row: true },
];

for (const c of cases) {
  test(`${c.path}: the Export PDF menu downloads ${c.file}`, async () => {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      const page = await signedInPage(browser, server, admin, c.path, viewport);
      const scope = c.row ? page.locator('tr[data-adjustment-id="a-1"]') : page.locator('.hv-page-actions');
      assert.equal(await exportFirst(page, scope, c.labels), c.file);
      // The open menu stays on the screen and nothing overflows the page's width.
      await scope.locator('.hv-document-menu').first().getByRole('button', { name: 'Export PDF' }).click();
      const list = scope.locator('.hv-document-menu .dropdown-menu').first();
      await list.waitFor({ state: 'visible' });
      const box = await list.boundingBox();
      assert.ok(box.x >= -1 && box.x + box.width <= viewport.width + 1, `menu at ${box.x}+${box.width}`);
      const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
      assert.ok(scroll <= client, `page ${scroll} wider than ${client}`);
      await screenshot(page, `documents-${c.path.replaceAll('/', '_')}-${viewport.width}`);
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    }
  });
}
