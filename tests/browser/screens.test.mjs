// Every built screen at a desktop (1280×800) and a phone (390×844) size, as a new user would
// meet it: the document is not wider than the window (a table may scroll inside its own box),
// and the screen's main action is on screen and takes a click (nothing covers it). Some
// screens check a piece of their look that once broke.
// With HV_SCREENSHOTS=<dir> each screen is also saved there as a PNG, for looking at.
// Run: node --test tests/browser/screens.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
];
const SHOTS = process.env.HV_SCREENSHOTS;

let server;
let browser;
let signedIn; // cookies of a signed-in administrator

// Audit entries with a long name, branch and summary.
const AUDIT = [
  ['a-1', 'sara.al.harbi@harvella.sa', 'Sara al Harbi', 'area_manager', 'Orders', 'approve', 'SO-20260426-0007',
    'Olaya Boulevard', 'OLY', 'Approved by Area Manager with two lines reduced', '2026-04-26T12:48:00.000Z'],
  ['a-2', 'system', '', 'system', 'Transfers', 'dispatch', 'TR-20260425-0002', 'Malqa', '', 'Dispatched',
    '2026-04-25T21:05:00.000Z'],
];

// Notifications for the administrator: long texts, every look of an entry.
const NOTIFICATIONS = [
  ['n-1', { recipient_email: 'nora.haddad@example.com', title: 'Items unavailable on STO-REQ-20260426-003 and a title long enough to be cut',
    message: 'Store Manager marked 5 item(s) unavailable: Whole Milk 1L, Paper Cup 8oz, Lid 8oz +2 more — they will NOT be sent to Olaya Boulevard',
    category: 'order', priority: 'urgent', link: '/orders/o-1' }, '2026-04-26T12:48:00.000000Z'],
  ['n-2', { recipient_role: 'admin', title: 'Cross-area transfer exception', message: 'TRF-EXC-20260426-001: Olaya Boulevard → Malqa — needs your approval',
    category: 'exception', priority: 'high', link: '/transfer-exceptions', branch_id: 'b-1' }, '2026-04-26T11:00:00.000000Z'],
  ['n-3', { recipient_email: 'nora.haddad@example.com', title: 'Stock decrease', message: 'Olaya Boulevard: Whole Milk 1L −2.5 L (ADJ-20260426-004)',
    category: 'adjustment', priority: 'low', link: '/adjustments', read: true }, '2026-04-25T08:00:00.000000Z'],
];

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  const admin = server.createUser({ email: 'nora.haddad@example.com', role: 'admin', name: 'Nora Haddad' });
  server.createUser({ email: 'sara.al.harbi@harvella.sa', role: 'area_manager', name: 'Sara al Harbi' });
  server.createUser({ email: 'omar@example.com', role: 'driver', name: 'Omar Farouk' });
  for (const [id, email, name, role, module, action, ref, branch, code, summary, at] of AUDIT) {
    const doc = JSON.stringify({ user_email: email, user_full_name: name, user_role: role, module, action,
      entity_name: module, entity_id: id, reference_number: ref, branch_id: '', branch_name: branch,
      branch_code: code, old_value_summary: '', new_value_summary: summary, notes: '', action_at: at });
    server.sql(`INSERT INTO audit_log (id, created_at, updated_at, doc) VALUES ('${id}', '${at}', '${at}', '${doc}')`);
  }
  for (const [id, fields, at] of NOTIFICATIONS) {
    const doc = JSON.stringify({ message: '', category: 'system', event_type: 'e', priority: 'normal', link: '',
      read: false, recipient_email: '', ...fields });
    server.sql(`INSERT INTO notifications (id, created_at, updated_at, doc) VALUES ('${id}', '${at}', '${at}', '${doc}')`);
  }
  // An order waiting for the area manager's review, with long names and a packed line.
  const lines = [
    { item_id: 'i-x1', item_code: 'ST-0001', name_en: 'Croissant Butter Large Family Pack', name_ar: 'كرواسون', unit: 'Pcs',
      is_packed: true, pack_unit: 'Box', pieces_per_pack: 40, requested_qty: 120, line_origin_stage: 'branch' },
    { item_id: 'i-x2', item_code: 'ST-0002', name_en: 'Whole Milk 1L', unit: 'Ltr', requested_qty: 24, line_origin_stage: 'branch' },
  ];
  const order = JSON.stringify({ reference_number: 'STO-REQ-20260426-001', order_type: 'Store Order', flow_version: 'v2',
    status: 'Pending Area Manager Review', branch_id: 'b-x', branch_name: 'Olaya Boulevard', branch_code: 'OLY',
    requested_date: '2026-04-26', submitted_by_email: 'sara.al.harbi@harvella.sa', submitted_at: '2026-04-26T08:30:00.000Z',
    status_timeline: [{ status: 'Pending Area Manager Review', at: '2026-04-26T08:30:00.000Z', by_email: 'sara.al.harbi@harvella.sa' }],
    lines }).replaceAll("'", "''");
  server.sql(`INSERT INTO orders (id, created_at, updated_at, doc) VALUES ('o-screen', '2026-04-26T08:30:00Z', '2026-04-26T08:30:00Z', '${order}')`);
  // The same order on its way to the branch, with a receipt variance noted on it.
  const transit = JSON.stringify({ reference_number: 'STO-REQ-20260426-002', order_type: 'Store Order', flow_version: 'v2',
    status: 'Out for Delivery', branch_id: 'b-x', branch_name: 'Olaya Boulevard', branch_code: 'OLY',
    delivery_date: '2026-04-27', has_variance: true, variance_summary: { summary_text: '1 line short' }, lines }).replaceAll("'", "''");
  server.sql(`INSERT INTO orders (id, created_at, updated_at, doc) VALUES ('o-transit', '2026-04-26T09:30:00Z', '2026-04-26T09:30:00Z', '${transit}')`);
  // A branch with stock to report as waste, and a report with the quality team (long names).
  server.insert('branches', 'b-waste', { name: 'Olaya Boulevard', code: 'OLY', active: true });
  server.insert('branch_stock', 's-waste', { branch_id: 'b-waste', branch_name: 'Olaya Boulevard', item_id: 'i-x1', item_code: 'ST-0001',
    name_en: 'Croissant Butter Large Family Pack', name_ar: 'كرواسون', unit: 'Pcs', current_stock: 240 });
  server.insert('waste', 'w-screen', { reference_number: 'WST-20260426-001', branch_id: 'b-waste', branch_name: 'Olaya Boulevard',
    waste_date: '2026-04-26', status: 'Picked Up by Driver', submitted_by_email: 'sara.al.harbi@harvella.sa',
    submitted_at: '2026-04-26T08:30:00.000Z', assigned_driver_email: 'omar@example.com', driver_pickup_at: '2026-04-26T10:00:00.000Z',
    driver_pickup_photo_url: '/storage/none.png', driver_pickup_notes: 'Two sealed bags, left at the quality desk with the supervisor on duty',
    lines: [{ item_id: 'i-x1', item_code: 'ST-0001', name_en: 'Croissant Butter Large Family Pack', name_ar: 'كرواسون', unit: 'Pcs',
      quantity: 40, reason: 'Production defect', description: 'Burnt edges on the whole tray from the morning bake', photo_url: '/storage/none.png',
      on_hand_at_submission: 240 }],
    status_timeline: [{ status: 'Pending Area Manager Review', at: '2026-04-26T08:30:00.000Z', by_email: 'sara.al.harbi@harvella.sa' }] });
  // Sales SKUs for the POS cart: a long name, one without a price.
  server.insert('sales_sku', 'sku-screen-1', { sales_sku_code: 'POS-CMB-FAMILY-BREAKFAST', name_en: 'Family Breakfast Bundle with Two Large Drinks',
    sku_type: 'combo_bundle', sales_unit: 'Combo', active: true });
  server.insert('sales_sku', 'sku-screen-2', { sales_sku_code: 'POS-LATTE-HOT', name_en: 'Hot Latte', sku_type: 'simple_direct', active: true });
  server.insert('channel_prices', 'cp-screen-1', { sales_sku_id: 'sku-screen-1', channel_type: 'Branch', branch_id: null, price: 48.5, active: true });
  // A transfer waiting for review, with a removed line and a packed line.
  const transfer = JSON.stringify({ reference_number: 'TRF-20260426-001', flow_version: 'v2', status: 'Pending Area Manager Review',
    from_branch_id: 'b-x', from_branch_name: 'Olaya Boulevard', to_branch_id: 'b-y', to_branch_name: 'Malqa Gardens North',
    transfer_date: '2026-04-26', issued_by_email: 'sara.al.harbi@harvella.sa', issued_at: '2026-04-26T08:30:00.000Z',
    lines: lines.map((l) => ({ item_id: l.item_id, item_code: l.item_code, name_en: l.name_en, name_ar: l.name_ar || '', unit: l.unit, quantity: l.requested_qty })),
    removed_lines: [{ item_id: 'i-x3', item_code: 'ST-0003', name_en: 'Paper Cup 8oz', unit: 'Pcs', requested_qty: 50 }],
    status_timeline: [{ status: 'Pending Area Manager Review', at: '2026-04-26T08:30:00.000Z', by_email: 'sara.al.harbi@harvella.sa' }],
  }).replaceAll("'", "''");
  server.sql(`INSERT INTO transfers (id, created_at, updated_at, doc) VALUES ('t-screen', '2026-04-26T08:30:00Z', '2026-04-26T08:30:00Z', '${transfer}')`);
  // Sales SKUs for the ERP mapping page: one mapped, one not, with a long name.
  server.insert('sales_sku', 'sku-odoo-1', { sales_sku_code: 'LATTE-12OZ', name_en: 'Spanish Latte Iced Large with Oat Milk', name_ar: 'لاتيه',
    sku_type: 'recipe_based', odoo_product_id: 4821, odoo_default_code: 'LATTE-12OZ', active: true });
  server.insert('sales_sku', 'sku-odoo-2', { sales_sku_code: 'CROIS-01', name_en: 'Croissant', sku_type: 'simple_direct', active: true });
  const page = await newPage(browser, server.baseUrl);
  await signIn(page, server.baseUrl, admin, '/setup');
  signedIn = await page.context().storageState();
  await page.context().close();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Loads the master data once, through the setup screen's own action.
