// A transfer's way from the source to the destination, each step taken on the transfer pages by
// the person whose step it is, in a browser of their own: creation with the dispatch photo, the
// area manager's review (one line removed, one reduced), the driver choice, preparing, ready,
// pickup with a photo by the named driver and receipt with a photo at the destination. Every
// step is refused to the wrong person's direct post; stock of both branches moves once, at the
// receipt; a second receipt hears that the stock moved already. Then an area manager's
// cross-area transfer through a requested, approved and used exception.
// With HV_SCREENSHOTS=<dir> the screens are saved there.
// Run: node --test tests/browser/transfers.test.mjs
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
const transferRows = () => server.sql('SELECT doc FROM transfers ORDER BY created_at').trim().split('\n')
  .filter(Boolean).map((l) => JSON.parse(l));
const exceptionRow = () => JSON.parse(server.sql('SELECT doc FROM transfer_exceptions ORDER BY created_at DESC LIMIT 1'));
function stockOf(branch, item) {
  const out = server.sql(`SELECT json_extract(doc, '$.current_stock') FROM branch_stock WHERE json_extract(doc, '$.branch_id') = ${quote(branch)} AND json_extract(doc, '$.item_id') = ${quote(item)}`).trim();
  return out === '' ? 0 : Number(out);
}

function user(key, role, branches = []) {
  const email = `${key}@example.com`;
  users[key] = server.createUser({ email, role, name: key[0].toUpperCase() + key.slice(1) });
  server.assignBranches(email, branches);
}

function stock(id, branch, branchName, itemId, code, name, qty) {
  insert('branch_stock', id, { branch_id: branch, branch_name: branchName, item_id: itemId, item_code: code, name_en: name,
    unit: 'Pcs', current_stock: qty, last_movement_date: '2026-04-20T08:00:00.000Z' });
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  insert('branches', 'b-src', { name: 'Olaya', code: 'OLY', active: true, area_manager_emails: ['am@example.com'] });
  insert('branches', 'b-dst', { name: 'Malqa', code: 'MLQ', active: true, area_manager_emails: ['am@example.com'] });
  insert('branches', 'b-far', { name: 'Khobar', code: 'KHB', active: true, area_manager_emails: ['am2@example.com'] });
  for (const [id, code, name, extra] of [['i-milk', 'ST-0002', 'Milk', {}],
    ['i-cup', 'ST-0003', 'Paper Cup', { is_packed: true, pack_unit: 'Box', pieces_per_pack: 40 }],
    ['i-sugar', 'ST-0004', 'Sugar Sticks', {}]]) {
    insert('items', id, { item_code: code, name_en: name, unit: 'Pcs', source_type: 'Store', active: true, ...extra });
  }
  stock('s-1', 'b-src', 'Olaya', 'i-milk', 'ST-0002', 'Milk', 20);
  stock('s-2', 'b-src', 'Olaya', 'i-cup', 'ST-0003', 'Paper Cup', 200);
  stock('s-3', 'b-src', 'Olaya', 'i-sugar', 'ST-0004', 'Sugar Sticks', 10);
  stock('s-4', 'b-dst', 'Malqa', 'i-milk', 'ST-0002', 'Milk', 5);
  user('staff', 'branch_staff', ['b-src']);
  user('dest', 'branch_staff', ['b-dst']);
  user('am', 'area_manager', ['b-src', 'b-dst']);
  user('am2', 'area_manager', ['b-far']);
  user('ops', 'operations_manager');
  user('dana', 'driver', ['b-src']);
  user('sam', 'driver', ['b-src']);
  insert('drivers', 'd-dana', { email: 'dana@example.com', full_name: 'Dana Driver', active: true });
  insert('drivers', 'd-sam', { email: 'sam@example.com', full_name: 'Sam Driver', active: true });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);

const shot = (page, name) => screenshot(page, name, { fullPage: true });

// A post made without the page, as a script or a stale tab would: its status and what it said.
async function directPost(page, action, fields = {}) {
  return page.evaluate(async ({ action, fields }) => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch(action, {
      method: 'POST', headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' }, body: new URLSearchParams(fields),
    });
    return { status: r.status, said: decodeURIComponent(r.headers.get('HX-Trigger') || '') + (await r.text()) };
  }, { action, fields });
}

async function toast(page, text) {
  await page.locator('.toast, [role=status], [role=alert]').filter({ hasText: text }).first().waitFor();
}

async function step(page, button, text) {
  await page.getByRole('button', { name: button, exact: true }).click();
  await toast(page, text);
}

