// A waste report's way from the branch to the quality team, each step taken on the report's
// page by the person whose step it is, in a browser of their own: a branch user reports two
// lines with photos (one typed in boxes), the area manager approves, the branch assigns a
// driver, only that driver confirms the pickup with a photo, the quality team approves and the
// branch's stock drops by exactly the wasted quantities; a second approval is refused. A
// quality rejection moves no stock; an approval after the branch sold part of an item is
// refused with the on-hand message. Each step is refused to the wrong person's direct post.
// With HV_SCREENSHOTS=<dir> the screens are saved there.
// Run: node --test tests/browser/waste.test.mjs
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
const wasteRow = (id) => JSON.parse(server.sql(`SELECT doc FROM waste WHERE id = ${quote(id)}`));
const onHand = (itemId) => Number(server.sql(
  `SELECT json_extract(doc, '$.current_stock') FROM branch_stock WHERE json_extract(doc, '$.branch_id') = 'b-olaya' AND json_extract(doc, '$.item_id') = ${quote(itemId)}`).trim());
const ledgerRows = (wasteId) => Number(server.sql(
  `SELECT count(*) FROM stock_ledger WHERE json_extract(doc, '$.reference_id') = ${quote(wasteId)}`).trim());

function user(key, role, branches = []) {
  const email = `${key}@example.com`;
  users[key] = server.createUser({ email, role, name: key[0].toUpperCase() + key.slice(1) });
  server.assignBranches(email, branches);
}

const ITEMS = [
  ['i-milk', 'ST-0002', 'Milk', 'حليب', 20, {}],
  ['i-cookie', 'ST-0001', 'Cookie Box', 'كوكيز', 200, { is_packed: true, pack_unit: 'Box', pieces_per_pack: 40 }],
  ['i-cup', 'ST-0003', 'Paper Cup', 'كوب', 50, {}],
];

function setStock(itemId, balance) {
  server.sql(`UPDATE branch_stock SET doc = json_set(doc, '$.current_stock', ${balance}) WHERE json_extract(doc, '$.branch_id') = 'b-olaya' AND json_extract(doc, '$.item_id') = ${quote(itemId)}`);
}