let seeded = null;
function seed() {
  seeded ??= (async () => {
    const page = await newPage(browser, server.baseUrl, { storageState: signedIn });
    await page.goto('/setup');
    await page.getByRole('button', { name: 'Load Master Data' }).click();
    await page.getByText(/^Created \d+ branches and \d+ items\.$/).waitFor();
    await page.context().close();
  })();
  return seeded;
}

const openDialog = (button) => async (page) => {
  await button(page).click();
  await page.waitForFunction(() => {
    const m = document.querySelector('#hv-modal-slot .modal.show');
    return m && !m.dataset.hvOpening;
  });
};
const inDialog = (page) => page.locator('#hv-modal-slot .modal.show');

// How far an element's centre is from the middle of the window, in px.
const offCentre = (locator) => locator.evaluate((el) => {
  const r = el.getBoundingClientRect();
  return Math.abs(r.left + r.width / 2 - document.documentElement.clientWidth / 2);
});

async function brandAndCard(page, { width }) {
  assert.match(await page.locator('.hv-auth-brand').innerText(), /^Harvella\s+Inventory$/);
  const card = await page.locator('.hv-auth-card').boundingBox();
  if (width >= 768) assert.ok(card.width <= 560, `the card is ${card.width}px wide`);
  assert.ok(await offCentre(page.locator('.hv-auth-card')) < 2, 'the card is centred');
}

