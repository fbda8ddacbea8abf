// The administration screens end to end: the first administrator on a fresh installation,
// the system reset's typed phrase and result, and the auto-match dialog's states when the
// ERP is not reachable (its states against a real ERP are the integration tests').
// Run: HARVELLA_BIN=build/harvella node --test tests/browser/admin.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startServer, signedInPage } from './lib/app_server.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('a fresh installation offers the first administrator, then never again', async () => {
  const server = await startServer();
  try {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      const page = await newPage(browser, server.baseUrl, viewport);
      await page.goto('/login');
      await page.getByRole('link', { name: 'Create the first administrator' }).click();
      await page.getByRole('heading', { name: 'Create the first administrator' }).waitFor();
      assert.equal(await page.locator('input[name=code]').count(), 0, 'no code on this machine');
      const width = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= viewport.width, `the page is ${width}px wide`);
      await page.context().close();
    }
    const page = await newPage(browser, server.baseUrl);
    await page.goto('/first-run');
    await page.getByLabel('Name').fill('Rana Admin');
    await page.getByLabel('Email').fill('rana@shop.test');
    await page.getByLabel('Password', { exact: true }).fill('tq7-Vermilion-Okapi-42');
    await page.getByLabel('Repeat the password').fill('tq7-Vermilion-Okapi-42');
    await Promise.all([page.waitForURL('**/setup'), page.getByRole('button', { name: 'Create administrator' }).click()]);
    await page.getByRole('button', { name: 'Load Master Data' }).waitFor();
    const gone = await page.goto('/first-run');
    assert.equal(gone.status(), 404);
    await page.context().close();
  } finally {
    await server.stop();
  }
});

test('the reset asks for the exact phrase and shows what it cleared', async () => {
  const server = await startServer();
  try {
    const admin = server.createUser({ email: 'nora@example.com', role: 'admin', name: 'Nora' });
    server.insert('orders', 'o-1', { reference_number: 'STO-REQ-20260426-001', status: 'Closed', lines: [] });
    const page = await signedInPage(browser, server, admin, '/admin/system-reset');
    const field = page.getByRole('textbox', { name: /^Type YNRHG NLCFOAJJ/ });
    const button = page.getByRole('button', { name: 'Reset System Now' });
    for (const typed of ['ynrhg nlcfoajj', 'YNRHG NLCFOAJJ ', 'YNRHG NLCFOAJ']) {
      await field.fill(typed);
      assert.equal(await button.isDisabled(), true, `"${typed}" enables the button`);
    }
    await field.fill('YNRHG NLCFOAJJ');
    await button.click();
    await page.getByRole('heading', { name: 'Reset complete' }).waitFor();
    await page.getByText(/^System reset complete · 1 records cleared$/).waitFor();
    assert.equal(await field.inputValue(), '');
    assert.equal(await button.isDisabled(), true);
    assert.equal(server.sql('SELECT COUNT(*) FROM orders').trim(), '0');
    // The administrators' dashboard offers the reset and says when it last ran.
    server.insert('branches', 'b-1', { name: 'Olaya', code: 'OLY', active: true });
    await page.goto('/');
    const banner = page.getByRole('region', { name: 'System reset' });
    await banner.getByText('Done testing?').waitFor();
    assert.match(await banner.innerText(), /Last reset .+ by /);
    await banner.getByRole('link', { name: 'Open' }).click();
    await page.waitForURL(/\/admin\/system-reset$/);
    await page.context().close();
  } finally {
    await server.stop();
  }
});

test('the auto-match dialog reports an unreachable ERP and starts afresh when reopened', async () => {
  const server = await startServer();
  try {
    const admin = server.createUser({ email: 'nora@example.com', role: 'admin', name: 'Nora' });
    const page = await signedInPage(browser, server, admin, '/master/odoo');
    const dialog = page.locator('#hv-modal-slot .modal.show');
    await page.getByRole('button', { name: 'Auto-Match by Reference' }).click();
    await dialog.getByRole('button', { name: 'Run preview' }).click();
    await dialog.getByText(/The ERP connection is not set up/).waitFor();
    await dialog.getByRole('button', { name: 'Retry' }).waitFor();
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    await page.waitForFunction(() => !document.querySelector('#hv-modal-slot .modal.show'));
    await page.getByRole('button', { name: 'Auto-Match by Reference' }).click();
    await dialog.getByRole('button', { name: 'Run preview' }).waitFor();
    await page.context().close();
  } finally {
    await server.stop();
  }
});
