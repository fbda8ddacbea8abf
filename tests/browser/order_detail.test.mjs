// An order's way from submission to the road, each step taken on the order page by the person
// whose step it is, in a browser of their own: the area manager's revision (one line reduced,
// one set unavailable, one added), the store manager's approval, driver assignment and
// re-assignment, preparing, ready, pickup with a photo, out for delivery. Each step is shown on
// the timeline; posts by the wrong person are refused and change nothing; two store managers
// approving at once apply the approval once.
// With HV_SCREENSHOTS=<dir> the review panels and the driver's page are saved there.
// Run: node --test tests/browser/order_detail.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64');

let server;
let browser;
const users = {};

const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
const insert = (table, id, doc) => server.insert(table, id, doc);
const item = (id, code, name, extra = {}) => insert('items', id, {
  item_code: code, name_en: name, unit: 'Pcs', category: 'General', source_type: 'Store', active: true, ...extra,
});
const orderRow = (id) => JSON.parse(server.sql(`SELECT doc FROM orders WHERE id = ${quote(id)}`));

function user(key, role, branches = []) {
  const email = `${key}@example.com`;
  users[key] = server.createUser({ email, role, name: key[0].toUpperCase() + key.slice(1) });
  server.assignBranches(email, branches);
}

const line = (id, code, name, qty, extra = {}) => ({
  item_id: id, item_code: code, name_en: name, unit: 'Pcs', requested_qty: qty, line_origin_stage: 'branch', ...extra,
});

function order(id, ref, extra = {}) {
  insert('orders', id, {
    reference_number: ref, order_type: 'Store Order', flow_version: 'v2', status: 'Pending Area Manager Review',
    branch_id: 'b-olaya', branch_name: 'Olaya', branch_code: 'OLY', requested_date: '2026-04-26', delivery_date: '2026-04-27',
    submitted_by_email: 'staff@example.com', submitted_at: '2026-04-26T08:30:00.000Z',
    status_timeline: [{ status: 'Pending Area Manager Review', at: '2026-04-26T08:30:00.000Z', by_email: 'staff@example.com' }],
    lines: [
      line('i-cookie', 'ST-0001', 'Cookie Box', 120, { is_packed: true, pack_unit: 'Box', pieces_per_pack: 40 }),
      line('i-milk', 'ST-0002', 'Milk', 10),
      line('i-cup', 'ST-0003', 'Paper Cup', 50),
    ],
    ...extra,
  });
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  insert('branches', 'b-olaya', { name: 'Olaya', code: 'OLY', active: true, area_manager_emails: ['am@example.com'] });
  insert('branches', 'b-malqa', { name: 'Malqa', code: 'MLQ', active: true });
  item('i-cookie', 'ST-0001', 'Cookie Box', { is_packed: true, pack_unit: 'Box', pieces_per_pack: 40 });
  item('i-milk', 'ST-0002', 'Milk');
  item('i-cup', 'ST-0003', 'Paper Cup');
  item('i-sugar', 'ST-0004', 'Sugar Sticks');
  item('i-napkin', 'BT-0001', 'Napkins', { source_type: 'Both', category: 'Packaging' });
  item('i-croissant', 'CK-0001', 'Croissant', { source_type: 'Central Kitchen', category: 'Bakery' });
  user('staff', 'branch_staff', ['b-olaya']);
  user('manager', 'branch_manager', ['b-olaya']);
  user('am', 'area_manager', ['b-olaya']);
  user('sm', 'store_manager');
  user('sm2', 'store_manager');
  user('loader', 'store_staff');
  user('dana', 'driver', ['b-malqa']);
  user('sam', 'driver', ['b-malqa']);
  insert('drivers', 'd-dana', { email: 'dana@example.com', full_name: 'Dana Driver', active: true });
  insert('drivers', 'd-sam', { email: 'sam@example.com', full_name: 'Sam Driver', active: true });
  order('o-flow', 'STO-REQ-20260426-001');
  order('o-race', 'STO-REQ-20260427-001', { status: 'Pending Store Manager Review', requested_date: '2026-04-27' });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);

const shot = (page, name) => screenshot(page, name);

// A post made without the page, as a script or a stale tab would: the status it got.
async function directPost(page, action, fields = {}) {
  return page.evaluate(async ({ action, fields }) => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch(action, {
      method: 'POST', headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' }, body: new URLSearchParams(fields),
    });
    return r.status;
  }, { action, fields });
}