async function uploadPhoto(page, form) {
  await page.locator(`${form} .hv-photo input[type=file]`).setInputFiles({ name: 'load.png', mimeType: 'image/png', buffer: PNG });
  await page.waitForFunction((sel) => !document.querySelector(`${sel} button[type=submit]`).disabled, form);
}

async function addLine(page, name, qty) {
  const row = page.locator('.hv-tp-row', { hasText: name });
  await row.getByRole('button', { name: 'Add' }).click();
  const input = page.locator('.hv-tp-line', { hasText: name }).locator('input.hv-tp-qty');
  await input.fill(String(qty));
  await input.press('Tab');
}

test('a transfer goes from the source to the destination, each step by its own person', async () => {
  // The source's staff creates it from the branch's on-hand stock.
  const staff = await userPage('staff', '/transfers/new');
  await staff.getByText('Same-area transfers only').waitFor();
  await staff.getByLabel('To branch').selectOption({ label: 'Malqa' });
  await addLine(staff, 'Milk', 6);
  await addLine(staff, 'Paper Cup', 80);
  await addLine(staff, 'Sugar Sticks', 3);
  await staff.locator('.hv-tp-line', { hasText: 'Paper Cup' }).getByText('= 2 Box').waitFor();
  // Without the photo the server refuses.
  await staff.getByRole('button', { name: 'Submit for Review' }).click();
  await toast(staff, 'Sender photo is required');
  await staff.locator('.hv-photo input[type=file]').setInputFiles({ name: 'load.png', mimeType: 'image/png', buffer: PNG });
  await staff.waitForFunction(() => document.querySelector('.hv-photo input[type=hidden]').value !== '');
  await shot(staff, 'transfer-new-1280x800');
  await staff.getByRole('button', { name: 'Submit for Review' }).click();
  await toast(staff, 'Transfer submitted — pending Area Manager approval');
  await staff.waitForURL(/\/transfers\/[^/]+$/);
  const flowPath = new URL(staff.url()).pathname;
  let t = transferRows()[0];
  assert.equal(t.status, 'Pending Area Manager Review');
  assert.match(t.reference_number, /^TRF-\d{8}-001$/);
  assert.match(t.sender_photo_url, /\/storage\/.+\.png$/);
  assert.deepEqual(t.lines.map((l) => [l.name_en, l.quantity]), [['Milk', 6], ['Paper Cup', 80], ['Sugar Sticks', 3]]);

  // The creator may not review.
  assert.equal((await directPost(staff, `${flowPath}/approve`, { expected_status: t.status, item_id: 'i-milk', quantity: '6' })).status, 403);
  const ops = await userPage('ops', flowPath);
  assert.equal(await ops.locator('[data-transfer-review]').count(), 0);
  assert.equal((await directPost(ops, `${flowPath}/reject`, { expected_status: t.status, reason: 'no' })).status, 403);

  // The area manager removes sugar and reduces milk; a note is needed.
  const am = await userPage('am', flowPath);
  await am.getByRole('heading', { name: 'Area Manager review' }).waitFor();
  const approve = am.locator('[data-review-approve]');
  assert.equal(await approve.innerText(), 'Approve & Send');
  assert.equal(await approve.isDisabled(), false);
  await am.getByRole('button', { name: 'Edit items' }).click();
  await am.locator('.hv-tp-line', { hasText: 'Sugar Sticks' }).getByRole('button', { name: 'Remove Sugar Sticks' }).click();
  const milk = am.locator('.hv-tp-line', { hasText: 'Milk' }).locator('input.hv-tp-qty');
  await milk.fill('4');
  await milk.press('Tab');
  await am.getByText('(required when items change)').waitFor();
  assert.equal(await approve.innerText(), 'Approve with changes');
  assert.equal(await approve.isDisabled(), true);
  // Cancel edits brings the lines back.
  await am.getByRole('button', { name: 'Cancel edits' }).click();
  assert.equal(await approve.innerText(), 'Approve & Send');
  await am.getByRole('button', { name: 'Edit items' }).click();
  await am.locator('.hv-tp-line', { hasText: 'Sugar Sticks' }).getByRole('button', { name: 'Remove Sugar Sticks' }).click();
  await milk.fill('4');
  await milk.press('Tab');
  await am.locator('#review-note').fill('Sugar is needed here; milk is short');
  assert.equal(await approve.isDisabled(), false);
  await shot(am, 'transfer-review-1280x800');
  await step(am, 'Approve with changes', 'Approved — 1 item(s) removed, choose delivery method');
  t = transferRows()[0];
  assert.equal(t.status, 'Pending Delivery Method');
  assert.deepEqual(t.lines.map((l) => [l.name_en, l.quantity]), [['Milk', 4], ['Paper Cup', 80]]);
  assert.deepEqual(t.removed_lines.map((l) => [l.name_en, l.requested_qty]), [['Sugar Sticks', 3]]);
  await am.getByText('1 item removed by Area Manager').waitFor();

  // The staff who created it waits; only the area manager's side chooses the carrier.
  await staff.reload();
  await staff.locator('[data-next-step]').waitFor();
  assert.equal((await directPost(staff, `${flowPath}/deliver-driver`, { expected_status: t.status, driver_email: 'dana@example.com' })).status, 403);
  // A carrier that is no driver is refused to the area manager too.
  const notADriver = await directPost(am, `${flowPath}/deliver-driver`, { expected_status: t.status, driver_email: 'staff@example.com' });
  assert.match(notADriver.said, /This driver is not available/);
  await am.getByRole('button', { name: /Assign a driver/ }).click();
  await am.getByLabel('Driver', { exact: true }).selectOption({ label: 'Dana Driver' });
  await shot(am, 'transfer-carrier-1280x800');
  await step(am, 'Assign driver', 'Driver assigned · heads-up sent');
  await am.getByText('Driver delivers').waitFor();

  // Dana is the carrier, not the source: she may not prepare; nor may the destination.
  const dest = await userPage('dest', flowPath);
  const dana = await userPage('dana', flowPath, { width: 390, height: 844 });
  await dana.getByText("Olaya hasn't started preparing yet.").waitFor();
  assert.equal((await directPost(dana, `${flowPath}/preparing`, { expected_status: 'Driver Assigned' })).status, 403);
  await staff.reload();
  await step(staff, 'Start preparing', 'Preparing — carrier notified');
  assert.equal((await directPost(dana, `${flowPath}/ready`, { expected_status: 'Preparing' })).status, 403);
  assert.equal((await directPost(dest, `${flowPath}/ready`, { expected_status: 'Preparing' })).status, 403);
  await step(staff, 'Mark Ready for Pickup', 'Ready for pickup — urgent alert sent');
  await staff.getByText('Waiting on the driver to pick up.').waitFor();

  // Only Dana picks up.
  const sam = await userPage('sam', '/transfers');
  assert.equal((await directPost(sam, `${flowPath}/pickup`, { expected_status: 'Ready for Pickup', photo_url: '/storage/v1/object/public/uploads/x.png' })).status, 403);
  // The destination cannot receive before pickup.
  assert.notEqual((await directPost(dest, `${flowPath}/receive`, { expected_status: 'Ready for Pickup', photo_url: '/storage/v1/object/public/uploads/x.png' })).status, 200);
  await dana.reload();
  await dana.getByText('Confirm pickup from Olaya').waitFor();
  await uploadPhoto(dana, 'form[data-stage=pickup]');
  await shot(dana, 'transfer-pickup-390x844');
  await step(dana, 'Confirm pickup · go in transit', 'Pickup confirmed — destination branch notified');
  assert.equal(transferRows()[0].status, 'In Transit');

  // Nothing has moved yet; the source may not receive its own load.
  assert.deepEqual([stockOf('b-src', 'i-milk'), stockOf('b-dst', 'i-milk'), stockOf('b-dst', 'i-cup')], [20, 5, 0]);
  assert.equal((await directPost(staff, `${flowPath}/receive`, { expected_status: 'In Transit', photo_url: '/storage/v1/object/public/uploads/x.png' })).status, 403);
  await dest.reload();
  await dest.getByText('Confirm receipt at Malqa').waitFor();
  await uploadPhoto(dest, 'form[data-stage=receive]');
  await step(dest, 'Confirm receipt · move stock', 'Transfer received and stock updated');
  t = transferRows()[0];
  assert.equal(t.status, 'Closed');
  assert.ok(t.stock_moved_at);
  assert.deepEqual([stockOf('b-src', 'i-milk'), stockOf('b-src', 'i-cup'), stockOf('b-src', 'i-sugar')], [16, 120, 10]);
  assert.deepEqual([stockOf('b-dst', 'i-milk'), stockOf('b-dst', 'i-cup')], [9, 80]);

  // A second receipt is refused with the already-moved text, and moves nothing.
  const again = await directPost(dest, `${flowPath}/receive`, { expected_status: 'In Transit', photo_url: t.receiver_photo_url });
  assert.equal(again.status, 409);
  assert.match(again.said, /Stock has already been moved for this transfer\./);
  assert.deepEqual([stockOf('b-src', 'i-milk'), stockOf('b-dst', 'i-milk')], [16, 9]);

  await dest.reload();
  const activity = await dest.locator('[data-section=activity]').innerText();
  for (const label of ['Submitted — pending Area Manager review', 'Approved by Area Manager', 'Awaiting delivery method',
    'Driver assigned', 'Preparing the load', 'Ready for pickup', 'Picked up from source', 'In Transit',
    'Received by destination branch', 'Closed']) assert.ok(activity.includes(label), `activity shows ${label}:\n${activity}`);
  for (const label of ['Dispatch photo (source)', 'Pickup photo (carrier)', 'Receipt photo (destination)'])
    await dest.getByText(label).waitFor();
  await shot(dest, 'transfer-closed-1280x800');

  for (const p of [staff, ops, am, dana, sam, dest]) {
    assert.deepEqual(p.pageErrors.map(String), []);
    await p.context().close();
  }
});

