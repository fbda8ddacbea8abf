// Exception requests end to end: a branch manager files one for the own
// branch, the store team approves it once, another branch never sees it, and
// a second tab that decides the same request is told it was decided.
// With HV_SCREENSHOTS=<dir> the list and the form are saved there at a desktop
// and a phone size.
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

function addBranch(id, name, code, createdAt) {
  const doc = JSON.stringify({ name, code, active: true });
  server.sql(`INSERT INTO branches (id, created_at, updated_at, doc) VALUES ('${id}', '${createdAt}', '${createdAt}', '${doc}')`);
}
function assign(email, branchIds) {
  server.sql(`UPDATE users SET doc = json_set(doc, '$.assigned_branch_ids', json('${JSON.stringify(branchIds)}')) WHERE json_extract(doc,'$.email') = '${email}'`);
}
function requestField(ref, field) {
  return server.sql(`SELECT json_extract(doc,'$.${field}') FROM exception_requests WHERE json_extract(doc,'$.reference_number') = '${ref}'`).trim();
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  addBranch('b-olaya', 'Olaya Boulevard', 'OLY', '2026-01-01T00:00:00.000Z');
  addBranch('b-malqa', 'Malqa', 'MLQ', '2026-01-02T00:00:00.000Z');
  users.manager = server.createUser({ email: 'bm@example.com', role: 'branch_manager', name: 'Bo Manager' });
  users.other = server.createUser({ email: 'other@example.com', role: 'branch_staff', name: 'Otto Other' });
  users.store = server.createUser({ email: 'store@example.com', role: 'store_staff', name: 'Sami Store' });
  users.admin = server.createUser({ email: 'admin@example.com', role: 'admin', name: 'Ada Admin' });
  assign('bm@example.com', ['b-olaya']);
  assign('other@example.com', ['b-malqa']);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function open(user, path, viewport) {
  const page = await newPage(browser, server.baseUrl, viewport);
  await signIn(page, server.baseUrl, user, path);
  assert.equal(new URL(page.url()).pathname, path);
  return page;
}

const toast = (page, text) => page.locator('#hv-toasts').getByText(text, { exact: true });
const row = (page, ref) => page.locator('#exceptions-list li', { hasText: ref });

async function shoot(page, name) {
  const width = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(width[0] <= width[1], `${name}: the page is ${width[0]}px wide in a ${width[1]}px window`);
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  const size = page.viewportSize();
  await page.screenshot({ path: path.join(SHOTS, `${name}-${size.width}.png`), fullPage: true });
}

test('a branch manager files a request for the own branch; the store team approves it once', async () => {
  const page = await open(users.manager, '/exceptions');
  await page.getByText('No exception requests').waitFor();
  await page.getByRole('link', { name: 'Request' }).click();
  await page.waitForURL('**/exceptions/new');
  // The own branch is named, not chosen.
  await page.getByText('Olaya Boulevard').waitFor();
  assert.equal(await page.getByLabel('Branch').count(), 0);
  assert.equal(await page.getByLabel('Order type').inputValue(), 'Store Order');
  assert.match(await page.getByLabel('For date').inputValue(), /^\d{4}-\d{2}-\d{2}$/);

  await page.getByRole('button', { name: 'Submit Request' }).click();
  await toast(page, 'Fill all fields').waitFor();
  await page.locator('#exception-reason.is-invalid').waitFor();

  await page.getByLabel('Order type').selectOption('Central Kitchen Order');
  await page.getByLabel('Reason').fill('Catering for a wedding <b>tomorrow</b>');
  await page.getByRole('button', { name: 'Submit Request' }).click();
  await page.waitForURL('**/exceptions');
  await toast(page, 'Exception submitted').waitFor();
  const ref = (await page.locator('#exceptions-list li .font-monospace').first().innerText()).trim();
  assert.match(ref, /^EXC-\d{8}-001$/);
  const mine = row(page, ref);
  await mine.getByText('Olaya Boulevard · Central Kitchen Order · for').waitFor();
  await mine.getByText('Catering for a wedding <b>tomorrow</b>').waitFor();
  assert.equal(await mine.getAttribute('data-status'), 'Submitted');
  assert.equal(await mine.getByRole('button').count(), 0, 'the branch cannot review');
  assert.equal(requestField(ref, 'requested_by_email'), 'bm@example.com');
  assert.equal(requestField(ref, 'branch_id'), 'b-olaya');
  await page.context().close();

  // Another branch does not see it.
  const other = await open(users.other, '/exceptions');
  await other.getByText('No exception requests').waitFor();
  await other.context().close();

  // The store team decides, in one tab; a second tab that still shows the
  // request as submitted is told it was decided.
  const first = await open(users.store, '/exceptions');
  const second = await open(users.store, '/exceptions');
  assert.equal(await first.getByRole('link', { name: 'Request' }).count(), 0);
  // The decision answers with the list as it now stands: no second request.
  const listFetches = [];
  first.on('request', (r) => {
    if (r.method() === 'GET' && new URL(r.url()).pathname === '/exceptions') listFetches.push(r.url());
  });
  await row(first, ref).getByRole('button', { name: `Approve ${ref}` }).click();
  await toast(first, 'Approved').waitFor();
  await first.locator(`#exceptions-list li[data-status="Approved"]`, { hasText: ref }).waitFor();
  assert.equal(await row(first, ref).getByRole('button').count(), 0);
  assert.deepEqual(listFetches, []);

  await row(second, ref).getByRole('button', { name: `Reject ${ref}` }).click();
  await second.locator('#hv-toasts').getByText(/decided in the meantime: it is now "Approved"/).waitFor();
  await second.locator(`#exceptions-list li[data-status="Approved"]`, { hasText: ref }).waitFor();
  assert.equal(requestField(ref, 'status'), 'Approved');
  assert.equal(requestField(ref, 'reviewed_by_email'), 'store@example.com');
  assert.notEqual(requestField(ref, 'revision_diff_id'), '');
  await first.context().close();
  await second.context().close();
});

test('a request cannot be decided by posting where the screen shows no button', async () => {
  const page = await open(users.manager, '/exceptions/new');
  await page.getByLabel('Reason').fill('Branch event');
  await page.getByRole('button', { name: 'Submit Request' }).click();
  await page.waitForURL('**/exceptions');
  const id = await page.locator('#exceptions-list li').first().getAttribute('data-request-id');
  const status = await page.evaluate(async (id) => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch(`/exceptions/${id}/approve`, {
      method: 'POST', headers: { 'X-CSRF-Token': token, 'HX-Request': 'true' },
    });
    return r.status;
  }, id);
  assert.equal(status, 403);
  assert.equal(server.sql(`SELECT json_extract(doc,'$.status') FROM exception_requests WHERE id = '${id}'`).trim(), 'Submitted');
  await page.context().close();
});