const row = (page, name) => page.locator('#review-lines tr', { hasText: name });
async function typeQty(input, value) {
  await input.fill(String(value));
  await input.press('Enter');
}

// Clicks a step's button and waits for the page to come back with the step's toast.
async function step(page, button, toast) {
  await page.getByRole('button', { name: button, exact: true }).click();
  await page.locator('.toast, [role=status], [role=alert]').filter({ hasText: toast }).first().waitFor();
}

const timeline = (page) => page.locator('.hv-timeline, [data-timeline]').first().innerText();

test('an order goes from the area manager to the road, each step by its own person', async () => {
  const flowPath = '/orders/o-flow';

  // The branch waits; its own direct approval is refused.
  const staff = await userPage('staff', flowPath);
  await staff.getByText('Awaiting Area Manager review').waitFor();
  assert.equal(await directPost(staff, `${flowPath}/am-approve`, { expected_status: 'Pending Area Manager Review' }), 403);
  assert.equal(orderRow('o-flow').status, 'Pending Area Manager Review');

  // The area manager reduces milk, sets cups to 0 and adds sugar.
  const am = await userPage('am', flowPath);
  await am.getByRole('heading', { name: 'Area Manager review' }).waitFor();
  await row(am, 'Cookie Box').getByText('Unchanged').waitFor();
  assert.equal(await row(am, 'Cookie Box').locator('.hv-stepper input').inputValue(), '3');
  await row(am, 'Cookie Box').getByText('= 120 Pcs').waitFor();
  await typeQty(row(am, 'Milk').locator('.hv-stepper input'), 6);
  await row(am, 'Milk').getByText('Reduced −4').waitFor();
  await typeQty(row(am, 'Paper Cup').locator('.hv-stepper input'), 0);
  await row(am, 'Paper Cup').getByText('Unavailable').waitFor();

  await am.getByRole('button', { name: 'Add Item' }).click();
  const dialog = am.locator('.modal.show');
  await dialog.getByPlaceholder('Search by name, code, or category...').fill('sugar');
  await dialog.getByRole('button', { name: /Sugar Sticks/ }).click();
  // (Enter in the dialog would add the item at once; the button commits the typed number too.)
  await dialog.locator('.hv-stepper input').fill('5');
  await dialog.getByRole('button', { name: 'Add to order' }).click();
  await row(am, 'Sugar Sticks').getByText('AM Added').waitFor();
  await dialog.waitFor({ state: 'detached' }).catch(() => {});
  await am.getByLabel('Notes (optional)').fill('Milk is short this week');
  await shot(am, 'order-review-am-1280x800');
  await step(am, 'Approve & Send to Store Manager', 'Approved — 1 item(s) marked Unavailable, branch notified');
  await am.getByText('Pending Store Manager Review').first().waitFor();

  let o = orderRow('o-flow');
  const byName = Object.fromEntries(o.lines.map((l) => [l.name_en, l]));
  assert.deepEqual([byName.Milk.area_manager_qty, byName['Paper Cup'].area_manager_qty, byName['Cookie Box'].area_manager_qty], [6, 0, 120]);
  assert.deepEqual([byName['Sugar Sticks'].area_manager_qty, byName['Sugar Sticks'].line_origin_stage], [5, 'area_manager']);
  assert.equal(o.area_manager_notes, 'Milk is short this week');
  assert.match(await timeline(am), /Pending Store Manager Review/);
  // The review's revision diff is on its timeline event.
  await am.reload();
  await am.locator('.hv-timeline').getByText('Revised 2 lines · +1 added · -49 net units').waitFor();

  // A store staff member may not approve; the store manager does, and assigns Dana.
  const loader = await userPage('loader', flowPath);
  assert.equal(await directPost(loader, `${flowPath}/sm-approve`, { expected_status: 'Pending Store Manager Review' }), 403);
  const sm = await userPage('sm', flowPath);
  await sm.getByRole('heading', { name: 'Store Manager review' }).waitFor();
  await row(sm, 'Sugar Sticks').getByText('AM Added').waitFor();
  await shot(sm, 'order-review-sm-1280x800');
  const phone = await userPage('sm', flowPath, { width: 390, height: 844 });
  await row(phone, 'Milk').scrollIntoViewIfNeeded();
  await shot(phone, 'order-review-sm-390x844');
  await phone.context().close();
  await step(sm, 'Approve', 'Approved');
  await sm.getByText('Approved · Assign a driver').waitFor();
  o = orderRow('o-flow');
  assert.equal(o.status, 'Approved by Store Manager');
  assert.deepEqual(o.lines.map((l) => l.sent_qty), o.lines.map((l) => l.approved_qty));

  assert.equal(await sm.getByRole('button', { name: 'Assign', exact: true }).isDisabled(), true);
  await sm.getByLabel('Driver', { exact: true }).selectOption({ label: 'Dana Driver' });
  await step(sm, 'Assign', 'Driver assigned · heads-up sent');
  await sm.getByText('Driver assigned · Start preparing').waitFor();
  await sm.locator('.hv-reassign-name').getByText('Dana Driver').waitFor();

  // Re-assigned to Sam: the status stays.
  await sm.getByText('Change driver').click();
  const reassign = sm.getByRole('button', { name: 'Re-assign', exact: true });
  assert.equal(await reassign.isDisabled(), true);
  await sm.getByLabel('Re-assign driver').selectOption({ label: 'Sam Driver' });
  await reassign.click();
  await sm.locator('.toast, [role=status]').filter({ hasText: 'Driver re-assigned' }).first().waitFor();
  o = orderRow('o-flow');
  assert.deepEqual([o.status, o.assigned_driver_email], ['Driver Assigned', 'sam@example.com']);

  // The branch cannot move the warehouse's steps.
  assert.equal(await directPost(staff, `${flowPath}/preparing`, { expected_status: 'Driver Assigned' }), 403);
  await loader.reload();
  await step(loader, 'Mark Preparing', 'Marked Preparing — driver notified');
  await step(loader, 'Mark Ready for Pickup', 'Ready for pickup');

  // Dana is no longer the driver: she may not pick up (nor even open the order).
  const dana = await userPage('dana', '/');
  assert.equal(await directPost(dana, `${flowPath}/pickup`, { expected_status: 'Ready for Pickup', photo_url: '/x.png' }), 403);

  const sam = await userPage('sam', flowPath, { width: 390, height: 844 });
  await sam.getByText('Confirm warehouse pickup').waitFor();
  const confirm = sam.getByRole('button', { name: 'Confirm Pickup' });
  assert.equal(await confirm.isDisabled(), true);
  await sam.locator('.hv-photo input[type=file]').setInputFiles({ name: 'load.png', mimeType: 'image/png', buffer: PNG });
  await sam.waitForFunction(() => !document.querySelector('form[data-hv-needs-photo] button[type=submit]').disabled);
  await shot(sam, 'order-pickup-390x844');
  await sam.locator('.hv-timeline').scrollIntoViewIfNeeded();
  await shot(sam, 'order-timeline-390x844');
  await step(sam, 'Confirm Pickup', 'Pickup confirmed');
  await step(sam, 'Mark Out for Delivery', 'Out for delivery');
  await sam.getByText('In transit · Branch will confirm receipt').waitFor();
  o = orderRow('o-flow');
  assert.equal(o.status, 'Out for Delivery');
  assert.match(o.driver_pickup_photo_url || '', /\/storage\/.+\.png$/);

  const text = await timeline(sam);
  for (const status of ['Pending Area Manager Review', 'Pending Store Manager Review', 'Approved by Store Manager',
    'Driver Assigned', 'Driver re-assigned at Driver Assigned', 'Preparing', 'Ready for Pickup', 'Picked Up by Driver',
    'Out for Delivery']) assert.ok(text.includes(status), `timeline shows ${status}:\n${text}`);
  // Everyone but the branch is told who finishes the order now.
  await sm.reload();
  await sm.getByText('Awaiting branch confirmation').waitFor();

  for (const p of [staff, am, loader, sm, dana, sam]) {
    assert.deepEqual(p.pageErrors.map(String), []);
    await p.context().close();
  }
});

