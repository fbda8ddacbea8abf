// The order lists, the fulfilment queue and the receipts in a browser: the status filter
// deep-link and its address, the variance toggle, the bulk bar that offers only what every
// selected order allows, its confirmation and result toast (orders the user may not move
// are skipped), and a branch's pending receipts.
// With HV_SCREENSHOTS=<dir> the queue with its bulk bar is saved there at a desktop and a
// phone size.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

const SHOTS = process.env.HV_SCREENSHOTS;
let server;
let browser;
const users = {};
let seq = 0;

function addBranch(id, name, code) {
  const doc = JSON.stringify({ name, code, active: true });
  server.sql(`INSERT INTO branches (id, created_at, updated_at, doc) VALUES ('${id}', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '${doc}')`);
}
function assign(email, branchIds) {
  server.sql(`UPDATE users SET doc = json_set(doc, '$.assigned_branch_ids', json('${JSON.stringify(branchIds)}')) WHERE json_extract(doc,'$.email') = '${email}'`);
}
// An order of Olaya; returns its reference.
function addOrder(status, fields = {}) {
  seq += 1;
  const ref = `STO-REQ-20260426-${String(seq).padStart(3, '0')}`;
  const at = `2026-04-26T08:${String(seq).padStart(2, '0')}:00Z`;
  const doc = JSON.stringify({ reference_number: ref, order_type: 'Store Order', flow_version: 'v2', status,
    branch_id: 'b-olaya', branch_name: 'Olaya Boulevard', branch_code: 'OLY', delivery_date: '2026-04-27',
    lines: [{ item_id: 'i-1', item_code: 'ST-1', name_en: 'Milk', unit: 'Ltr', requested_qty: 4 }],
    status_timeline: [], ...fields }).replaceAll("'", "''");
  server.sql(`INSERT INTO orders (id, created_at, updated_at, doc) VALUES ('o-${seq}', '${at}', '${at}', '${doc}')`);
  return ref;
}
const statusOf = (ref) =>
  server.sql(`SELECT json_extract(doc,'$.status') FROM orders WHERE json_extract(doc,'$.reference_number') = '${ref}'`).trim();

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  addBranch('b-olaya', 'Olaya Boulevard', 'OLY');
  addBranch('b-malqa', 'Malqa', 'MLQ');
  users.staff = server.createUser({ email: 'store@example.com', role: 'store_staff', name: 'Sami Store' });
  users.am = server.createUser({ email: 'am@example.com', role: 'area_manager', name: 'Amal Area' });
  users.branch = server.createUser({ email: 'bm@example.com', role: 'branch_manager', name: 'Bo Manager' });
  users.admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  assign('am@example.com', ['b-olaya']);
  assign('bm@example.com', ['b-olaya']);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function open(user, where, viewport) {
  const page = await newPage(browser, server.baseUrl, viewport);
  await signIn(page, server.baseUrl, user, where);
  return page;
}
const toast = (page, text) => page.locator('#hv-toasts').getByText(text, { exact: true });
const queueRow = (page, ref) => page.locator('#queue-list li', { hasText: ref });

test('the status filter starts from the address and writes back into it; the variance toggle', async () => {
  const closed = addOrder('Closed', { has_variance: true, variance_summary: { summary_text: '2 short (3 Ltr)' } });
  const open1 = addOrder('Preparing');
  const page = await open(users.admin, '/store-orders?status=Closed');
  assert.equal(await page.getByLabel('Status').inputValue(), 'Closed');
  await page.locator('#orders-list tbody tr', { hasText: closed }).waitFor();
  assert.equal(await page.locator('#orders-list tbody tr', { hasText: open1 }).count(), 0);
  const chip = page.locator('#orders-list tbody tr', { hasText: closed }).locator('.hv-chip-variance');
  assert.equal(await chip.getAttribute('title'), '2 short (3 Ltr)');

  await page.getByLabel('Status').selectOption('');
  await page.locator('#orders-list tbody tr', { hasText: open1 }).waitFor();
  await page.waitForFunction(() => !location.search.includes('status='));
  assert.equal(new URL(page.url()).search, '');

  // The toggle's badge counts the orders with a variance; on, it shows only those.
  assert.equal((await page.locator('[data-variance-count]').innerText()).trim(), '1');
  await page.locator('label[for=orders-variance]').click();
  await page.waitForFunction(() => location.search.includes('variance=1'));
  await page.locator('#orders-list tbody tr', { hasText: open1 }).waitFor({ state: 'detached' });
  assert.equal(await page.locator('#orders-list tbody tr').count(), 1);
  await page.context().close();

  const deep = await open(users.admin, '/store-orders?variance=1');
  assert.equal(await deep.locator('#orders-list tbody tr').count(), 1);
  await deep.locator('#orders-list tbody tr a', { hasText: closed }).click();
  await deep.waitForURL('**/orders/o-*');
  await deep.context().close();
});