test('others choose the branch, and the screens fit a desktop and a phone', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const page = await open(users.admin, '/exceptions/new', viewport);
    const picker = page.getByLabel('Branch');
    await picker.waitFor();
    await shoot(page, 'exception-new');
    await page.getByRole('button', { name: 'Submit Request' }).click();
    await toast(page, 'Fill all fields').waitFor();
    await picker.selectOption('b-malqa');
    await page.getByLabel('Reason').fill('A long reason that explains why the branch needs an order outside its days, in detail');
    await page.getByRole('button', { name: 'Submit Request' }).click();
    await page.waitForURL('**/exceptions');
    await page.getByText('Malqa · Store Order · for').first().waitFor();
    await shoot(page, 'exceptions');
    await page.context().close();
  }
});

// The page's script keeps a busy form from posting again; without it (a slow
// phone still loading the page) the browser posts every click, here the
// second while the first answer is still on its way. The form's one-time key
// answers the second post with the first request.
// Waits until the page shows `path`. The second click aborts the first
// post's navigation, so a wait tied to one navigation may see it aborted.
async function reachPath(page, path) {
  const until = Date.now() + 15000;
  while (Date.now() < until) {
    if (new URL(page.url()).pathname === path) {
      await page.waitForLoadState('load').catch(() => {});
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the page never reached ${path}; it shows ${page.url()}`);
}

test('a double click on the submit button files one request, script or not', async () => {
  const signedIn = await open(users.manager, '/exceptions');
  const storageState = await signedIn.context().storageState();
  await signedIn.context().close();
  for (const javaScriptEnabled of [true, false]) {
    const context = await browser.newContext({ baseURL: server.baseUrl, storageState, javaScriptEnabled });
    const page = await context.newPage();
    page.setDefaultTimeout(15000);
    await page.goto('/exceptions/new');
    const reason = `Double-clicked by a hurried hand (script ${javaScriptEnabled ? 'on' : 'off'})`;
    await page.getByLabel('Reason').fill(reason);
    const submit = page.getByRole('button', { name: 'Submit Request' });
    let posts = 0;
    let firstArrived;
    const arrived = new Promise((resolve) => { firstArrived = resolve; });
    await page.route('**/exceptions/new', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      posts += 1;
      if (posts > 1) return route.continue();
      const answer = await route.fetch();  // the server has created the request
      firstArrived();
      await new Promise((resolve) => setTimeout(resolve, 700));
      await route.fulfill({ response: answer }).catch(() => {});  // the second click replaced it
    });
    if (javaScriptEnabled) {
      await submit.dblclick();
    } else {
      // The mouse, not the locator: a locator's click waits for the first post's page.
      await submit.scrollIntoViewIfNeeded();
      const box = await submit.boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      await page.mouse.click(x, y);
      await arrived;
      await page.mouse.click(x, y);
    }
    await reachPath(page, '/exceptions');
    await page.locator('#exceptions-list li', { hasText: reason }).first().waitFor();
    if (!javaScriptEnabled) assert.equal(posts, 2, 'the browser posted both clicks');
    const filed = server.sql(`SELECT count(*) FROM exception_requests WHERE json_extract(doc,'$.reason') = '${reason}'`).trim();
    assert.equal(filed, '1');
    assert.equal(await page.locator('#exceptions-list li', { hasText: reason }).count(), 1);
    await context.close();
  }
});