test('two store managers approving at once: one approval, the other told the order moved on', async () => {
  const racePath = '/orders/o-race';
  const a = await userPage('sm', racePath);
  const b = await userPage('sm2', racePath);
  await a.getByRole('heading', { name: 'Store Manager review' }).waitFor();
  await b.getByRole('heading', { name: 'Store Manager review' }).waitFor();
  await Promise.all([
    a.getByRole('button', { name: 'Approve', exact: true }).click(),
    b.getByRole('button', { name: 'Approve', exact: true }).click(),
  ]);
  const outcome = async (p) => {
    const toast = p.locator('.toast, [role=status], [role=alert]')
      .filter({ hasText: /^(Approved|.*changed in the meantime.*)$/ }).first();
    await toast.waitFor();
    return /changed in the meantime/.test(await toast.innerText()) ? 'refused' : 'approved';
  };
  const results = (await Promise.all([outcome(a), outcome(b)])).sort();
  assert.deepEqual(results, ['approved', 'refused']);
  const o = orderRow('o-race');
  assert.equal(o.status, 'Approved by Store Manager');
  assert.equal(o.status_timeline.filter((e) => e.status === 'Approved by Store Manager').length, 1);
  for (const p of [a, b]) await p.context().close();
});

test('a driver outside the branch sees only the orders assigned to them', async () => {
  order('o-other', 'STO-REQ-20260428-001', { requested_date: '2026-04-28',
    status: 'Driver Assigned', assigned_driver_email: 'sam@example.com', assigned_driver_at: '2026-04-26T10:00:00.000Z',
  });
  const dana = await userPage('dana', '/orders/o-other');
  await dana.getByText("You don't have access to this order.").first().waitFor();
  const sam = await userPage('sam', '/orders/o-other');
  await sam.getByText('Heads-up · Origin team hasn\'t started yet').waitFor();
  for (const p of [dana, sam]) await p.context().close();
});

