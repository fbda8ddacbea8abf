// The signed-in frame end to end: sign-in and its errors, the return
// address, the sidebar of every role, the guard, the standalone screens,
// first-run seeding and the drawer on a phone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

let server;
let browser;
const users = {};

// Sidebar of each role: page keys in the role's order, as labels.
const LABEL = {
  dashboard: 'Dashboard', store_orders: 'Store Orders', ck_orders: 'Central Kitchen',
  fulfillment: 'Order Fulfillment', receipts: 'Receipts', driver_queue: 'Driver Queue',
  exceptions: 'Exceptions', stock: 'Current Stock', sales: 'Record Sales', transfers: 'Transfers',
  transfer_exceptions: 'Transfer Exceptions', waste: 'Waste', adjustments: 'Adjustments',
  reports: 'Reports', notifications: 'Notifications', audit: 'Audit Log',
  catalog_hub: 'Catalog Overview', master_items: '1 · Stock Items',
  master_sales_skus: '2 · Sales SKUs', master_combos: '3 · Combos & Bundles',
  master_modifiers: '4 · Modifiers & Add-ons', master_recipes: '5 · Recipes & BOMs',
  master_pricing: '6 · Pricing & Availability', master_odoo: '7 · Odoo Mapping',
  master_branch_menu: 'Branch Menu Manager', master_cross_branch_matrix: 'Cross-Branch Matrix',
  master_pricing_health: 'Pricing Health', master_branch_templates: 'Branch Templates',
  generate_sales_skus: 'Generate from POS', extract_modifiers: 'Extract Modifiers',
  catalog_reports: 'Catalog Reports', master_branches: 'Branches', users: 'Users',
  odoo_sync: 'Odoo Sync Console', system_reset: 'System Reset',
};
const ADMIN = ['dashboard', 'store_orders', 'ck_orders', 'fulfillment', 'receipts', 'exceptions',
  'stock', 'sales', 'transfers', 'transfer_exceptions', 'waste', 'adjustments', 'reports',
  'notifications', 'audit', 'catalog_hub', 'master_items', 'master_sales_skus', 'master_combos',
  'master_recipes', 'master_modifiers', 'master_pricing', 'master_odoo', 'master_branch_menu',
  'master_cross_branch_matrix', 'master_pricing_health', 'master_branch_templates',
  'generate_sales_skus', 'extract_modifiers', 'catalog_reports', 'master_branches', 'users',
  'odoo_sync', 'system_reset'];
const STORE = ['dashboard', 'store_orders', 'ck_orders', 'fulfillment', 'exceptions', 'stock',
  'transfers', 'reports', 'notifications'];
const CK = ['dashboard', 'ck_orders', 'fulfillment', 'exceptions', 'stock', 'reports', 'notifications'];
const BRANCH = ['dashboard', 'store_orders', 'ck_orders', 'receipts', 'exceptions', 'stock', 'sales',
  'transfers', 'waste', 'reports', 'notifications'];
