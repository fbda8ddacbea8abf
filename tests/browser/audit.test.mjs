// The audit log end to end: who may open it, what a row shows, and the
// server-side search.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

let server;
let browser;
let admin;
let auditor;
let staff;

// Entries as the workflows write them, oldest first.
const ENTRIES = [
  {
    id: 'a-1', user_email: 'system', user_full_name: '', user_role: 'system', module: 'Transfers',
    action: 'dispatch', entity_name: 'Transfer', entity_id: 't-1', reference_number: 'TR-20260425-0002',
    branch_id: '', branch_name: 'Malqa', branch_code: '', old_value_summary: '', new_value_summary: '',
    notes: 'Dispatched by the nightly run', action_at: '2026-04-25T21:05:00.000Z',
  },
  {
    id: 'a-2', user_email: 'sara@harvella.sa', user_full_name: 'Sara al Harbi', user_role: 'area_manager',
    module: 'Orders', action: 'approve', entity_name: 'Order', entity_id: 'o-7',
    reference_number: 'SO-20260426-0007', branch_id: '', branch_name: 'Olaya Boulevard',
    branch_code: 'OLY', old_value_summary: 'Pending Area Manager Review',
    new_value_summary: 'Approved by Area Manager <b>now</b>', notes: '', action_at: '2026-04-26T12:48:00.000Z',
  },
  {
    id: 'a-3', user_email: 'omar@harvella.sa', user_full_name: 'Omar Farouk', user_role: 'branch_manager',
    module: 'Waste', action: 'submit', entity_name: 'Waste', entity_id: 'w-3',
    reference_number: '', branch_id: '', branch_name: 'OLAYA North', branch_code: 'OLN',
    old_value_summary: '', new_value_summary: 'Submitted', notes: '', action_at: '2026-04-27T06:30:00.000Z',
  },
];

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  auditor = server.createUser({ email: 'auditor@example.com', role: 'auditor', name: 'Aziz Auditor' });
  staff = server.createUser({ email: 'staff@example.com', role: 'branch_staff', name: 'Sam Staff' });
  for (const { id, ...doc } of ENTRIES) {
    const json = JSON.stringify(doc).replaceAll("'", "''");
    server.sql(`INSERT INTO audit_log (id, created_at, updated_at, doc) VALUES ('${id}', '${doc.action_at}', '${doc.action_at}', '${json}')`);
  }
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function openAudit(user, viewport) {
  const page = await newPage(browser, server.baseUrl, viewport);
  await signIn(page, server.baseUrl, user, '/audit');
  return page;
}

const rows = (page) => page.locator('#audit-list tbody tr');
const cellTexts = async (page, col) =>
  (await rows(page).locator(`td:nth-child(${col})`).allInnerTexts()).map((t) => t.trim());

test('an administrator sees every entry, newest first, with its columns', async () => {
  const page = await openAudit(admin);
  assert.equal(new URL(page.url()).pathname, '/audit');
  await page.getByRole('heading', { name: 'Audit Log' }).waitFor();
  await page.getByText('Permanent record of critical actions').waitFor();
  assert.equal(await rows(page).count(), 3);

  assert.deepEqual(await cellTexts(page, 7), ['—', 'SO-20260426-0007', 'TR-20260425-0002']);
  assert.deepEqual(await cellTexts(page, 1),
    ['27 Apr 2026, 09:30 am', '26 Apr 2026, 03:48 pm', '26 Apr 2026, 12:05 am']);
  assert.deepEqual(await cellTexts(page, 3), ['Branch Manager', 'Area Manager', 'system']);
  assert.deepEqual(await cellTexts(page, 4), ['OLAYA North (OLN)', 'Olaya Boulevard (OLY)', 'Malqa']);
  assert.deepEqual(await cellTexts(page, 8),
    ['Submitted', 'Approved by Area Manager <b>now</b>', 'Dispatched by the nightly run']);
  assert.deepEqual(await cellTexts(page, 9), ['omar@harvella.sa', 'sara@harvella.sa', 'system']);

  const sara = rows(page).nth(1);
  await sara.locator('.hv-actor', { hasText: 'Sara al Harbi' }).waitFor();
  assert.equal(await sara.locator('.hv-actor-initials').innerText(), 'SA');
  assert.match(await sara.locator('.hv-actor').getAttribute('title'), /Sara al Harbi\nArea Manager\nsara@harvella\.sa/);
  assert.equal(await rows(page).nth(2).locator('.hv-actor em').innerText(), 'System');
  assert.equal(await sara.locator('.hv-pill').innerText(), 'approve');

  await page.screenshot({ path: '/tmp/audit-desktop.png', fullPage: true });
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test('searching filters on the server, ignores case and survives a reload', async () => {
  const page = await openAudit(admin);
  const search = page.getByPlaceholder('Search by user, module, reference, branch...');

  await search.fill('olaya');
  await page.waitForURL(/\?q=olaya/);
  await page.waitForFunction(() => document.querySelectorAll('#audit-list tbody tr').length === 2);
  assert.deepEqual(await cellTexts(page, 4), ['OLAYA North (OLN)', 'Olaya Boulevard (OLY)']);

  await page.reload();
  assert.equal(await search.inputValue(), 'olaya');
  assert.equal(await rows(page).count(), 2);

  await search.fill('FAROUK');
  await page.waitForFunction(() => document.querySelectorAll('#audit-list tbody tr').length === 1);
  assert.deepEqual(await cellTexts(page, 9), ['omar@harvella.sa']);

  await search.fill('no such thing');
  await page.getByText('No audit records').waitFor();

  await search.fill('');
  await page.waitForFunction(() => document.querySelectorAll('#audit-list tbody tr').length === 3);
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test('an auditor may read the log; a branch user is refused', async () => {
  let page = await openAudit(auditor, { width: 375, height: 812 });
  assert.equal(new URL(page.url()).pathname, '/audit');
  assert.equal(await rows(page).count(), 3);
  await page.screenshot({ path: '/tmp/audit-phone.png', fullPage: true });
  await page.context().close();

  page = await openAudit(staff);
  assert.equal(new URL(page.url()).pathname, '/');
  await page.locator('.hv-toast', { hasText: "You don't have access to that page" }).first().waitFor();
  await page.goto(`${server.baseUrl}/audit?q=olaya`);
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(await page.locator('#audit-list').count(), 0);
  await page.context().close();
});