// A report already with the quality team.
function pickedUpReport(id, ref, lines) {
  insert('waste', id, {
    reference_number: ref, branch_id: 'b-olaya', branch_name: 'Olaya', waste_date: '2026-04-26',
    status: 'Picked Up by Driver', submitted_by_email: 'staff@example.com', submitted_at: '2026-04-26T08:00:00.000Z',
    assigned_driver_email: 'dana@example.com', driver_pickup_at: '2026-04-26T10:00:00.000Z',
    lines: lines.map(([itemId, qty]) => {
      const [, code, name, ar] = ITEMS.find((i) => i[0] === itemId);
      return { item_id: itemId, item_code: code, name_en: name, name_ar: ar, unit: 'Pcs', quantity: qty,
        reason: 'Expired', description: '', photo_url: '/storage/x.png', on_hand_at_submission: qty };
    }),
    status_timeline: [{ status: 'Pending Area Manager Review', at: '2026-04-26T08:00:00.000Z', by_email: 'staff@example.com' }],
  });
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  insert('branches', 'b-olaya', { name: 'Olaya', code: 'OLY', active: true, area_manager_emails: ['am@example.com'] });
  insert('branches', 'b-malqa', { name: 'Malqa', code: 'MLQ', active: true });
  for (const [id, code, name, ar, balance, extra] of ITEMS) {
    insert('items', id, { item_code: code, name_en: name, name_ar: ar, unit: 'Pcs', category: 'General', source_type: 'Store', active: true, ...extra });
    insert('branch_stock', `s-${id}`, { branch_id: 'b-olaya', branch_name: 'Olaya', item_id: id, item_code: code, name_en: name,
      name_ar: ar, unit: 'Pcs', source_type: 'Store', category: 'General', current_stock: balance, last_movement_date: '2026-04-01' });
  }
  user('staff', 'branch_staff', ['b-olaya']);
  user('other', 'branch_staff', ['b-malqa']);
  user('am', 'area_manager', ['b-olaya']);
  user('dana', 'driver', ['b-olaya']);
  user('sam', 'driver', ['b-olaya']);
  user('quality', 'quality');
  user('am2', 'area_manager', ['b-olaya', 'b-malqa']);
  insert('drivers', 'd-dana', { email: 'dana@example.com', full_name: 'Dana Driver', active: true, assigned_branch_ids: ['b-olaya'] });
  insert('drivers', 'd-sam', { email: 'sam@example.com', full_name: 'Sam Driver', active: true });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const userPage = (key, pagePath, viewport) => signedInPage(browser, server, users[key], pagePath, viewport);

const shot = (page, name) => screenshot(page, name, { fullPage: true });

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

const toast = (page, text) => page.locator('#hv-toasts .hv-toast').filter({ hasText: text }).first().waitFor();

async function fillLine(page, n, { item, qty, reason, packs = false }) {
  const card = page.locator('[data-waste-line]').nth(n);
  await card.locator('[data-line-item]').selectOption(item);
  if (packs) await card.locator('[data-line-modes] [data-mode=pack]').click();
  await card.locator('[data-line-qty]').fill(String(qty));
  await card.getByLabel('Reason').selectOption(reason);
  await card.getByLabel('Description').fill('found at the back of the fridge');
  await card.locator('.hv-photo input[type=file]').setInputFiles({ name: `line-${n}.png`, mimeType: 'image/png', buffer: PNG });
  await card.locator('.hv-photo-preview img').waitFor();
  return card;
}

test('a report goes from the branch to the quality team and is deducted exactly once', async () => {
  const staff = await userPage('staff', '/waste/new');
  await staff.getByText('Once submitted, your Area Manager will review the report.').waitFor();
  await fillLine(staff, 0, { item: 'i-milk', qty: 5, reason: 'Expired' });
  await staff.getByRole('button', { name: 'Add another item' }).click();
  // The item of the first line is not offered again.
  const second = staff.locator('[data-waste-line]').nth(1);
  assert.equal(await second.locator('[data-line-item] option[value="i-milk"]').count(), 0);
  await fillLine(staff, 1, { item: 'i-cookie', qty: 6, reason: 'Damaged', packs: true });
  assert.match(await second.innerText(), /Exceeds on-hand \(5 Box\)/);
  await second.locator('[data-line-qty]').fill('1.5');
  assert.match(await second.innerText(), /= 60 Pcs/);
  await shot(staff, 'waste-new-filled');
  await staff.getByRole('button', { name: 'Submit for review' }).click();
  await staff.waitForURL(/\/waste\/[^/]+$/);
  await toast(staff, 'Waste submitted · sent to your Area Manager for review');
  await staff.getByText('Awaiting Area Manager review').waitFor();
  const id = staff.url().split('/').pop();
  const reportPath = `/waste/${id}`;
  let w = wasteRow(id);
  assert.equal(w.status, 'Pending Area Manager Review');
  assert.deepEqual(w.lines.map((l) => [l.item_id, l.quantity, l.on_hand_at_submission]), [['i-milk', 5, 20], ['i-cookie', 60, 200]]);
  assert.ok(w.lines.every((l) => /\/storage\/.+\.png$/.test(l.photo_url)));

  const status = (s) => ({ expected_status: s });
  const am = await userPage('am', reportPath);
  const dana = await userPage('dana', '/');
  const sam = await userPage('sam', '/');
  const quality = await userPage('quality', reportPath);

  // The review is the area manager's alone.
  assert.equal(await directPost(staff, `${reportPath}/am-approve`, status('Pending Area Manager Review')), 403);
  assert.equal(await directPost(quality, `${reportPath}/am-approve`, status('Pending Area Manager Review')), 403);
  await am.getByRole('button', { name: 'Approve', exact: true }).click();
  // The choice gives way to its form (a d-flex row that the hidden attribute must still hide).
  assert.equal(await am.locator('[data-choice-buttons]').isVisible(), false);
  await am.getByPlaceholder('Optional note for the branch / driver...').fill('Dispose today');
  await am.getByRole('button', { name: 'Approve waste' }).click();
  await toast(am, 'Approved · branch can now assign a driver');
  assert.equal(wasteRow(id).area_manager_notes, 'Dispose today');

  // The branch assigns a driver; a driver cannot assign one.
  assert.equal(await directPost(dana, `${reportPath}/assign-driver`, { ...status('Approved by Area Manager'), driver_email: 'dana@example.com' }), 403);
  await staff.reload();
  await staff.getByLabel('Driver').selectOption('dana@example.com');
  await staff.getByRole('button', { name: 'Assign driver' }).click();
  await toast(staff, 'Driver notified · they will pick up shortly');

  // Only the assigned driver confirms the pickup, and only with a photo.
  assert.equal(await directPost(sam, `${reportPath}/pickup`, { ...status('Driver Assigned'), photo_url: '/storage/x.png' }), 403);
  assert.equal(await directPost(staff, `${reportPath}/pickup`, { ...status('Driver Assigned'), photo_url: '/storage/x.png' }), 403);
  assert.equal(await directPost(quality, `${reportPath}/quality-approve`, status('Driver Assigned')), 403);
  await dana.goto(reportPath);
  const confirm = dana.getByRole('button', { name: 'Confirm pickup' });
  assert.equal(await confirm.isDisabled(), true);
  await dana.locator('.hv-photo input[type=file]').setInputFiles({ name: 'pickup.png', mimeType: 'image/png', buffer: PNG });
  await dana.waitForFunction(() => !document.querySelector('form[data-needs-photo] button[type=submit]').disabled);
  await dana.getByPlaceholder('Any observations...').fill('two bags');
  await shot(dana, 'waste-pickup');
  await confirm.click();
  await toast(dana, 'Pickup confirmed · deliver to Quality next');
  assert.equal(await dana.locator('.hv-waste-stage').count(), 0);  // nothing more is the driver's
  await dana.getByText('With the Quality team').waitFor();
  assert.equal(await directPost(dana, `${reportPath}/quality-approve`, status('Picked Up by Driver')), 403);

  // The quality team approves: the stock drops by exactly the wasted quantities.
  await quality.reload();
  await quality.getByRole('button', { name: 'Approve', exact: true }).click();
  await quality.getByRole('button', { name: 'Approve & Deduct Stock' }).click();
  await toast(quality, 'Approved · stock deducted');
  assert.equal(onHand('i-milk'), 15);
  assert.equal(onHand('i-cookie'), 140);
  assert.equal(ledgerRows(id), 2);
  w = wasteRow(id);
  assert.equal(w.status, 'Closed');
  const text = await quality.locator('[data-section=timeline]').innerText();
  for (const label of ['Submitted by branch', 'Approved by Area Manager', 'Driver assigned', 'Picked up by driver', 'Closed — stock deducted'])
    assert.ok(text.includes(label), `the timeline lacks "${label}"`);
  await shot(quality, 'waste-closed');

  // A second approval, from a stale page or a retry, is refused and moves nothing.
  assert.equal(await directPost(quality, `${reportPath}/quality-approve`, status('Picked Up by Driver')), 409);
  assert.equal(await directPost(quality, `${reportPath}/quality-approve`, {}), 403);
  assert.equal(onHand('i-milk'), 15);
  assert.equal(ledgerRows(id), 2);

  // A driver who is not the report's cannot open it; another branch's user neither.
  await sam.goto(reportPath);
  await toast(sam, "You don't have access to this waste report");
  const other = await userPage('other', reportPath);
  await toast(other, "You don't have access to this waste report");
  for (const p of [staff, am, dana, sam, quality, other]) assert.deepEqual(p.pageErrors.map(String), []);
  await Promise.all([staff, am, dana, sam, quality, other].map((p) => p.context().close()));
});

test('a quality rejection needs a note and moves no stock', async () => {
  pickedUpReport('w-reject', 'WST-20260426-010', [['i-cup', 4]]);
  const before = onHand('i-cup');
  const quality = await userPage('quality', '/waste/w-reject');
  await quality.getByRole('button', { name: 'Reject', exact: true }).click();
  const confirm = quality.getByRole('button', { name: 'Confirm rejection' });
  assert.equal(await confirm.isDisabled(), true);
  await quality.getByPlaceholder('Reason for rejection (required)...').fill('Not waste: sealed and in date');
  await confirm.click();
  await toast(quality, 'Rejected');
  const w = wasteRow('w-reject');
  assert.equal(w.status, 'Rejected by Quality');
  assert.equal(w.quality_notes, '[REJECTED] Not waste: sealed and in date');
  assert.equal(onHand('i-cup'), before);
  assert.equal(ledgerRows('w-reject'), 0);
  await quality.locator('[data-section=rejection]', { hasText: 'Not waste: sealed and in date' }).waitFor();
  await quality.context().close();
});

test('a quality approval after the branch sold part of the item is refused', async () => {
  pickedUpReport('w-sold', 'WST-20260426-011', [['i-milk', 2], ['i-cup', 30]]);
  setStock('i-cup', 10);
  const milk = onHand('i-milk');
  const quality = await userPage('quality', '/waste/w-sold');
  await quality.getByRole('button', { name: 'Approve', exact: true }).click();
  await quality.getByRole('button', { name: 'Approve & Deduct Stock' }).click();
  await toast(quality, 'Paper Cup: requested 30 but only 10 on-hand now');
  assert.equal(wasteRow('w-sold').status, 'Picked Up by Driver');
  assert.equal(onHand('i-milk'), milk);
  assert.equal(onHand('i-cup'), 10);
  assert.equal(ledgerRows('w-sold'), 0);
  await quality.context().close();
});

test('the list shows the reports in scope, filters by status and offers the new report to the branch', async () => {
  const staff = await userPage('staff', '/waste');
  await staff.getByRole('link', { name: 'New Waste Report' }).waitFor();
  assert.ok((await staff.locator('.hv-waste-row').count()) >= 1);
  await staff.goto('/waste?status=Rejected%20by%20Area%20Manager');
  await staff.getByText('Filtered by status: Rejected by Area Manager').waitFor();
  await staff.getByText('No waste with status "Rejected by Area Manager"').waitFor();
  const other = await userPage('other', '/waste');
  await other.getByText('No waste reports yet').waitFor();
  const quality = await userPage('quality', '/waste');
  await quality.locator('.hv-waste-row').first().waitFor();
  assert.equal(await quality.getByRole('link', { name: 'New Waste Report' }).count(), 0);
  await shot(quality, 'waste-list');
  await Promise.all([staff, other, quality].map((p) => p.context().close()));
});

test("an area manager's own report skips the review; a branch without stock offers no form", async () => {
  const am = await userPage('am2', '/waste/new');
  await am.getByText('Submitting as Area Manager — this report will skip approval and go directly to driver assignment.').waitFor();
  // Malqa, first by name, holds no stock.
  assert.equal(await am.getByLabel('Branch').inputValue(), 'b-malqa');
  await am.getByText('No available stock in this branch to report as waste.').waitFor();
  assert.equal(await am.locator('[data-waste-line]').count(), 0);
  await am.getByLabel('Branch').selectOption('b-olaya');
  await am.locator('[data-waste-line]').first().waitFor();
  await fillLine(am, 0, { item: 'i-cup', qty: 2, reason: 'Wrong storage' });
  await am.getByRole('button', { name: 'Submit & assign driver' }).click();
  await am.waitForURL(/\/waste\/[^/]+$/);
  await toast(am, 'Waste submitted · ready to assign a driver');
  const w = wasteRow(am.url().split('/').pop());
  assert.equal(w.status, 'Approved by Area Manager');
  assert.equal(w.area_manager_notes, 'Auto-approved: submitted by Area Manager');
  assert.deepEqual(w.status_timeline.map((e) => e.status), ['Pending Area Manager Review', 'Approved by Area Manager']);
  await am.getByRole('button', { name: 'Assign driver' }).waitFor();  // the branch's next step is theirs too
  assert.deepEqual(am.pageErrors.map(String), []);
  await am.context().close();
});