const GROUP_ORDER = ['main', 'ops', 'inv', 'more', 'catalog', 'branch_ops', 'catalog_tools', 'master', 'admin'];
const GROUP = {
  dashboard: 'main', store_orders: 'ops', ck_orders: 'ops', fulfillment: 'ops', receipts: 'ops',
  driver_queue: 'ops', exceptions: 'ops', stock: 'inv', sales: 'inv', transfers: 'inv',
  transfer_exceptions: 'inv', waste: 'inv', adjustments: 'inv', reports: 'more',
  notifications: 'more', audit: 'more', system_reset: 'admin',
  master_branches: 'master', users: 'master', odoo_sync: 'master',
  generate_sales_skus: 'catalog_tools', extract_modifiers: 'catalog_tools', catalog_reports: 'catalog_tools',
  master_branch_menu: 'branch_ops', master_cross_branch_matrix: 'branch_ops',
  master_pricing_health: 'branch_ops', master_branch_templates: 'branch_ops',
};
const groupOf = (k) => GROUP[k] || 'catalog';
const ROLES = {
  super_admin: ADMIN, admin: ADMIN,
  operations_manager: ['dashboard', 'store_orders', 'ck_orders', 'fulfillment', 'receipts',
    'exceptions', 'stock', 'transfers', 'transfer_exceptions', 'waste', 'reports', 'notifications'],
  area_manager: ['dashboard', 'store_orders', 'ck_orders', 'fulfillment', 'receipts', 'exceptions',
    'stock', 'sales', 'transfers', 'transfer_exceptions', 'waste', 'reports', 'notifications'],
  store_manager: STORE, store_staff: STORE, ck_manager: CK, ck_staff: CK,
  driver: ['dashboard', 'driver_queue', 'transfers', 'notifications'],
  quality: ['dashboard', 'waste', 'reports', 'notifications'],
  auditor: ['dashboard', 'store_orders', 'ck_orders', 'receipts', 'stock', 'transfers', 'waste',
    'reports', 'audit', 'notifications'],
  branch_manager: BRANCH, branch_staff: BRANCH,
};
// The sidebar as drawn: groups in their order, entries in the role's order.
function expectedSidebar(keys) {
  return GROUP_ORDER.flatMap((g) => keys.filter((k) => groupOf(k) === g).map((k) => LABEL[k]));
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  for (const role of Object.keys(ROLES)) {
    users[role] = server.createUser({ email: `${role}@example.com`, role, name: `Test ${role}` });
  }
  users.ghost = server.createUser({ email: 'ghost@example.com', role: 'branch_staff', name: 'Ghost' });
  server.sql("DELETE FROM users WHERE json_extract(doc,'$.email') = 'ghost@example.com'");
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function freshPage(viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport });
  return context.newPage();
}

const toasts = (page, text) => page.getByText(text, { exact: true });

test('sign-in succeeds, greets and follows a same-origin return address', async () => {
  const page = await freshPage();
  await signIn(page, server.baseUrl, users.admin, '/master/items');
  assert.equal(new URL(page.url()).pathname, '/master/items');
  await toasts(page, 'Signed in').first().waitFor();
  await page.context().close();
});

test('while signing in the button reads "Signing in…" and a second submit sends nothing', async () => {
  const page = await freshPage();
  await page.goto(`${server.baseUrl}/login`);
  await page.fill('input[name=email]', users.branch_staff.email);
  await page.fill('input[name=password]', users.branch_staff.password);
  let posts = 0;
  page.on('request', (r) => { if (r.method() === 'POST') posts += 1; });
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/login', async (route) => {
    if (route.request().method() === 'POST') await held;
    await route.continue();
  });
  // Driven from the page: Playwright's own click would wait for the held navigation.
  const state = await page.evaluate(() => new Promise((resolve) => {
    const button = document.querySelector('button[type=submit]');
    button.click();
    setTimeout(() => {
      document.querySelector('form.hv-login-form').requestSubmit();
      resolve({ text: button.textContent.trim(), disabled: button.disabled,
        readOnly: document.querySelector('input[name=email]').readOnly });
    }, 50);
  }));
  assert.deepEqual(state, { text: 'Signing in…', disabled: true, readOnly: true });
  release();
  await page.waitForURL((url) => url.pathname === '/');
  await toasts(page, 'Signed in').first().waitFor();
  assert.equal(posts, 1);
  await page.context().close();
});

test('after signing in, Back does not show the sign-in form again', async () => {
  const page = await freshPage();
  await page.goto(`${server.baseUrl}/healthz`);
  await page.goto(`${server.baseUrl}/audit`); // signed out: led to the sign-in screen
  assert.equal(new URL(page.url()).pathname, '/login');
  await page.fill('input[name=email]', users.auditor.email);
  await page.fill('input[name=password]', users.auditor.password);
  await Promise.all([page.waitForURL((url) => url.pathname === '/audit'), page.click('button[type=submit]')]);
  await toasts(page, 'Signed in').first().waitFor();
  await page.goBack();
  assert.equal(new URL(page.url()).pathname, '/healthz');
  await page.context().close();
});

test('without JavaScript the sign-in form still signs in', async () => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await signIn(page, server.baseUrl, users.auditor, '/audit');
  assert.equal(new URL(page.url()).pathname, '/audit');
  await page.getByRole('heading', { name: 'Audit Log' }).waitFor();
  await context.close();
});