const SCREENS = [
  { name: 'sign-in', signedOut: true, path: '/login', action: (p) => p.getByRole('button', { name: 'Sign in' }),
    look: brandAndCard },
  { name: 'invitation link', signedOut: true, path: '/auth/link?token=sample',
    action: (p) => p.getByRole('button', { name: 'Continue' }), look: brandAndCard },
  { name: 'first-run setup', path: '/setup', action: (p) => p.getByRole('button', { name: 'Load Master Data' }),
    look: brandAndCard },
  { name: 'page not found', path: '/no/such-page', action: (p) => p.getByRole('link', { name: 'Go Home' }),
    look: async (page) => {
      assert.ok(await offCentre(page.locator('.hv-code')) < 2, 'the 404 is centred');
      assert.ok(await offCentre(page.getByRole('link', { name: 'Go Home' })) < 2, 'the button is centred');
    } },
  { name: 'home', path: '/', data: true, action: (p) => p.locator('.hv-topbar [data-hv-palette-open]') },
  { name: 'stock items', path: '/master/items', data: true, action: (p) => p.getByRole('button', { name: 'Add stock item' }),
    flash: [{ kind: 'success', title: 'Created Paper Cup 8oz with a title long enough to wrap' }],
    look: async (page, { width }) => {
      if (width < 1280) return;
      // The filters share one row and the search shows its whole placeholder.
      const tops = await page.locator('.hv-filters > :is(input, select)').evaluateAll((els) =>
        els.map((el) => Math.round(el.getBoundingClientRect().top)));
      assert.equal(new Set(tops).size, 1, `filter rows at ${tops}`);
      const room = await page.locator('.hv-filters input[name=q]').evaluate((el) => {
        const style = getComputedStyle(el);
        const ctx = document.createElement('canvas').getContext('2d');
        ctx.font = `${style.fontSize} ${style.fontFamily}`;
        return el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) -
          ctx.measureText(el.placeholder).width;
      });
      assert.ok(room >= 0, `the placeholder is cut by ${-room}px`);
    } },
  { name: 'stock item dialog', path: '/master/items', data: true,
    open: openDialog((p) => p.getByRole('button', { name: 'Add stock item' })),
    action: (p) => inDialog(p).getByRole('switch', { name: 'Ships in packs / cartons' }),
    after: async (page) => {
      await inDialog(page).getByRole('switch', { name: 'Ships in packs / cartons' }).click();
      await inDialog(page).getByLabel('Pieces per pack *').waitFor();
    } },
  { name: 'stock item edit dialog', path: '/master/items', data: true,
    open: openDialog((p) => p.getByRole('button', { name: /^Edit item / }).first()),
    action: (p) => inDialog(p).locator('button[type=submit]') },
  { name: 'branches', path: '/master/branches', data: true,
    action: (p) => p.getByRole('button', { name: 'Add Branch' }).first() },
  { name: 'branch dialog', path: '/master/branches', data: true,
    open: openDialog((p) => p.getByRole('button', { name: /^Edit branch / }).first()),
    action: (p) => inDialog(p).getByRole('button', { name: 'Save Changes' }),
    look: async (page) => {
      const day = inDialog(page).locator('.btn-check:checked + label').first();
      assert.equal(await day.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(107, 63, 36)');
    } },
  { name: 'users', path: '/master/users', action: (p) => p.getByRole('button', { name: 'Invite User' }) },
  { name: 'user edit dialog', path: '/master/users',
    open: openDialog((p) => p.getByRole('button', { name: 'Edit user Sara al Harbi' })),
    action: (p) => inDialog(p).getByRole('button', { name: 'Save' }) },
  { name: 'invite dialog', path: '/master/users', open: openDialog((p) => p.getByRole('button', { name: 'Invite User' })),
    action: (p) => inDialog(p).getByRole('button', { name: 'Send Invitation' }) },
  { name: 'new POS sale', path: '/sales/new-pos?branch_id=b-waste',
    action: (p) => p.getByRole('searchbox', { name: 'Search Sales SKUs' }) },
  { name: 'sales sku directory', path: '/master/sales-skus',
    action: (p) => p.locator('#skus-header').getByRole('button', { name: 'Add Sales SKU' }) },
  { name: 'modifiers', path: '/master/modifiers',
    action: (p) => p.locator('.hv-page-header').getByRole('button', { name: 'New modifier group' }) },
  { name: 'combos', path: '/master/combos',
    action: (p) => p.locator('.hv-page-header').getByRole('button', { name: 'Build a combo' }) },
  { name: 'audit log', path: '/audit', action: (p) => p.getByRole('searchbox', { name: 'Search audit records' }),
    look: async (page, { width }) => {
      if (width < 1280) return;
      // Every column fits beside the sidebar: the table needs no sideways scrolling.
      const box = await page.locator('#audit-list .table-responsive').evaluate((el) => [el.scrollWidth, el.clientWidth]);
      assert.ok(box[0] <= box[1], `the table is ${box[0]}px wide in a ${box[1]}px box`);
    } },
  { name: 'reports', path: '/reports', data: true, action: (p) => p.locator('label[for=report-preset-today]') },
  { name: 'item ledger report', path: '/reports?report=item_ledger', data: true,
    action: (p) => p.locator('[data-testid=ledger-items] summary') },
  { name: 'notifications', path: '/notifications', action: (p) => p.getByRole('button', { name: 'Mark all read' }) },
  { name: 'notification bell', path: '/notifications',
    open: async (page) => {
      await page.locator('#hv-bell .hv-bell-btn').click();
      await page.locator('#hv-bell .hv-bell-head').waitFor();
    },
    action: (p) => p.getByRole('link', { name: 'View all notifications' }) },
  { name: 'exception requests', path: '/exceptions',
    action: (p) => p.getByRole('heading', { name: 'Exception Requests', exact: true }) },
  { name: 'new exception request', path: '/exceptions/new', data: true,
    action: (p) => p.getByRole('button', { name: 'Submit Request' }) },
  { name: 'new store order', path: '/store-orders/new', data: true,
    action: (p) => p.getByLabel('Ordering for branch') },
  { name: 'new kitchen order', path: '/ck-orders/new', data: true,
    open: async (page) => {
      // The gate opens only for a branch with an area manager.
      server.sql(`UPDATE branches SET doc = json_set(doc, '$.area_manager_emails', json('["sara.al.harbi@harvella.sa"]'))`);
      await page.getByLabel('Ordering for branch').selectOption({ index: 1 });
      await page.locator('[data-hv-picker]').waitFor();
      await page.locator('[data-hv-picker-add]').first().click();
      await page.locator('[data-hv-picker-lines] > li').waitFor();
    },
    action: (p) => p.getByRole('button', { name: 'Submit Order' }) },
  { name: 'order review', path: '/orders/o-screen',
    action: (p) => p.getByRole('button', { name: 'Approve & Send to Store Manager' }) },
  { name: 'order add-item dialog', path: '/orders/o-screen', data: true,
    open: openDialog((p) => p.getByRole('button', { name: 'Add Item' })),
    action: (p) => inDialog(p).getByRole('button', { name: 'Cancel' }) },
  { name: 'store orders', path: '/store-orders', action: (p) => p.getByRole('searchbox', { name: 'Search orders' }) },
  { name: 'kitchen orders', path: '/ck-orders', action: (p) => p.getByRole('combobox', { name: 'Status' }) },
  { name: 'fulfillment queue', path: '/fulfillment',
    open: async (page) => {
      await page.getByRole('checkbox', { name: 'Select STO-REQ-20260426-001' }).check();
      await page.getByRole('button', { name: 'Approve all' }).waitFor();
    },
    action: (p) => p.getByRole('button', { name: 'Approve all' }) },
  { name: 'receipts', path: '/receipts', action: (p) => p.getByRole('link', { name: 'STO-REQ-20260426-002' }) },
  { name: 'driver queue', path: '/driver?tab=all', action: (p) => p.locator('[data-mission-id=o-transit]') },
  { name: 'waste list', path: '/waste', action: (p) => p.getByRole('link', { name: 'WST-20260426-001' }) },
  { name: 'new waste report', path: '/waste/new?branch_id=b-waste',
    action: (p) => p.getByRole('button', { name: 'Submit for review' }) },
  { name: 'waste report', path: '/waste/w-screen', action: (p) => p.getByRole('button', { name: 'Approve', exact: true }) },
  { name: 'transfers', path: '/transfers', action: (p) => p.getByRole('link', { name: 'New Transfer' }) },
  { name: 'new transfer', path: '/transfers/new', data: true,
    action: (p) => p.getByRole('button', { name: 'Submit for Review' }) },
  { name: 'transfer review', path: '/transfers/t-screen',
    action: (p) => p.getByRole('button', { name: 'Reject', exact: true }) },
  { name: 'transfer exceptions', path: '/transfer-exceptions',
    action: (p) => p.getByRole('heading', { name: 'Transfer Exceptions', exact: true }) },
  { name: 'new transfer exception', path: '/transfer-exceptions/new', data: true,
    action: (p) => p.getByRole('button', { name: 'Submit Request' }) },
  { name: 'password', path: '/account/password', action: (p) => p.getByRole('button', { name: 'Save password' }) },
  { name: 'system reset', path: '/admin/system-reset', action: (p) => p.getByRole('textbox', { name: /^Type YNRHG NLCFOAJJ/ }) },
  { name: 'odoo console', path: '/admin/odoo-sync', action: (p) => p.getByRole('button', { name: 'Test Connection' }) },
  { name: 'odoo mapping', path: '/master/odoo', action: (p) => p.getByRole('button', { name: 'Auto-Match by Reference' }) },
  { name: 'odoo auto-match dialog', path: '/master/odoo',
    open: openDialog((p) => p.getByRole('button', { name: 'Auto-Match by Reference' })),
    action: (p) => inDialog(p).getByRole('button', { name: 'Run preview' }) },
  { name: 'item odoo link dialog', path: '/master/items', data: true,
    open: openDialog((p) => p.getByRole('button', { name: /^Link item .* to Odoo$/ }).first()),
    action: (p) => inDialog(p).getByRole('button', { name: 'Save link' }) },
  { name: 'components', path: '/__demo/components', action: (p) => p.locator('#ping') },
];

