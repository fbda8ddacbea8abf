// The dashboards: each person lands on the one of their role, with real records; every stage
// cell opens its list filtered by the stage's status; the page fits a phone. The branch
// dashboard's store window follows the server clock (Riyadh time) and refreshes itself.
// With HV_SCREENSHOTS=<dir> every dashboard is saved there at 1280×800 and 390×844.
// Run: node --test tests/browser/dashboards.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let server;
let browser;
const users = {};
// Stored as written at their latest step, as the server stamps them.
const insert = (table, id, doc) =>
  server.insert(table, id, doc, doc.status_timeline?.at(-1)?.at ?? '2026-04-01T00:00:00.000Z');

function user(key, role, branches = [], name) {
  const email = `${key}@example.com`;
  users[key] = server.createUser({ email, role, name: name || key[0].toUpperCase() + key.slice(1) });
  server.assignBranches(email, branches);
}

const hoursAgo = (h) => new Date(Date.parse('2026-04-26T09:00:00Z') - h * 3600e3).toISOString();
const at = (status, h) => ({ status, status_timeline: [{ status, at: hoursAgo(h) }] });

function order(id, branch, status, h, extra = {}) {
  insert('orders', id, {
    reference_number: `STO-REQ-20260426-${id}`, order_type: 'Store Order', flow_version: 'v2',
    branch_id: branch, branch_name: branch === 'b-olaya' ? 'Olaya' : 'Malqa', branch_code: branch === 'b-olaya' ? 'OLY' : 'MLQ',
    requested_date: `2026-04-${10 + Number(id)}`, submitted_by_email: 'staff@example.com', submitted_at: hoursAgo(h),
    lines: [{ item_id: 'i-milk', item_code: 'ST-0002', name_en: 'Milk', unit: 'Pcs', requested_qty: 10 }],
    ...at(status, h), ...extra,
  });
}