test('signing out in one tab sends the other tabs to the sign-in screen', async () => {
  const page = await freshPage();
  await signIn(page, server.baseUrl, users.auditor, '/audit');
  const other = await page.context().newPage();
  await other.goto(`${server.baseUrl}/notifications`);
  const signInScreen = await page.context().newPage();
  await signInScreen.goto(`${server.baseUrl}/login?email=x%40example.com`);
  await page.locator('.hv-sidebar-foot button[title="Sign out"]').click();
  await page.waitForURL((url) => url.pathname === '/login');
  await other.waitForURL((url) => url.pathname === '/login');
  // A tab already on the sign-in screen keeps what was typed there.
  assert.equal(await signInScreen.locator('input[name=email]').inputValue(), 'x@example.com');
  await page.context().close();
});

test('sign-in failures show their mapped toasts', async () => {
  const cases = [
    { email: users.admin.email, password: 'wrong-password', toast: 'Wrong email or password.' },
    { email: 'nobody@example.com', password: 'whatever1', toast: 'Wrong email or password.' },
    { email: '', password: '', toast: 'Please enter your email and password' },
    { email: users.admin.email, password: '', toast: 'Please enter your email and password' },
  ];
  for (const c of cases) {
    const page = await freshPage();
    await signIn(page, server.baseUrl, c);
    assert.equal(new URL(page.url()).pathname, '/login');
    await toasts(page, c.toast).first().waitFor();
    await page.context().close();
  }
});

test('a return address of another site leads to "/"', async () => {
  for (const next of ['//evil.example/x', '/\\evil.example', 'https://evil.example/']) {
    const page = await freshPage();
    await signIn(page, server.baseUrl, users.branch_staff, next);
    const url = new URL(page.url());
    assert.equal(url.origin, server.baseUrl, next);
    assert.equal(url.pathname, '/', next);
    await page.context().close();
  }
});

test('every role sees exactly its sidebar', async () => {
  for (const [role, keys] of Object.entries(ROLES)) {
    const page = await freshPage();
    await signIn(page, server.baseUrl, users[role], '/notifications');
    const labels = await page.locator('#hv-sidebar .hv-nav-link span').allTextContents();
    assert.deepEqual(labels, expectedSidebar(keys), role);
    const foot = await page.locator('.hv-sidebar-foot').innerText();
    assert.match(foot, new RegExp(`Test ${role}`), role);
    await page.context().close();
  }
});

test('a refused page shows one toast and lands on the dashboard', async () => {
  const page = await freshPage();
  await signIn(page, server.baseUrl, users.driver);
  await page.goto(`${server.baseUrl}/ck-orders/new`);
  assert.equal(new URL(page.url()).pathname, '/');
  const toast = toasts(page, "You don't have access to that page");
  await toast.first().waitFor();
  assert.equal(await toast.count(), 1);
  await page.getByText('This action is not available for driver.').first().waitFor();
  await page.reload();
  assert.equal(await toasts(page, "You don't have access to that page").count(), 0);
  await page.context().close();
});

test('an administrator is admitted to the driver queue', async () => {
  const page = await freshPage();
  await signIn(page, server.baseUrl, users.super_admin, '/driver');
  assert.equal(new URL(page.url()).pathname, '/driver');
  await page.getByRole('heading', { name: 'Driver Queue' }).waitFor();
  await page.getByRole('link', { name: /^All in flight \(\d+\)$/ }).waitFor();
  await page.context().close();
});

