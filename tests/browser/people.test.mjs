// Branches and users end to end: the branch dialog, invitations through the
// mail outbox and one-time link, area manager and driver assignments with
// their derived records, and the refusal of everyone but administrators.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

let server;
let browser;
const users = {};

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  users.admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  users.manager = server.createUser({ email: 'bm@example.com', role: 'branch_manager', name: 'Bo Manager' });
  users.amy = server.createUser({ email: 'amy@example.com', role: 'branch_staff', name: 'Amy Area' });
  users.dan = server.createUser({ email: 'dan@example.com', role: 'store_staff', name: 'Dan Driver' });
  users.quinn = server.createUser({ email: 'quinn@example.com', role: 'branch_staff', name: 'Quinn Q' });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function adminPage(path, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.setDefaultTimeout(8000);
  await signIn(page, server.baseUrl, users.admin, path);
  assert.equal(new URL(page.url()).pathname, path);
  return page;
}

const toast = (page, text) => page.locator('#hv-toasts').getByText(text, { exact: true });
const modal = (page) => page.locator('#hv-modal-slot .modal.show');

// One value of a stored record, read straight from the database.
function field(table, where, path) {
  return server.sql(`SELECT json_extract(doc,'$.${path}') FROM ${table} WHERE ${where}`).trim();
}
function docOf(table, where) {
  const text = server.sql(`SELECT doc FROM ${table} WHERE ${where}`).trim();
  return text ? JSON.parse(text) : null;
}
const byCode = (code) => `json_extract(doc,'$.code') = '${code}'`;
const byEmail = (email) => `json_extract(doc,'$.email') = '${email}'`;

// Creates a branch through the admin's own action (as the dialog posts it).
async function createBranch(page, code, name) {
  const status = await page.evaluate(async ([code, name]) => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const body = new URLSearchParams({ code, name, branch_type: 'Branch', active: 'true' });
    const r = await fetch('/master/branches', {
      method: 'POST', body, headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' },
    });
    return r.status;
  }, [code, name]);
  assert.equal(status, 200);
  return server.sql(`SELECT id FROM branches WHERE ${byCode(code)}`).trim();
}

async function openUserEdit(page, email) {
  await page.locator('tr', { hasText: email }).getByRole('button', { name: /Edit/ }).click();
  await modal(page).getByRole('heading', { name: 'Edit User' }).waitFor();
}

async function saveUser(page) {
  await modal(page).getByRole('button', { name: 'Save' }).click();
  await toast(page, 'User updated').waitFor();
  await page.locator('#hv-modal-slot .modal').waitFor({ state: 'hidden' });
}