before(async () => {
  server = await startServer({ args: ['--test-clock'] });
  await server.setClock('2026-04-26T09:00:00Z', { frozen: true }); // a Sunday, 12:00 in Riyadh
  browser = await launchBrowser();
  insert('branches', 'b-olaya', { name: 'Olaya', code: 'OLY', active: true, allowed_store_order_days: [0, 2, 4] });
  insert('branches', 'b-malqa', { name: 'Malqa', code: 'MLQ', active: true, allowed_store_order_days: [1] });
  insert('items', 'i-milk', { item_code: 'ST-0002', name_en: 'Milk', unit: 'Pcs', source_type: 'Store', active: true });
  insert('branch_stock', 's-1', { branch_id: 'b-olaya', branch_name: 'Olaya', item_id: 'i-milk', name_en: 'Milk', unit: 'Pcs', current_stock: 3, last_movement_date: hoursAgo(2) });
  insert('branch_stock', 's-2', { branch_id: 'b-malqa', branch_name: 'Malqa', item_id: 'i-milk', name_en: 'Milk', unit: 'Pcs', current_stock: 40, last_movement_date: hoursAgo(2) });
  user('admin', 'admin');
  user('ops', 'operations_manager', [], 'Omar Ops');
  user('area', 'area_manager', ['b-olaya', 'b-malqa'], 'Amal Area');
  user('store', 'store_manager', [], 'Sara Store');
  user('kitchen', 'ck_manager', [], 'Kamal Kitchen');
  user('staff', 'branch_staff', ['b-olaya'], 'Bader Staff');
  user('quality', 'quality', [], 'Qamar Quality');
  user('dana', 'driver', [], 'Dana Driver');
  insert('drivers', 'd-dana', { email: 'dana@example.com', full_name: 'Dana Driver', active: true });

  order('001', 'b-olaya', 'Delivered to Branch', 8);
  order('002', 'b-olaya', 'Pending Area Manager Review', 30);
  order('003', 'b-malqa', 'Pending Store Manager Review', 3);
  order('004', 'b-malqa', 'Preparing', 2, { assigned_driver_email: 'dana@example.com', assigned_driver_at: hoursAgo(3) });
  order('005', 'b-olaya', 'Closed', 1);
  order('006', 'b-malqa', 'Ready for Pickup', 1, { assigned_driver_email: 'dana@example.com', assigned_driver_at: hoursAgo(2) });
  insert('transfers', 't-1', {
    reference_number: 'TRF-20260426-001', delivery_method: 'driver', issued_by_email: 'staff@example.com',
    from_branch_id: 'b-malqa', from_branch_name: 'Malqa', to_branch_id: 'b-olaya', to_branch_name: 'Olaya',
    ...at('In Transit', 4),
  });
  insert('transfers', 't-2', {
    reference_number: 'TRF-20260426-002', issued_by_email: 'staff@example.com',
    from_branch_id: 'b-olaya', from_branch_name: 'Olaya', to_branch_id: 'b-malqa', to_branch_name: 'Malqa',
    ...at('Pending Area Manager Review', 2),
  });
  insert('waste', 'w-1', {
    reference_number: 'WST-20260426-001', branch_id: 'b-olaya', branch_name: 'Olaya', submitted_by_email: 'staff@example.com',
    submitted_at: hoursAgo(9), waste_date: '2026-04-26', lines: [{ item_id: 'i-milk', qty: 1 }], ...at('Picked Up by Driver', 7),
    assigned_driver_email: 'dana@example.com',
  });
  insert('waste', 'w-2', {
    reference_number: 'WST-20260426-002', branch_id: 'b-malqa', branch_name: 'Malqa', submitted_by_email: 'staff@example.com',
    submitted_at: hoursAgo(30), waste_date: '2026-04-25', ...at('Pending Area Manager Review', 30),
  });
  insert('exception_requests', 'e-1', {
    reference_number: 'EXC-20260426-001', branch_id: 'b-olaya', branch_name: 'Olaya', order_type: 'Store Order',
    requested_for_date: '2026-04-27', requested_by_email: 'staff@example.com', reason: 'Event', status: 'Submitted',
  });
  insert('transfer_exceptions', 'te-1', {
    reference_number: 'TRF-EXC-20260426-001', status: 'Submitted', requested_by_email: 'area@example.com',
    from_branch_id: 'b-olaya', from_branch_name: 'Olaya', to_branch_id: 'b-malqa', to_branch_name: 'Malqa',
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const dashboards = [
  { key: 'admin', title: 'Operations Dashboard', family: 'orders' },
  { key: 'ops', title: 'Welcome, Omar', family: 'waste' },
  { key: 'area', title: 'Welcome, Amal', family: 'transfers' },
  { key: 'store', title: 'Welcome, Sara', family: 'orders' },
  { key: 'kitchen', title: 'Welcome, Kamal', family: 'orders' },
  { key: 'staff', title: 'Welcome, Bader', family: 'orders' },
  { key: 'quality', title: 'Welcome, Qamar', family: 'waste' },
  { key: 'dana', title: 'Welcome, Dana', family: null },
];

const fits = (page) => page.evaluate(() =>
  document.documentElement.scrollWidth <= document.documentElement.clientWidth);

for (const d of dashboards) {
  test(`${d.key} lands on their dashboard, whose stages open the filtered list, on a desk and a phone`, async () => {
    for (const [w, h] of [[1280, 800], [390, 844]]) {
      const page = await signedInPage(browser, server, users[d.key], '/', { width: w, height: h });
      assert.match(await page.locator('.hv-dash .hv-page-title').first().innerText(), new RegExp(d.title));
      assert.ok(await fits(page), `${d.key} overflows at ${w}px`);
      if (process.env.HV_SCREENSHOTS) await screenshot(page, `dashboard-${d.key}-${w}`, { fullPage: true });
      if (d.family && w === 1280) {
        const cell = page.locator(`[data-family=${d.family}] .hv-dash-stage`).first();
        const href = await cell.getAttribute('href');
        assert.match(href, /\?status=/);
        await cell.click();
        await page.waitForURL((u) => u.search.includes('status='));
        assert.equal(new URL(page.url()).pathname, href.split('?')[0]);
      }
      await page.close();
    }
  });
}

test('a branch user sees their active order, their tasks and only their branch', async () => {
  const page = await signedInPage(browser, server, users.staff, '/');
  const card = page.locator('.hv-dash-request');
  assert.match(await card.innerText(), /Your active order \+4 more in progress[\s\S]*Awaiting You[\s\S]*STO-REQ-20260426-001/);
  assert.equal(await card.locator('a.btn').innerText(), 'Take action');
  const tasks = await page.locator('[data-task]').evaluateAll((t) => t.map((e) => e.getAttribute('data-task')));
  assert.deepEqual(tasks, ['window', 'receipt', 'transfer', 'sales']);
  assert.match(await page.locator('[data-task=window]').innerText(), /Closes in 1h 0m — place your order now/);
  // Malqa's pending store-manager order is not counted for an Olaya user.
  const sm = page.locator('[data-family=orders] [data-stage=pending_sm] .hv-dash-stage-count');
  assert.equal(await sm.innerText(), '0');
  // The stock chip opens the branch's stock; another branch's stock is refused.
  assert.equal(await page.locator('.hv-dash-chip').getAttribute('href'), '/stock?branch=b-olaya');
  await page.goto(`${server.baseUrl}/stock?branch=b-malqa`);
  const ledger = await page.locator('a[title="View Item Movement"]').evaluateAll((a) => a.map((e) => e.getAttribute('href')));
  assert.ok(ledger.length > 0 && ledger.every((h) => h.includes('branchId=b-olaya')), ledger.join(' '));
  await page.close();
});

test('the store window follows the server clock in Riyadh time and refreshes its card', async () => {
  const cases = [
    ['2026-04-26T07:59:00Z', 'Closed', /Outside order window[\s\S]*Opens in 0h 1m/],
    ['2026-04-26T08:00:00Z', 'Open', /Closes in 2h 0m/],
    ['2026-04-26T09:59:00Z', 'Open · Closing', /Closes in 0h 1m/],
    ['2026-04-26T10:00:00Z', 'Closed', /Opens in 22h 0m/],
    ['2026-04-27T09:00:00Z', 'Closed', /Not your ordering day[\s\S]*Allowed: Sunday, Tuesday, Thursday/],
  ];
  for (const [now, pill, text] of cases) {
    await server.setClock(now, { frozen: true });
    const page = await signedInPage(browser, server, users.staff, '/');
    const card = page.locator('#store-window');
    assert.equal(await card.locator('.hv-dash-pill').innerText(), pill, now);
    assert.match(await card.innerText(), text, now);
    await page.close();
  }
  // The card's own refresh answers with the card alone.
  await server.setClock('2026-04-26T09:00:00Z');
  const page = await signedInPage(browser, server, users.staff, '/');
  const piece = await page.evaluate(async () => {
    const r = await fetch('/', { headers: { 'HX-Request': 'true', 'HX-Target': 'store-window' } });
    return r.text();
  });
  assert.match(piece.trim(), /^<a id="store-window"/);
  assert.doesNotMatch(piece, /Workflow pipelines/);
  await page.close();
});

test('a driver sees only their own missions', async () => {
  const page = await signedInPage(browser, server, users.dana, '/');
  const ids = await page.locator('[data-mission-id]').evaluateAll((c) => c.map((e) => e.getAttribute('data-mission-id')).sort());
  assert.deepEqual(ids, ['004', '006', 'w-1']);
  await page.close();
});
