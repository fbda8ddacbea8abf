// The notification center end to end: an event raised on the server through
// its real notify function reaches the bell and the page of the right people
// only, choosing an entry follows its link and marks it read for the chooser
// alone, and "Mark all read" clears the bell.
// Run: cd web && node --test ../tests/browser/notifications.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newPage, screenshot } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

let server;
let browser;
const users = {};

function insertBranch(id, name, code) {
  const doc = JSON.stringify({ name, code, branch_type: 'Branch', active: true });
  const at = new Date().toISOString();
  server.sql(`INSERT INTO branches (id, created_at, updated_at, doc) VALUES ('${id}', '${at}', '${at}', '${doc}')`);
}

function assign(email, branches) {
  server.sql(`UPDATE users SET doc = json_set(doc, '$.assigned_branch_ids', json('${JSON.stringify(branches)}')) ` +
    `WHERE json_extract(doc, '$.email') = '${email}'`);
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  insertBranch('br-olaya', 'Olaya Boulevard', 'OLY');
  insertBranch('br-malqa', 'Malqa', 'MLQ');
  users.admin = server.createUser({ email: 'admin@example.com', role: 'super_admin', name: 'Ada Admin' });
  users.olaya = server.createUser({ email: 'bm.olaya@example.com', role: 'branch_manager', name: 'Omar Olaya' });
  users.malqa = server.createUser({ email: 'bm.malqa@example.com', role: 'branch_manager', name: 'Mona Malqa' });
  users.q1 = server.createUser({ email: 'q1@example.com', role: 'quality', name: 'Qasim One' });
  users.q2 = server.createUser({ email: 'q2@example.com', role: 'quality', name: 'Qamar Two' });
  assign('bm.olaya@example.com', ['br-olaya']);
  assign('bm.malqa@example.com', ['br-malqa']);

  // The events, raised by an administrator through the server's test route.
  const page = await newPage(browser, server.baseUrl);
  await signIn(page, server.baseUrl, users.admin, '/notifications');
  for (const event of ['waste_picked_up', 'transfer_delivered']) {
    const status = await page.evaluate(async (event) => {
      const token = document.querySelector('meta[name=csrf-token]').content;
      const body = new URLSearchParams({ event, branch_id: 'br-olaya' });
      return (await fetch('/__demo/notify', { method: 'POST', body, headers: { 'X-CSRF-Token': token } })).status;
    }, event);
    assert.equal(status, 200);
  }
  await page.context().close();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function as(user, path = '/', viewport) {
  const page = await newPage(browser, server.baseUrl, viewport);
  await signIn(page, server.baseUrl, user, path);
  return page;
}

const badge = (page) => page.locator('#hv-bell .hv-bell-badge');
const entries = (page) => page.locator('#hv-notifications .hv-notif');

async function openBell(page) {
  await page.locator('#hv-bell .hv-bell-btn').click();
  await page.locator('#hv-bell .hv-bell-panel .hv-bell-head').waitFor();
  return page.locator('#hv-bell .hv-bell-panel');
}

test('the branch of the event sees it in the bell and on the page; another branch does not', async () => {
  const olaya = await as(users.olaya, '/notifications');
  await assert.doesNotReject(badge(olaya).filter({ hasText: /^2$/ }).waitFor());
  // The delivery is urgent: the bell is red and pulses.
  assert.equal(await olaya.locator('#hv-bell .hv-bell-icon.is-urgent').count(), 1);
  const panel = await openBell(olaya);
  assert.equal(await panel.locator('.hv-bell-sub').innerText(), '2 unread');
  assert.match(await panel.locator('.hv-notif').first().innerText(), /Transfer delivered to your branch/);
  assert.match(await panel.locator('.hv-notif').nth(1).innerText(), /picked up from Olaya Boulevard/);
  assert.equal(await entries(olaya).count(), 2);
  assert.match(await olaya.locator('.hv-page-subtitle').innerText(), /^2 unread$/);
  await olaya.locator('.hv-notif-tabs').getByRole('link', { name: 'Waste' }).click();
  await olaya.locator('.hv-notif-tabs .nav-link.active[data-tab=waste]').waitFor();
  assert.equal(await entries(olaya).count(), 1);
  assert.match(new URL(olaya.url()).search, /tab=waste/);
  await olaya.context().close();

  const malqa = await as(users.malqa, '/notifications');
  await malqa.locator('#hv-bell .hv-bell-count .hv-bell-icon').waitFor();
  await malqa.waitForLoadState('networkidle');
  assert.equal(await badge(malqa).count(), 0);
  assert.equal(await entries(malqa).count(), 0);
  await malqa.getByText('No notifications').waitFor();
  assert.equal(await malqa.locator('.hv-page-subtitle').innerText(), 'All caught up');
  await malqa.context().close();
});

test('choosing a role entry follows its link and marks it read for the chooser only', async () => {
  const q1 = await as(users.q1, '/notifications');
  await badge(q1).filter({ hasText: /^1$/ }).waitFor();
  const entry = entries(q1).first();
  assert.match(await entry.getAttribute('class'), /is-unread/);
  await Promise.all([q1.waitForURL(/\/waste\/[0-9a-f-]+$/), entry.getByRole('button').click()]);
  await q1.goto('/notifications');
  assert.doesNotMatch(await entries(q1).first().getAttribute('class'), /is-unread/);
  assert.equal(await q1.locator('.hv-page-subtitle').innerText(), 'All caught up');
  await q1.waitForLoadState('networkidle');
  assert.equal(await badge(q1).count(), 0);
  await q1.context().close();

  // The same role row is still unread for the rest of the quality team.
  const q2 = await as(users.q2, '/');
  await badge(q2).filter({ hasText: /^1$/ }).waitFor();
  const panel = await openBell(q2);
  assert.equal(await panel.locator('.hv-notif.is-unread').count(), 1);
  await q2.context().close();
});

test('a mark all read that fails says so and leaves the counter as it was', async () => {
  server.sql(`CREATE TRIGGER fail_direct BEFORE UPDATE ON notifications BEGIN SELECT RAISE(ABORT, 'disk full'); END;
    CREATE TRIGGER fail_role BEFORE INSERT ON notification_reads BEGIN SELECT RAISE(ABORT, 'disk full'); END;`);
  try {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      const olaya = await as(users.olaya, '/notifications', viewport);
      await badge(olaya).filter({ hasText: /^2$/ }).waitFor();
      const panel = await openBell(olaya);
      await panel.getByRole('button', { name: 'Mark all read' }).click();
      const toast = olaya.locator('.toast, [role=status], [role=alert]').filter({ hasText: "Couldn't mark notifications as read" });
      await toast.first().waitFor();
      await olaya.waitForFunction(() => [...document.querySelectorAll('.hv-toast')]
        .some((t) => getComputedStyle(t).opacity === '1'));
      await screenshot(olaya, `notifications-mark-all-failed-${viewport.width}x${viewport.height}`);
      assert.equal(await badge(olaya).innerText(), '2');
      await olaya.reload();
      await badge(olaya).filter({ hasText: /^2$/ }).waitFor();
      assert.deepEqual(olaya.pageErrors?.map(String) ?? [], []);
      await olaya.context().close();
    }
  } finally {
    server.sql('DROP TRIGGER fail_direct; DROP TRIGGER fail_role;');
  }
});

test('mark all read from the bell clears the counter and the page', async () => {
  const olaya = await as(users.olaya, '/notifications', { width: 390, height: 844 });
  await badge(olaya).filter({ hasText: /^2$/ }).waitFor();
  const panel = await openBell(olaya);
  // The panel fits the phone's screen.
  const box = await panel.boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390, `the panel spans ${box.x}..${box.x + box.width}`);
  await panel.getByRole('button', { name: 'Mark all read' }).click();
  await badge(olaya).waitFor({ state: 'detached' });
  await olaya.locator('.hv-page-subtitle', { hasText: 'All caught up' }).waitFor();
  assert.equal(await olaya.locator('#hv-notifications .hv-notif.is-unread').count(), 0);
  await olaya.context().close();
});
