// The Reports Center as three people use it: an administrator opens a report of each group,
// narrows it by branch and status and reads the key figures; a branch manager sees only their
// branch and is sent to the first report they may open when a link names another; the quality
// team sees its four reports. The screen fits a desktop and a phone.
// With HV_SCREENSHOTS=<dir> the screens are saved there.
// Run: node --test tests/browser/reports.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { execFileSync } from 'node:child_process';
import { binary, startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
const users = {};

// Riyadh's date `days` from today, and a UTC stamp `hours` ago.
const riyadhDate = (days = 0) => new Date(Date.now() + 3 * 3600e3 + days * 86400e3).toISOString().slice(0, 10);
const hoursAgo = (h) => new Date(Date.now() - h * 3600e3).toISOString();

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  server.insert('branches', 'b-olaya', { name: 'Olaya', code: 'OLY', active: true });
  server.insert('branches', 'b-malqa', { name: 'Malqa', code: 'MLQ', active: true });
  const line = (req, rec) => ({ item_id: 'i-milk', item_code: 'ST-0002', name_en: 'Milk', requested_qty: req,
    area_manager_qty: req, approved_qty: req, received_qty: rec });
  const orders = [
    ['o-1', 'STO-REQ-0001', 'b-olaya', 'Olaya', 'Closed', [line(1200, 1000)]],
    ['o-2', 'STO-REQ-0002', 'b-olaya', 'Olaya', 'Approved', [line(40, 0)]],
    ['o-3', 'STO-REQ-0003', 'b-malqa', 'Malqa', 'Closed', [line(30, 30), line(5, 5)]],
  ];
  orders.forEach(([id, ref, branch, name, status, lines], i) => server.insert('orders', id, {
    reference_number: ref, order_type: 'Store Order', branch_id: branch, branch_name: name, status,
    requested_date: riyadhDate(-i), submitted_by_email: 'manager@example.com', lines,
    received_at: status === 'Closed' ? hoursAgo(i + 1) : undefined, received_by_email: 'manager@example.com',
  }, hoursAgo(24 * i + 2)));
  for (let i = 0; i < 12; i++) {
    server.insert('stock_ledger', `m-${i}`, { branch_id: i % 3 ? 'b-olaya' : 'b-malqa', branch_name: i % 3 ? 'Olaya' : 'Malqa',
      item_id: 'i-milk', item_code: 'ST-0002', name_en: 'Milk', movement_type: i % 2 ? 'Sales' : 'Order Receipt',
      quantity_in: i % 2 ? 0 : 10, quantity_out: i % 2 ? 3 : 0, balance_after: 100 + i, reference_number: `REF-${i}`,
      movement_date: hoursAgo(i * 30) }, hoursAgo(i * 30));
  }
  server.insert('waste', 'w-1', { reference_number: 'WST-0001', branch_id: 'b-olaya', branch_name: 'Olaya', waste_date: riyadhDate(),
    status: 'Approved', submitted_by_email: 'manager@example.com', lines: [{ quantity: 4 }, { quantity: 2.5 }] });
  server.insert('items', 'i-milk', { item_code: 'ST-0002', name_en: 'Milk', unit: 'Ltr', category: 'Dairy', source_type: 'Store', active: true });
  server.insert('branch_stock', 's-milk', { branch_id: 'b-olaya', branch_name: 'Olaya', item_id: 'i-milk', item_code: 'ST-0002',
    name_en: 'Milk', unit: 'Ltr', current_stock: 111, last_movement_date: hoursAgo(30) });
  // The rows above were written as stored; their daily totals are rebuilt from them.
  execFileSync(binary, ['rebuild-totals', '--data', server.dataDir], { stdio: 'ignore' });
  users.admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Admin' });
  users.manager = server.createUser({ email: 'manager@example.com', role: 'branch_manager', name: 'Mona Manager' });
  server.assignBranches('manager@example.com', ['b-olaya']);
  users.quality = server.createUser({ email: 'quality@example.com', role: 'quality', name: 'Qasim' });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const kpi = (page, label) => page.locator('.hv-report-kpi').filter({ has: page.locator('.hv-report-kpi-label', { hasText: new RegExp(`^${label}$`) }) })
  .locator('.hv-report-kpi-value').innerText();
const catalogLabels = (page) => page.locator('.hv-reports-entry .hv-reports-entry-label').evaluateAll((els) =>
  els.map((el) => el.firstChild.textContent.trim()));

async function assertFits(page, label) {
  const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(scroll <= client, `${label}: the page is ${scroll}px wide in a ${client}px window`);
}

test('an administrator opens a report of each group, narrows it and reads the key figures', async () => {
  const page = await signedInPage(browser, server, users.admin, '/reports');
  assert.equal(await page.getByTestId('report-title').innerText(), 'Store Deliveries to Branches');
  assert.equal(await kpi(page, 'Orders'), '3');
  assert.equal(await kpi(page, 'Total Requested'), '1,275');
  assert.equal(await kpi(page, 'Partial Fulfillment'), '33%');
  assert.equal((await catalogLabels(page)).length, 24);
  await page.getByTestId('report-trend').waitFor();
  await screenshot(page, 'reports-desktop');
  // The branch narrows the rows and the figures; the chip says so.
  await page.locator('#report-branch').selectOption('b-malqa');
  await page.locator('.hv-report-chips').getByText('Branch: Malqa').waitFor();
  assert.equal(await kpi(page, 'Orders'), '1');
  assert.equal(await kpi(page, 'Total Delivered'), '35');
  // An advanced filter: the status.
  await page.locator('#report-branch').selectOption('');
  await page.getByText('Show advanced filters').click();
  await page.locator('select[name=status]').selectOption('Approved');
  await page.locator('.hv-report-chips').getByText('Status: Approved').waitFor();
  assert.equal(await kpi(page, 'Orders'), '1');
  assert.match(page.url(), /status=Approved/);
  // Inventory, Sales & Waste, Audit & Performance.
  const groups = [
    ['Item Movement Ledger', 'Movements', '12'],
    ['Waste Report', 'Total Waste Qty', '6.5'],
    ['Audit Log', 'Events', '0'],
    ['Fast Moving Items', null, null],
  ];
  for (const [label, figure, value] of groups) {
    await page.locator('.hv-reports-entry').filter({ hasText: label }).click();
    await page.getByTestId('report-title').filter({ hasText: label }).waitFor();
    if (figure) assert.equal(await kpi(page, figure), value, label);
    else await page.getByTestId('report-coming').waitFor();
  }
  // A preset replaces the dates; typing a date makes the range custom.
  await page.locator('.hv-reports-entry').filter({ hasText: 'Item Movement Ledger' }).click();
  await page.getByTestId('report-title').filter({ hasText: 'Item Movement Ledger' }).waitFor();
  await page.locator('label[for=report-preset-today]').click();
  await page.waitForURL(/preset=today/);
  await page.waitForLoadState('networkidle');  // the panel of the preset is in place
  assert.equal(await page.locator('input[name=from]').inputValue(), riyadhDate());
  await page.locator('input[name=from]').fill(riyadhDate(-3));
  await page.locator('input[name=from]').dispatchEvent('change');
  await page.waitForURL(/preset=custom/);
  assert.ok(await page.locator('#report-preset-custom').isChecked());
  await page.context().close();
});

test('a branch manager sees their branch only and is sent to a report they may open', async () => {
  const page = await signedInPage(browser, server, users.manager, '/reports?report=audit_log');
  assert.equal(await page.getByTestId('report-title').innerText(), 'Store Deliveries to Branches');
  assert.equal(await kpi(page, 'Orders'), '2');
  assert.ok(!(await catalogLabels(page)).includes('Audit Log'));
  assert.deepEqual(await page.locator('#report-branch option').allInnerTexts(), ['All branches', 'Olaya (OLY)']);
  // Another branch in the address is refused, not shown.
  const other = await page.request.get('/reports?report=sales&branch=b-malqa', { maxRedirects: 0 });
  assert.ok(other.status() >= 300 && other.status() < 400, `answered ${other.status()}`);
  assert.ok(!other.headers().location?.startsWith('/reports'));
  await page.context().close();
});

test('the item movement link opens the ledger for the item at the branch, and the address loses the link', async () => {
  const page = await signedInPage(browser, server, users.manager, '/stock');
  await page.getByRole('link', { name: 'View Item Movement' }).first().click();
  await page.getByTestId('report-title').filter({ hasText: 'Item Ledger Report' }).waitFor();
  await page.waitForFunction(() => !location.search.includes('itemId='));
  assert.match(page.url(), /report=item_ledger/);
  assert.match(page.url(), /itemIds=i-milk/);
  assert.equal(await page.locator('[data-testid=ledger-items] summary').innerText(), 'ST-0002 — Milk');
  assert.equal(await page.locator('[data-testid=ledger-branches] summary').innerText(), 'Olaya');
  assert.equal(await kpi(page, 'Total In'), '40');
  assert.equal(await kpi(page, 'Total Out'), '12');
  assert.equal(await kpi(page, 'Items Tracked'), '1');
  assert.match(await page.getByTestId('report-count').innerText(), /^8 movements/);
  // Going back returns to the stock page, not to the link.
  await screenshot(page, 'item-ledger-desktop');
  await page.getByRole('link', { name: 'Summary View' }).click();
  await page.locator('[data-testid=report-table] th').filter({ hasText: 'Adjustments' }).waitFor();
  await page.goBack();
  await page.goBack();
  await page.waitForURL(/\/stock/);
  await page.context().close();
});

test('the quality team sees its four reports, the waste reports first in priority', async () => {
  const page = await signedInPage(browser, server, users.quality, '/reports');
  assert.deepEqual(await catalogLabels(page), ['Branch Receipts', 'Waste by Item', 'Waste by Branch', 'Waste Report']);
  const priority = await page.locator('.hv-reports-entry').filter({ has: page.locator('.hv-reports-priority') })
    .locator('.hv-reports-entry-label').evaluateAll((els) => els.map((el) => el.firstChild.textContent.trim()));
  assert.deepEqual(priority, ['Waste by Item', 'Waste Report']);
  await page.context().close();
});

test('the Reports Center fits a desktop and a phone', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const page = await signedInPage(browser, server, users.admin, '/reports?report=movement_ledger', viewport);
    await page.getByTestId('report-table').waitFor();
    await assertFits(page, `${viewport.width}px`);
    await page.getByText('Show advanced filters').click();
    await assertFits(page, `${viewport.width}px, advanced filters`);
    await screenshot(page, `reports-${viewport.width}`, { fullPage: true });
    await page.context().close();
  }
});