test('adds and edits a branch; an edit keeps the Odoo id and channel switches changed elsewhere', async () => {
  const page = await adminPage('/master/branches');
  await page.getByRole('button', { name: 'Add Branch' }).first().click();
  const dlg = modal(page);
  await dlg.getByRole('heading', { name: 'Add Branch' }).waitFor();
  // Defaults of a new branch.
  assert.equal(await dlg.getByLabel('Type').inputValue(), 'Branch');
  assert.equal(await dlg.getByLabel('CK Daily Orders').isChecked(), true);
  assert.equal(await dlg.locator('#f-pos').isChecked(), true);
  assert.equal(await dlg.locator('#f-delivery').isChecked(), false);
  assert.equal(await dlg.getByLabel('Active').isChecked(), true);
  await dlg.getByText('No Area Managers configured. Invite one from the Users page.').waitFor();

  // An empty or blank name: Save refuses with the message, the dialog stays.
  await dlg.getByLabel('Code *').fill('BR01');
  for (const name of ['', '   ']) {
    await dlg.getByLabel('Name *').fill(name);
    await dlg.getByRole('button', { name: 'Add Branch' }).click();
    await toast(page, 'Name and code are required').first().waitFor();
    assert.equal(await dlg.isVisible(), true);
  }

  await dlg.getByLabel('Name *').fill('Olaya Mall');
  await dlg.getByLabel('Type').selectOption('Mall Branch');
  await dlg.getByText('Wed', { exact: true }).click();
  await dlg.getByText('Sun', { exact: true }).click();
  await dlg.getByLabel('POS Config ID').fill('12');
  await dlg.getByRole('button', { name: 'Add Branch' }).click();
  await toast(page, 'Branch added').waitFor();

  const row = page.locator('tr', { hasText: 'BR01' });
  await row.waitFor();
  assert.deepEqual(await row.locator('[data-col=days] .badge').allInnerTexts(), ['Sun', 'Wed']);
  assert.equal(await row.locator('[data-col=managers]').innerText(), 'None — orders blocked');
  assert.equal(await row.locator('[data-col=delivery]').innerText(), '—');
  const stored = docOf('branches', byCode('BR01'));
  assert.deepEqual(stored.allowed_store_order_days, [0, 3]);
  assert.equal(stored.odoo_pos_config_id, 12);
  assert.equal(stored.branch_type, 'Mall Branch');
  assert.equal('odoo_warehouse_id' in stored, false);
  await page.getByText('1 branches configured').waitFor();

  // Edit: the dialog shows what is stored; emptying the Odoo id keeps it.
  await row.getByRole('button', { name: /Edit/ }).click();
  await dlg.getByRole('heading', { name: 'Edit Branch' }).waitFor();
  assert.equal(await dlg.getByLabel('POS Config ID').inputValue(), '12');
  assert.equal(await dlg.locator('#f-day-0').isChecked(), true);
  // Meanwhile another screen switches delivery on for this branch.
  server.sql(`UPDATE branches SET doc = json_set(doc,'$.supports_delivery',json('true')) WHERE ${byCode('BR01')}`);
  await dlg.getByLabel('POS Config ID').fill('');
  await dlg.getByLabel('Name *').fill('Olaya Mall East');
  await dlg.getByLabel('CK Daily Orders').uncheck();
  await dlg.getByRole('button', { name: 'Save Changes' }).click();
  await toast(page, 'Branch updated').waitFor();

  const edited = docOf('branches', byCode('BR01'));
  assert.equal(edited.name, 'Olaya Mall East');
  assert.equal(edited.odoo_pos_config_id, 12);
  assert.equal(edited.can_order_central_kitchen_daily, false);
  assert.equal(edited.supports_delivery, true);
  await page.locator('tr', { hasText: 'Olaya Mall East' }).locator('[data-col=delivery]', { hasText: 'Apps' }).waitFor();

  // Both writes are in the audit log.
  const actions = server.sql("SELECT json_extract(doc,'$.action') FROM audit_log WHERE json_extract(doc,'$.module') = 'Branches' ORDER BY created_at").trim().split('\n');
  assert.deepEqual(actions, ['create', 'update']);
  await page.context().close();
});

test('invites a user through the outbox and the one-time link', async () => {
  const page = await adminPage('/master/users');
  await page.getByRole('button', { name: 'Invite User' }).click();
  const dlg = modal(page);
  await dlg.getByRole('heading', { name: 'Invite User' }).waitFor();
  assert.equal(await dlg.getByRole('button', { name: 'Send Invitation' }).isDisabled(), true);
  assert.equal(await dlg.getByLabel('Platform Access').inputValue(), 'user');
  assert.equal(await dlg.getByLabel('App Role').inputValue(), 'branch_staff');

  await dlg.getByLabel('Email').fill('not-an@address');
  await dlg.getByRole('button', { name: 'Send Invitation' }).click();
  await toast(page, 'Enter a valid email').waitFor();
  assert.equal(await dlg.isVisible(), true);
  assert.equal(server.sql('SELECT COUNT(*) FROM mail_outbox').trim(), '0');

  await dlg.getByLabel('Email').fill('  New.Person@Example.COM ');
  await dlg.getByRole('button', { name: 'Send Invitation' }).click();
  await toast(page, 'Invitation sent to new.person@example.com').waitFor();
  const body = server.sql("SELECT body FROM mail_outbox WHERE to_email = 'new.person@example.com'");
  const link = body.match(/https?:\/\/\S+\/auth\/link\?token=\S+/)?.[0];
  assert.ok(link, body);

  // The invited person follows the link once; their users row appears.
  const guest = await browser.newContext();
  const gp = await guest.newPage();
  await gp.goto(link);
  await Promise.all([gp.waitForURL(/\/account\/password$/), gp.getByRole('button', { name: 'Continue' }).click()]);
  await guest.close();
  await page.reload();
  await page.locator('tr', { hasText: 'new.person@example.com' }).getByText('Branch Staff').waitFor();

  // An already registered address gets the chosen role at once.
  await page.getByRole('button', { name: 'Invite User' }).click();
  await dlg.getByLabel('Email').fill('quinn@example.com');
  await dlg.getByLabel('App Role').selectOption('quality');
  // The platform access choice is not stored: it would outrank the role for good.
  await dlg.getByLabel('Platform Access').selectOption('admin');
  await dlg.getByRole('button', { name: 'Send Invitation' }).click();
  await toast(page, 'Invitation sent to quinn@example.com').waitFor();
  assert.equal(field('users', byEmail('quinn@example.com'), 'app_role'), 'quality');
  assert.notEqual(field('users', byEmail('quinn@example.com'), 'role'), 'admin');
  await page.locator('tr', { hasText: 'quinn@example.com' }).getByText('Quality Team').waitFor();
  await page.context().close();
});