test("an area manager's cross-area transfer goes through a requested, approved and used exception", async () => {
  const am = await userPage('am', '/transfers/new?from=b-src');
  await am.getByText('Area Manager scope').waitFor();
  const out = am.locator('[data-dest-group=out]');
  await out.getByText('Khobar').waitFor();
  // A direct post to an out-of-area branch is refused.
  const refused = await directPost(am, '/transfers/new', { from_branch_id: 'b-src', to_branch_id: 'b-far', item_id: 'i-milk', quantity: '1', photo_url: '/storage/v1/object/public/uploads/x.png' });
  assert.notEqual(refused.status, 200);
  await shot(am, 'transfer-new-am-1280x800');
  await out.getByRole('link', { name: 'Request' }).click();
  await am.waitForURL(/\/transfer-exceptions\/new\?from=b-src&to=b-far/);
  await am.getByLabel('Reason').fill('Khobar runs out of milk before the weekend');
  await step(am, 'Submit Request', 'Exception request submitted');
  await am.waitForURL(/\/transfer-exceptions$/);
  assert.equal(exceptionRow().status, 'Submitted');
  assert.match(exceptionRow().reference_number, /^TRF-EXC-\d{8}-001$/);

  // The area manager may not decide it; operations does.
  const exceptionId = server.sql('SELECT id FROM transfer_exceptions').trim();
  assert.equal((await directPost(am, `/transfer-exceptions/${exceptionId}/approve`)).status, 403);
  const ops = await userPage('ops', '/transfer-exceptions');
  await shot(ops, 'transfer-exceptions-1280x800');
  await ops.getByRole('button', { name: /^Approve/ }).click();
  await toast(ops, 'Approved');
  assert.equal(exceptionRow().status, 'Approved');

  // Used once: the transfer it unlocks consumes it.
  await am.reload();
  await am.getByRole('link', { name: 'Use & create' }).click();
  await am.getByText('Cross-area exception active').waitFor();
  await addLine(am, 'Milk', 2);
  await am.locator('.hv-photo input[type=file]').setInputFiles({ name: 'load.png', mimeType: 'image/png', buffer: PNG });
  await am.waitForFunction(() => document.querySelector('.hv-photo input[type=hidden]').value !== '');
  await am.getByRole('button', { name: 'Submit for Review' }).click();
  await toast(am, 'Transfer submitted — pending Area Manager approval');
  await am.waitForURL(/\/transfers\/[^/]+$/);
  const e = exceptionRow();
  const created = transferRows().at(-1);
  assert.equal(e.status, 'Used');
  assert.equal(e.used_transfer_reference, created.reference_number);
  assert.deepEqual([created.from_branch_id, created.to_branch_id], ['b-src', 'b-far']);
  // It unlocks nothing more.
  const second = await directPost(am, '/transfers/new', { from_branch_id: 'b-src', to_branch_id: 'b-far', exception_id: exceptionId,
    item_id: 'i-milk', quantity: '1', photo_url: created.sender_photo_url });
  assert.notEqual(second.status, 200);
  assert.equal(transferRows().length, 2);
  await am.goto('/transfer-exceptions');
  await am.getByText('Consumed by transfer').waitFor();
  for (const p of [am, ops]) {
    assert.deepEqual(p.pageErrors.map(String), []);
    await p.context().close();
  }
});
