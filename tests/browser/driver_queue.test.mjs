// The Driver Queue: a driver sees the orders, transfers and waste pickups assigned to them (and
// the jobs nobody carries yet), never another driver's; an order marked ready while the queue is
// open raises the live alert at once, for its driver only, and the queue refreshes itself.
// With HV_SCREENSHOTS=<dir> the queue and the order's route header are saved there.
// Run: node --test tests/browser/driver_queue.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
const users = {};
const insert = (table, id, doc) => server.insert(table, id, doc);

function user(key, role, branches = []) {
  const email = `${key}@example.com`;
  users[key] = server.createUser({ email, role, name: key[0].toUpperCase() + key.slice(1) });
  server.assignBranches(email, branches);
}

function order(id, ref, status, extra = {}) {
  insert('orders', id, {
    reference_number: ref, order_type: 'Store Order', flow_version: 'v2', status,
    branch_id: 'b-olaya', branch_name: 'Olaya', branch_code: 'OLY', requested_date: '2026-04-26',
    lines: [{ item_id: 'i-milk', item_code: 'ST-0002', name_en: 'Milk', unit: 'Pcs', requested_qty: 10 }],
    ...extra,
  });
}

const mine = (email, at) => ({ assigned_driver_email: email, assigned_driver_at: at });

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  insert('branches', 'b-olaya', { name: 'Olaya', code: 'OLY', active: true });
  insert('branches', 'b-malqa', { name: 'Malqa', code: 'MLQ', active: true });
  insert('items', 'i-milk', { item_code: 'ST-0002', name_en: 'Milk', unit: 'Pcs', source_type: 'Store', active: true });
  user('dana', 'driver');
  user('sam', 'driver');
  user('loader', 'store_staff');
  user('staff', 'branch_staff', ['b-olaya']);
  insert('drivers', 'd-dana', { email: 'dana@example.com', full_name: 'Dana Driver', active: true });
  insert('drivers', 'd-sam', { email: 'sam@example.com', full_name: 'Sam Driver', active: true });

  order('o-mine', 'STO-REQ-20260426-001', 'Preparing', mine('dana@example.com', '2026-04-26T09:00:00Z'));
  order('o-sams', 'STO-REQ-20260427-001', 'Preparing', { requested_date: '2026-04-27', ...mine('sam@example.com', '2026-04-26T09:00:00Z') });
  order('o-free', 'STO-REQ-20260428-001', 'Ready for Pickup', { requested_date: '2026-04-28' });
  order('o-old', 'SO-OLD-1', 'Preparing', { flow_version: 'v1', requested_date: '2026-04-29', ...mine('dana@example.com', '2026-04-26T09:00:00Z') });
  insert('transfers', 't-mine', {
    reference_number: 'TRF-20260426-001', status: 'Ready for Pickup', delivery_method: 'driver',
    from_branch_id: 'b-olaya', from_branch_name: 'Olaya', to_branch_id: 'b-malqa', to_branch_name: 'Malqa',
    ready_for_pickup_at: '2026-04-26T10:00:00Z', ...mine('dana@example.com', '2026-04-26T08:00:00Z'),
  });
  insert('transfers', 't-sams', {
    reference_number: 'TRF-20260426-002', status: 'Preparing', delivery_method: 'driver',
    from_branch_name: 'Malqa', to_branch_name: 'Olaya', ...mine('sam@example.com', '2026-04-26T08:00:00Z'),
  });
  insert('waste', 'w-mine', {
    reference_number: 'WST-20260426-001', status: 'Driver Assigned', branch_id: 'b-malqa', branch_name: 'Malqa',
    ...mine('dana@example.com', '2026-04-26T07:00:00Z'),
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);

const shot = (page, name) => screenshot(page, name, { fullPage: true });

const cardIds = (page) => page.locator('[data-mission-id]').evaluateAll(
  (cards) => cards.map((c) => c.getAttribute('data-mission-id')));

test("a driver's queue holds their own jobs of every kind and nothing of another driver", async () => {
  const dana = await userPage('dana', '/driver');
  assert.deepEqual((await cardIds(dana)).sort(), ['o-mine', 't-mine', 'w-mine']);
  assert.match(await dana.locator('[data-tab=mine]').innerText(), /Assigned to me \(3\)/);
  assert.equal(await dana.locator('[data-tab=all]').count(), 0, 'only administrators see every job');
  const transfer = dana.locator('[data-mission-id=t-mine]');
  assert.match(await transfer.innerText(), /Pickup from[\s\S]*Olaya[\s\S]*Deliver to[\s\S]*Malqa/i);
  assert.match(await transfer.innerText(), /Confirm pickup/);
  assert.match(await dana.locator('[data-mission-id=o-mine]').innerText(), /Preparing the load/);
  await shot(dana, 'driver-queue');

  await dana.locator('[data-type=transfers]').click();
  await dana.waitForFunction(() => document.querySelectorAll('[data-mission-id]').length === 1);
  assert.deepEqual(await cardIds(dana), ['t-mine']);

  await dana.locator('[data-tab=unassigned]').click();
  await dana.locator('[data-tab=unassigned].active').waitFor();
  await dana.locator('[data-type=orders]').click();
  await dana.locator('[data-type=orders].btn-dark').waitFor();
  assert.deepEqual(await cardIds(dana), ['o-free']);

  const sam = await userPage('sam', '/driver');
  assert.deepEqual((await cardIds(sam)).sort(), ['o-sams', 't-sams']);

  // The live stream is for drivers only.
  const staff = await userPage('staff', '/');
  const status = await staff.evaluate(async () => (await fetch('/live/driver')).status);
  assert.equal(status, 403);
  await Promise.all([dana, sam, staff].map((p) => p.context().close()));
});

test('an order marked ready while the queue is open alerts its driver within two seconds', async () => {
  const dana = await userPage('dana', '/driver');
  const sam = await userPage('sam', '/driver');
  await dana.waitForTimeout(1600); // changes right after the page opened stay silent
  const loader = await userPage('loader', '/orders/o-mine');

  const marked = Date.now();
  await loader.getByRole('button', { name: 'Mark Ready for Pickup', exact: true }).click();
  const toast = dana.locator('.hv-toast', { hasText: '🚚 New delivery assigned' });
  await toast.waitFor({ timeout: 2000 });
  assert.ok(Date.now() - marked < 2500, 'the alert came while the step was still fresh');
  assert.match(await toast.innerText(), /STO-REQ-20260426-001 · Olaya/);
  assert.equal(await toast.locator('a.hv-toast-action').getAttribute('href'), '/orders/o-mine');
  // The queue refreshed itself to the new step.
  await dana.locator('[data-mission-id=o-mine].hv-mission-ready').waitFor();

  // Another driver hears nothing of it.
  await sam.waitForTimeout(500);
  assert.equal(await sam.locator('.hv-toast', { hasText: 'New delivery' }).count(), 0);

  // The route header on the job's page.
  const page = await userPage('dana', '/orders/o-mine');
  const route = page.locator('.hv-route-header');
  assert.match(await route.innerText(), /Store · Store Order[\s\S]*Ready for pickup/);
  assert.match(await route.innerText(), /Central Warehouse[\s\S]*Olaya/);
  await shot(page, 'driver-order-route');
  await Promise.all([dana, sam, loader, page].map((p) => p.context().close()));
});