test('an area manager of two branches and back: the branches follow', async () => {
  const page = await adminPage('/master/users');
  const a = await createBranch(page, 'AM1', 'North');
  const b = await createBranch(page, 'AM2', 'South');
  const amEmails = (id) => JSON.parse(field('branches', `id = '${id}'`, 'area_manager_emails') || '[]');

  await page.reload();
  await openUserEdit(page, 'amy@example.com');
  const dlg = modal(page);
  await dlg.getByLabel('App Role').selectOption('area_manager');
  await dlg.getByLabel('North (AM1)').check();
  await dlg.getByLabel('South (AM2)').check();
  await saveUser(page);
  const row = page.locator('tr', { hasText: 'amy@example.com' });
  await row.getByText('Area Manager').waitFor();
  await row.getByText('AM2').waitFor();
  assert.deepEqual(amEmails(a), ['amy@example.com']);
  assert.deepEqual(amEmails(b), ['amy@example.com']);
  assert.equal(server.sql("SELECT COUNT(*) FROM audit_log WHERE json_extract(doc,'$.module') = 'Users' AND json_extract(doc,'$.reference_number') = 'amy@example.com'").trim(), '1');

  // A failed save keeps the dialog open with the message.
  await openUserEdit(page, 'amy@example.com');
  server.sql(`DELETE FROM branches WHERE id = '${b}'`);
  await dlg.getByLabel('Display Name').fill('Amy');
  await dlg.getByRole('button', { name: 'Save' }).click();
  await toast(page, 'A chosen branch no longer exists').waitFor();
  assert.equal(await dlg.isVisible(), true);
  assert.equal(await dlg.getByLabel('Display Name').inputValue(), 'Amy');
  assert.equal(field('users', byEmail('amy@example.com'), 'display_name'), '');
  await dlg.getByLabel('South (AM2)').waitFor({ state: 'detached' });

  // Back to branch staff: the remaining branch loses the e-mail.
  await dlg.getByLabel('App Role').selectOption('branch_staff');
  await dlg.getByLabel('North (AM1)').uncheck();
  await saveUser(page);
  await row.getByText('Branch Staff').waitFor();
  assert.deepEqual(amEmails(a), []);

  // "Sync AM → Branches" replaces a hand-made list with the derived one.
  server.sql(`UPDATE branches SET doc = json_set(doc,'$.area_manager_emails',json('["stale@example.com"]')) WHERE id = '${a}'`);
  await page.getByRole('button', { name: 'Sync AM → Branches' }).click();
  await toast(page, 'Area Manager assignments synced to branches').waitFor();
  assert.deepEqual(amEmails(a), []);
  await page.context().close();
});