test('the branch counts what came: a shortage, an overage and an extra item; a second device moves no stock', async () => {
  const sent = (l, qty) => ({ ...l, area_manager_qty: qty, approved_qty: qty, sent_qty: qty });
  order('o-receipt', 'STO-REQ-20260429-001', {
    requested_date: '2026-04-29', status: 'Out for Delivery', assigned_driver_email: 'sam@example.com',
    lines: [
      sent(line('i-cookie', 'ST-0001', 'Cookie Box', 120, { is_packed: true, pack_unit: 'Box', pieces_per_pack: 40 }), 120),
      sent(line('i-milk', 'ST-0002', 'Milk', 10), 10),
      sent(line('i-cup', 'ST-0003', 'Paper Cup', 50), 0),
    ],
  });
  const receiptPath = '/orders/o-receipt';
  const staff = await userPage('staff', receiptPath, { width: 390, height: 844 });
  const other = await userPage('manager', receiptPath);
  await staff.getByRole('heading', { name: 'Confirm branch receipt' }).waitFor();
  await other.getByRole('heading', { name: 'Confirm branch receipt' }).waitFor();

  const receiptRow = (page, name) => page.locator('#receipt-lines tr', { hasText: name });
  assert.equal(await receiptRow(staff, 'Paper Cup').locator('.hv-stepper input').isDisabled(), true);
  await receiptRow(staff, 'Paper Cup').getByText('Not sent').waitFor();
  await typeQty(receiptRow(staff, 'Cookie Box').locator('.hv-stepper input'), 100);
  await receiptRow(staff, 'Cookie Box').getByText('−20 Pcs').waitFor();
  await receiptRow(staff, 'Cookie Box').getByText('= −0.5 Box').waitFor();
  await typeQty(receiptRow(staff, 'Milk').locator('.hv-stepper input'), 12);
  await receiptRow(staff, 'Milk').getByText('+2 Pcs').waitFor();

  await staff.getByRole('button', { name: 'Add Item' }).click();
  const dialog = staff.locator('.modal.show');
  await dialog.getByPlaceholder('Search by name, code, or category...').fill('sugar');
  await dialog.getByRole('button', { name: /Sugar Sticks/ }).click();
  await dialog.locator('.hv-stepper input').fill('5');
  await dialog.getByRole('button', { name: 'Add to order' }).click();
  await receiptRow(staff, 'Sugar Sticks').getByText('Branch Added').waitFor();
  // The dialog is gone, backdrop and all: the page takes clicks again.
  await staff.locator('.modal-backdrop').waitFor({ state: 'detached' });

  const confirm = staff.getByRole('button', { name: 'Confirm Receipt' });
  assert.equal(await confirm.isDisabled(), true);
  await staff.locator('#receipt-form .hv-photo input[type=file]').setInputFiles({ name: 'shelf.png', mimeType: 'image/png', buffer: PNG });
  await staff.waitForFunction(() => !document.querySelector('#receipt-form button[type=submit]').disabled);
  await shot(staff, 'order-receipt-390x844');
  await step(staff, 'Confirm Receipt', 'Receipt confirmed — variance reported to managers');

  // The other device still shows the panel: its confirmation is refused and moves nothing.
  await other.locator('#receipt-form .hv-photo input[type=file]').setInputFiles({ name: 'shelf.png', mimeType: 'image/png', buffer: PNG });
  await other.waitForFunction(() => !document.querySelector('#receipt-form button[type=submit]').disabled);
  await other.getByRole('button', { name: 'Confirm Receipt' }).click();
  await other.locator('.toast, [role=status], [role=alert]').filter({ hasText: 'changed in the meantime' }).first().waitFor();

  const o = orderRow('o-receipt');
  assert.equal(o.status, 'Closed');
  assert.equal(o.has_variance, true);
  assert.equal(o.variance_summary.summary_text, '1 short (20 units) • 1 over (+2 units) • 1 extra item');
  const ledger = server.sql(`SELECT json_extract(doc, '$.item_id') || ':' || json_extract(doc, '$.quantity_in') FROM stock_ledger
    WHERE json_extract(doc, '$.reference_id') = 'o-receipt' ORDER BY 1`).trim().split('\n');
  assert.deepEqual(ledger, ['i-cookie:100', 'i-milk:12', 'i-sugar:5']);
  await staff.getByText('Receipt variance detected').waitFor();
  for (const p of [staff, other]) {
    assert.deepEqual(p.pageErrors.map(String), []);
    await p.context().close();
  }
});