// The element's centre is inside the window and a click there lands on it (or its label).
async function assertClickable(locator, what) {
  await locator.scrollIntoViewIfNeeded();
  const seen = await locator.evaluate((el) => {
    // A disabled button lets clicks through (pointer-events: none); where it is, is the question.
    el.style.pointerEvents = 'auto';
    const r = el.getBoundingClientRect();
    const w = document.documentElement.clientWidth;
    const h = window.innerHeight;
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    const labels = el.labels ? Array.from(el.labels) : [];
    return {
      inside: r.width > 0 && r.height > 0 && r.left >= 0 && r.right <= w && r.top >= 0 && r.bottom <= h,
      hit: !!hit && (el === hit || el.contains(hit) || labels.some((l) => l.contains(hit))),
      box: `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}×${Math.round(r.height)}`,
      covered: hit ? hit.outerHTML.slice(0, 80) : null,
    };
  });
  assert.ok(seen.inside, `${what} lies outside the window (${seen.box})`);
  assert.ok(seen.hit, `${what} is covered by ${seen.covered}`);
}

for (const screen of SCREENS) {
  for (const viewport of VIEWPORTS) {
    test(`${screen.name} at ${viewport.width}×${viewport.height}`, async () => {
      if (screen.data) await seed();
      const page = await newPage(browser, server.baseUrl, { ...viewport, storageState: screen.signedOut ? undefined : signedIn });
      try {
        if (screen.flash) {
          await page.context().addCookies([{ name: 'harvella_flash', url: server.baseUrl,
            value: encodeURIComponent(JSON.stringify(screen.flash)) }]);
        }
        await page.goto(screen.path);
        await page.waitForFunction(() => window.hv && document.fonts.status === 'loaded');
        if (screen.open) await screen.open(page);

        const width = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
        assert.ok(width[0] <= width[1], `the page is ${width[0]}px wide in a ${width[1]}px window`);
        for (const toast of await page.locator('#hv-toasts .hv-toast').all()) {
          const box = await toast.boundingBox();
          assert.ok(box.x >= 0 && box.x + box.width <= viewport.width, `a toast runs off the screen (${box.x}, ${box.width})`);
        }
        if (SHOTS) {
          mkdirSync(SHOTS, { recursive: true });
          const file = `${screen.name.replaceAll(' ', '-')}-${viewport.width}x${viewport.height}.png`;
          await page.screenshot({ path: path.join(SHOTS, file) });
        }
        if (screen.look) await screen.look(page, viewport);
        await page.locator('#hv-toasts .hv-toast-close').evaluateAll((buttons) => buttons.forEach((b) => b.click()));
        await page.locator('#hv-toasts .hv-toast').first().waitFor({ state: 'detached' }).catch(() => {});
        await assertClickable(screen.action(page), 'the main action');
        if (screen.after) await screen.after(page);
        assert.deepEqual(page.pageErrors.map(String), []);
      } finally {
        await page.context().close();
      }
    });
  }
}