test('a targeted htmx request gets the content alone, a declared piece only its element', async () => {
  const page = await freshPage();
  await signIn(page, server.baseUrl, users.admin, '/audit');
  const fetchAudit = (headers) => page.evaluate(async (headers) => {
    const r = await fetch('/audit', { headers });
    return { status: r.status, body: await r.text(), vary: r.headers.get('Vary') };
  }, headers);
  const whole = await fetchAudit({});
  assert.match(whole.body, /^<!doctype html>/i);
  assert.match(whole.body, /hv-sidebar|<nav/);
  // Any other target: the page's content, without the layout around it.
  const content = await fetchAudit({ 'HX-Request': 'true', 'HX-Target': 'hv-main' });
  assert.equal(content.status, 200);
  assert.doesNotMatch(content.body, /<html|<body/i);
  assert.match(content.body, /Audit Log/);
  assert.match(content.body, /id="audit-list"/);
  assert.match(content.vary, /HX-Target/);
  // The list the search form targets: that element and nothing else.
  const piece = await fetchAudit({ 'HX-Request': 'true', 'HX-Target': 'audit-list' });
  assert.match(piece.body.trim(), /^<div id="audit-list">/);
  assert.doesNotMatch(piece.body, /Permanent record|<form/);
  // A history restore wants the whole page again.
  const restore = await fetchAudit({ 'HX-Request': 'true', 'HX-Target': 'audit-list',
    'HX-History-Restore-Request': 'true' });
  assert.match(restore.body, /^<!doctype html>/i);
  await page.context().close();
});

test('unknown pages and unregistered accounts get their screens', async () => {
  let page = await freshPage();
  await signIn(page, server.baseUrl, users.branch_manager);
  await page.goto(`${server.baseUrl}/no/such-page`);
  await page.getByRole('heading', { name: 'Page Not Found' }).waitFor();
  await page.getByText('The page "no/such-page" could not be found in this application.').waitFor();
  await page.getByRole('link', { name: 'Go Home' }).click();
  assert.equal(new URL(page.url()).pathname, '/');
  await page.context().close();

  page = await freshPage();
  await signIn(page, server.baseUrl, users.ghost);
  await page.getByRole('heading', { name: 'Access Restricted' }).waitFor();
  await page.context().close();
});

test('signing out revokes the session', async () => {
  const page = await freshPage();
  await signIn(page, server.baseUrl, users.quality);
  const cookies = await page.context().cookies();
  await page.locator('.hv-sidebar-foot button[title="Sign out"]').click();
  await page.waitForURL(/\/login$/);
  // The old cookie no longer opens anything.
  const other = await browser.newContext();
  await other.addCookies(cookies);
  const p2 = await other.newPage();
  await p2.goto(`${server.baseUrl}/waste`);
  assert.equal(new URL(p2.url()).pathname, '/login');
  await other.close();
  await page.context().close();
});

test('first-run setup seeds branches and items once, for administrators only', async () => {
  let page = await freshPage();
  await signIn(page, server.baseUrl, users.store_staff, '/setup');
  await page.getByText('Only an administrator can load the master data.').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Load Master Data' }).count(), 0);
  // The action itself is refused too, not only the button.
  const status = await page.evaluate(async () => {
    const token = document.querySelector('meta[name=csrf-token]').content;
    const r = await fetch('/setup/seed', { method: 'POST', headers: { 'X-CSRF-Token': token }, redirect: 'manual' });
    return r.status;
  });
  assert.notEqual(status, 200);
  await page.context().close();

  page = await freshPage();
  await signIn(page, server.baseUrl, users.admin);
  assert.equal(new URL(page.url()).pathname, '/setup'); // no branches yet
  assert.equal(await page.getByText('Not loaded').count(), 2);
  await page.getByRole('button', { name: 'Load Master Data' }).click();
  await page.getByText('Created 16 branches and 130 items.').waitFor();
  assert.equal(await page.getByText('Ready', { exact: true }).count(), 2);
  await page.getByRole('link', { name: 'Enter System' }).click();
  assert.equal(new URL(page.url()).pathname, '/');
  await page.context().close();
});

test('on a phone the sidebar is a drawer', async () => {
  const page = await freshPage({ width: 375, height: 812 });
  await signIn(page, server.baseUrl, users.area_manager);
  const sidebar = page.locator('#hv-sidebar');
  assert.equal(await sidebar.isVisible(), false);
  await page.getByRole('button', { name: 'Open menu' }).click();
  await page.getByRole('link', { name: 'Current Stock' }).waitFor({ state: 'visible' });
  await page.getByRole('link', { name: 'Current Stock' }).click();
  await page.waitForURL(/\/stock$/);
  assert.equal(await page.locator('#hv-sidebar').isVisible(), false);
  await page.context().close();
});