test('an item of both sources is offered and added at review on store and kitchen orders alike', async () => {
  order('o-both-store', 'STO-REQ-20260430-001', { requested_date: '2026-04-30' });
  order('o-both-kitchen', 'CK-REQ-20260430-001', {
    order_type: 'Central Kitchen Order', requested_date: '2026-04-30',
    lines: [line('i-croissant', 'CK-0001', 'Croissant', 12)],
  });
  const am = await userPage('am', '/orders/o-both-kitchen');
  const dialog = am.locator('.modal.show');
  const search = dialog.getByPlaceholder('Search by name, code, or category...');
  const list = dialog.locator('#add-item-list');
  for (const [path, shots] of [['/orders/o-both-store', false], ['/orders/o-both-kitchen', true]]) {
    await am.goto(server.baseUrl + path);
    await am.getByRole('heading', { name: 'Area Manager review' }).waitFor();
    await am.getByRole('button', { name: 'Add Item' }).click();
    for (const typed of ['napkin', 'bt-0001']) {
      await search.fill(typed);
      await list.getByRole('button', { name: /Napkins/ }).waitFor();
    }
    await search.fill('no such thing');
    await list.getByText('No items match your search.').waitFor();
    if (shots) {
      await shot(am, 'order-add-item-empty-search-1280x800');
      const phone = await userPage('am', path, { width: 390, height: 844 });
      await phone.getByRole('button', { name: 'Add Item' }).click();
      await phone.locator('.modal.show').getByPlaceholder('Search by name, code, or category...').fill('napkin');
      await phone.locator('.modal.show #add-item-list').getByRole('button', { name: /Napkins/ }).waitFor();
      await phone.waitForFunction(() => getComputedStyle(document.querySelector('.modal.show')).opacity === '1');
      await shot(phone, 'order-add-item-both-390x844');
      await phone.context().close();
    }
    await search.fill('napkin');
    await list.getByRole('button', { name: /Napkins/ }).click();
    await dialog.locator('.hv-stepper input').fill('4');
    await dialog.getByRole('button', { name: 'Add to order' }).click();
    await row(am, 'Napkins').getByText('AM Added').waitFor();
    await am.locator('.modal-backdrop').waitFor({ state: 'detached' });
  }
  // A store item is still refused on a kitchen order, whatever a script posts.
  const refused = await directPost(am, '/orders/o-both-kitchen/add-item?stage=am', { item_id: 'i-milk', qty: '1' });
  assert.ok(refused >= 400, `status ${refused}`);
  assert.deepEqual(am.pageErrors.map(String), []);
  await am.context().close();
});