test('store staff may press "Approve all" but every order is skipped; the area manager approves', async () => {
  const pending = [addOrder('Pending Store Manager Review'), addOrder('Pending Store Manager Review'),
    addOrder('Pending Store Manager Review')];
  const preparing = addOrder('Preparing');
  const page = await open(users.staff, '/fulfillment');
  for (const ref of pending) await queueRow(page, ref).getByRole('checkbox').check();
  await page.getByText('3 orders selected').waitFor();
  await page.getByText(/^3 of \d+ selected$/).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Mark ready' }).isVisible(), false);

  // A mixed selection offers neither action.
  await queueRow(page, preparing).getByRole('checkbox').check();
  assert.equal(await page.getByRole('button', { name: 'Approve all' }).isVisible(), false);
  assert.equal(await page.getByRole('button', { name: 'Mark ready' }).isVisible(), false);
  await queueRow(page, preparing).getByRole('checkbox').uncheck();

  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SHOTS, 'fulfillment-selected-1280.png'), fullPage: true });
  }
  await page.getByRole('button', { name: 'Approve all' }).click();
  const dialog = page.getByRole('alertdialog');
  await dialog.getByText('Confirm bulk action').waitFor();
  await dialog.getByText('Approve 3 order(s)?').waitFor();
  await dialog.getByRole('button', { name: 'Yes, continue' }).click();
  await toast(page, '0 order(s) updated · 3 skipped').waitFor();
  await page.locator('[data-queue-bar]').waitFor({ state: 'hidden' });
  for (const ref of pending) assert.equal(statusOf(ref), 'Pending Store Manager Review');
  await page.context().close();

  const review = addOrder('Pending Area Manager Review');
  const am = await open(users.am, '/fulfillment', { width: 390, height: 844 });
  await queueRow(am, review).getByRole('checkbox').check();
  if (SHOTS) await am.screenshot({ path: path.join(SHOTS, 'fulfillment-selected-390.png'), fullPage: true });
  await am.getByRole('button', { name: 'Approve all' }).click();
  await am.getByRole('alertdialog').getByText('Approve 1 order(s)?').waitFor();
  await am.getByRole('alertdialog').getByRole('button', { name: 'Yes, continue' }).click();
  await toast(am, '1 order(s) updated').waitFor();
  await am.locator('#queue-list li[data-status="Pending Store Manager Review"]', { hasText: review }).waitFor();
  assert.equal(statusOf(review), 'Pending Store Manager Review');
  await am.context().close();
});

test('mark ready through the queue, with the select-all box', async () => {
  server.sql(`DELETE FROM orders`);
  const refs = [addOrder('Preparing'), addOrder('Approved by Store Manager')];
  const page = await open(users.staff, '/fulfillment?tab=store');
  await page.getByRole('checkbox', { name: 'Select all orders' }).check();
  await page.getByText('2 of 2 selected').waitFor();
  await page.getByRole('button', { name: 'Mark ready' }).click();
  await page.getByRole('alertdialog').getByText('Mark 2 order(s) as Ready for Pickup?').waitFor();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Yes, continue' }).click();
  await toast(page, '2 order(s) updated').waitFor();
  for (const ref of refs) assert.equal(statusOf(ref), 'Ready for Pickup');
  await page.context().close();
});

test('a branch sees its deliveries on the way and its incoming transfers', async () => {
  const mine = addOrder('Out for Delivery');
  const theirs = addOrder('Out for Delivery', { branch_id: 'b-malqa', branch_name: 'Malqa' });
  const doc = JSON.stringify({ reference_number: 'TRF-20260426-001', status: 'In Transit', from_branch_id: 'b-malqa',
    from_branch_name: 'Malqa', to_branch_id: 'b-olaya', transfer_date: '2026-04-26' });
  server.sql(`INSERT INTO transfers (id, created_at, updated_at, doc) VALUES ('t-1', '2026-04-26T09:00:00Z', '2026-04-26T09:00:00Z', '${doc}')`);
  const page = await open(users.branch, '/receipts');
  await page.getByRole('link', { name: mine }).waitFor();
  assert.equal(await page.getByRole('link', { name: theirs }).count(), 0);
  await page.getByText('Olaya Boulevard · Delivery 27 Apr 2026').waitFor();
  await page.getByText('From Malqa · 26 Apr 2026').waitFor();
  await page.getByRole('link', { name: 'TRF-20260426-001' }).waitFor();
  await page.context().close();
});

test('a posted bulk run moves only what the queue would offer the user', async () => {
  const kitchen = addOrder('Preparing', { order_type: 'Central Kitchen Order' });
  const post = (page, fields) => page.evaluate(async (fields) => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch('/fulfillment/bulk', {
      method: 'POST', body: new URLSearchParams(fields),
      headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' },
    });
    return { status: r.status, trigger: r.headers.get('HX-Trigger') };
  }, fields);
  const id = server.sql(`SELECT id FROM orders WHERE json_extract(doc,'$.reference_number') = '${kitchen}'`).trim();

  // Store staff do not work on kitchen orders: the id is skipped.
  const staff = await open(users.staff, '/fulfillment');
  const answer = await post(staff, { action: 'mark_ready', order: id });
  assert.equal(answer.status, 200);
  assert.equal(JSON.parse(answer.trigger)['hv-toast'].title, '0 order(s) updated · 1 skipped');
  await staff.context().close();

  // A branch has no queue at all.
  const branch = await open(users.branch, '/receipts');
  assert.equal((await post(branch, { action: 'mark_ready', order: id })).status, 403);
  await branch.context().close();
  assert.equal(statusOf(kitchen), 'Preparing');
});