test('a driver and back: the driver copy is deactivated and reactivated', async () => {
  const page = await adminPage('/master/users');
  await createBranch(page, 'DR1', 'Depot');
  await page.reload();
  const drivers = () => JSON.parse(`[${server.sql("SELECT doc FROM drivers WHERE json_extract(doc,'$.email') = 'dan@example.com'").trim().split('\n').filter(Boolean).join(',')}]`);
  const driverIds = () => server.sql("SELECT id FROM drivers").trim();

  await openUserEdit(page, 'dan@example.com');
  await modal(page).getByLabel('Display Name').fill('Dan');
  await modal(page).getByLabel('App Role').selectOption('driver');
  await modal(page).getByLabel('Depot (DR1)').check();
  await saveUser(page);
  let copies = drivers();
  assert.equal(copies.length, 1);
  assert.equal(copies[0].active, true);
  assert.equal(copies[0].full_name, 'Dan Driver');
  const id = driverIds();

  // An emptied display name leaves the driver copy its last one.
  const shortName = copies[0].display_name;
  assert.equal(shortName, 'Dan');
  await openUserEdit(page, 'dan@example.com');
  await modal(page).getByLabel('Display Name').fill('');
  await saveUser(page);
  assert.equal(drivers()[0].display_name, shortName);

  await openUserEdit(page, 'dan@example.com');
  await modal(page).getByLabel('App Role').selectOption('store_staff');
  await saveUser(page);
  copies = drivers();
  assert.equal(copies.length, 1);
  assert.equal(copies[0].active, false);

  await openUserEdit(page, 'dan@example.com');
  await modal(page).getByLabel('App Role').selectOption('driver');
  await saveUser(page);
  copies = drivers();
  assert.equal(copies.length, 1);
  assert.equal(copies[0].active, true);
  assert.equal(driverIds(), id);

  // "Sync Drivers" retires a copy whose person is no longer a driver.
  server.sql(`UPDATE users SET doc = json_set(doc,'$.app_role','store_staff') WHERE ${byEmail('dan@example.com')}`);
  await page.getByRole('button', { name: 'Sync Drivers' }).click();
  await toast(page, 'Drivers synced').waitFor();
  assert.equal(drivers()[0].active, false);
  await page.context().close();
});

test('a non-administrator is refused the pages, the dialogs and every action', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, server.baseUrl, users.manager);
  for (const path of ['/master/branches', '/master/users']) {
    await page.goto(`${server.baseUrl}${path}`);
    assert.equal(new URL(page.url()).pathname, '/', path);
    await page.getByText("You don't have access to that page").first().waitFor();
  }
  const branchId = server.sql(`SELECT id FROM branches WHERE ${byCode('AM1')}`).trim();
  const userId = server.sql(`SELECT id FROM users WHERE ${byEmail('amy@example.com')}`).trim();
  const snapshot = () => ['branches', 'users', 'drivers', 'mail_outbox', 'audit_log']
    .map((t) => server.sql(`SELECT * FROM ${t} ORDER BY 1`)).join('\n');
  const beforeState = snapshot();

  const attempts = [
    ['POST', '/master/branches', { code: 'HACK', name: 'Hack', branch_type: 'Branch', active: 'true' }],
    ['POST', `/master/branches/${branchId}`, { code: 'AM1', name: 'Renamed', branch_type: 'Branch', pos_enabled: 'true' }],
    ['POST', '/master/users/invite', { email: 'friend@example.com', app_role: 'super_admin', platform_access: 'admin' }],
    ['POST', '/master/users/sync-area-managers', {}],
    ['POST', '/master/users/sync-drivers', {}],
    ['POST', `/master/users/${userId}`, { app_role: 'super_admin', display_name: 'Boss' }],
    ['GET', '/master/users/invite'],
    ['GET', `/master/users/${userId}/edit`],
    ['GET', `/master/branches/${branchId}/edit`],
  ];
  for (const [method, path, fields] of attempts) {
    const status = await page.evaluate(async ([method, path, fields]) => {
      const token = document.querySelector('meta[name=csrf-token]').content;
      const init = { method, headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' } };
      if (fields) init.body = new URLSearchParams(fields);
      const r = await fetch(path, init);
      return r.status;
    }, [method, path, fields]);
    assert.equal(status, 403, `${method} ${path}`);
  }
  assert.equal(snapshot(), beforeState);
  await context.close();
});
