// The installable app: the service worker installs, keeps only static files (never a page with
// someone's data in it), and answers an offline navigation with the offline page (or the bare
// 503 text when it has nothing); the manifest passes the browser's own checks and names real
// icons; the update and install banners follow their rules.
// With HV_SCREENSHOTS=<dir> the banners are also saved there at 1280×800 and 390×844.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

const SHELL = 'harvella-shell-v9-pwa';
const ASSETS = 'harvella-assets-v9-pwa';
const SHOTS = process.env.HV_SCREENSHOTS;

let server;
let browser;
let user;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  user = server.createUser({ email: 'nora@example.com', role: 'admin', name: 'Nora Haddad' });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Waits until the worker controls the page and its caches are filled; returns what they hold.
async function cachedPaths(page) {
  return page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    for (let i = 0; i < 100 && !navigator.serviceWorker.controller; i++) await new Promise((r) => setTimeout(r, 50));
    const out = {};
    for (let i = 0; i < 100; i++) {
      const names = await caches.keys();
      for (const name of names) {
        const keys = await (await caches.open(name)).keys();
        out[name] = keys.map((k) => new URL(k.url).pathname).sort();
      }
      if ((out['harvella-assets-v9-pwa'] || []).some((p) => p.startsWith('/brand/'))) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    return out;
  });
}

test('the worker keeps static files only and answers offline navigations with the offline page', async () => {
  const page = await newPage(browser, server.baseUrl);
  // A cache of an older version, as a previous release would have left it.
  await page.goto('/healthz');
  await page.evaluate(() => caches.open('harvella-shell-v8-pwa').then((c) => c.put('/old', new Response('old'))));

  await signIn(page, server.baseUrl, user);
  await page.goto('/stock');
  const cached = await cachedPaths(page);
  assert.deepEqual(Object.keys(cached).sort(), [ASSETS, SHELL], 'the old version\'s cache is gone');
  assert.deepEqual(cached[SHELL],
    ['/favicon-32.png', '/icon-180.png', '/icon-192.png', '/icon-512.png', '/manifest.json', '/offline.html']);
  for (const p of cached[ASSETS]) assert.match(p, /^\/(assets|brand|icon-|favicon-)/, `${p} is a static file`);
  assert.ok(cached[ASSETS].some((p) => p.endsWith('/pwa.css')), 'the offline page\'s own stylesheet');
  assert.ok(cached[ASSETS].includes('/brand/harvella-logo.png'));

  await page.context().setOffline(true);
  const offline = await page.goto('/stock');
  assert.equal(offline.status(), 200);
  await page.getByRole('heading', { name: "You're offline" }).waitFor();
  // Drawn with the application's stylesheets, from the cache.
  assert.equal(await page.locator('.hv-auth-card').evaluate((c) => getComputedStyle(c).maxWidth), '416px');
  assert.equal(await page.locator('.hv-offline-page-icon').evaluate((i) => getComputedStyle(i).fontSize), '40px');
  assert.equal(await page.locator('.hv-auth-brand img').evaluate((img) => img.naturalWidth > 0), true);
  // Anything else with no connection fails visibly; nothing serves old data.
  assert.equal(await page.evaluate(() => fetch('/_clock').then(() => 'answered', () => 'failed')), 'failed');

  // Nothing cached at all: the bare 503 page.
  await page.evaluate(() => caches.delete('harvella-shell-v9-pwa'));
  const bare = await page.goto('/orders/42');
  assert.equal(bare.status(), 503);
  assert.equal(await page.locator('body').innerHTML(), "<h1>Offline</h1><p>You are offline and this page wasn't cached yet.</p>");

  // Online again: the real page, and still no page in any cache.
  await page.context().setOffline(false);
  await page.goto('/stock');
  await page.locator('#hv-page').waitFor();
  const after = await page.evaluate(async () => {
    const all = [];
    for (const name of await caches.keys()) {
      for (const k of await (await caches.open(name)).keys()) all.push(new URL(k.url).pathname);
    }
    return all;
  });
  for (const p of ['/', '/stock', '/login', '/orders/42']) assert.ok(!after.includes(p), `${p} is not stored`);
  await page.context().close();
});

test('the manifest passes the browser\'s checks and its icons are real PNGs of their sizes', async () => {
  const page = await newPage(browser, server.baseUrl);
  await page.goto('/login');
  const cdp = await page.context().newCDPSession(page);
  const { url, errors, data } = await cdp.send('Page.getAppManifest');
  assert.equal(new URL(url).pathname, '/manifest.json');
  assert.deepEqual(errors, []);
  const manifest = JSON.parse(data);
  assert.equal(manifest.name, 'Harvella Inventory & Operations');
  assert.equal(manifest.short_name, 'Harvella');
  assert.equal(manifest.id, '/?source=pwa');
  assert.equal(manifest.start_url, '/?source=pwa');
  assert.equal(manifest.display, 'standalone');
  assert.deepEqual(manifest.display_override, ['window-controls-overlay', 'standalone', 'minimal-ui']);
  assert.equal(manifest.theme_color, '#88172A');
  assert.equal(manifest.background_color, '#F8F4EE');
  assert.deepEqual(manifest.shortcuts.map((s) => [s.name, s.short_name, s.url]), [
    ['New Store Order', 'New Order', '/store-orders/new?source=pwa'],
    ['New POS Sale', 'POS Sale', '/sales/new-pos?source=pwa'],
    ['Branch Stock', 'Stock', '/stock?source=pwa'],
  ]);

  const head = await page.evaluate(() => {
    const attr = (sel, name) => document.querySelector(sel)?.getAttribute(name);
    return {
      manifest: attr('link[rel=manifest]', 'href'),
      theme: attr('meta[name=theme-color]', 'content'),
      appleIcon: attr('link[rel=apple-touch-icon]', 'href'),
      appleTitle: attr('meta[name=apple-mobile-web-app-title]', 'content'),
      tile: attr('meta[name=msapplication-TileImage]', 'content'),
      icons: [...document.querySelectorAll('link[rel=icon]')].map((l) => `${l.getAttribute('href')} ${l.getAttribute('sizes')}`),
    };
  });
  assert.deepEqual(head, {
    manifest: '/manifest.json', theme: '#88172A', appleIcon: '/icon-180.png', appleTitle: 'Harvella',
    tile: '/icon-192.png', icons: ['/favicon-32.png 32x32', '/favicon-16.png 16x16'],
  });

  const icons = [...manifest.icons.map((i) => [i.src, i.sizes]), ['/icon-180.png', '180x180'],
    ['/favicon-32.png', '32x32'], ['/favicon-16.png', '16x16']];
  for (const [src, sizes] of icons) {
    const res = await fetch(new URL(src, server.baseUrl));
    assert.equal(res.status, 200, src);
    assert.equal(res.headers.get('content-type'), 'image/png', src);
    const png = Buffer.from(await res.arrayBuffer());
    assert.equal(png.subarray(1, 4).toString(), 'PNG', src);
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, sizes, src);
  }
  await page.context().close();
});

test('the update banner shows from the second activation on; the install banner follows the offer', async () => {
  // The worker's own start-up message may reach a page being left (sign-in redirects on), so
  // the rule is checked in a second tab opened once the worker runs, on an empty session.
  const first = await newPage(browser, server.baseUrl);
  await signIn(first, server.baseUrl, user);
  await first.goto('/stock');
  await cachedPaths(first);
  const page = await first.context().newPage();
  page.setDefaultTimeout(15000);
  page.pageErrors = [];
  page.on('pageerror', (e) => page.pageErrors.push(e));
  await page.goto('/stock');
  await cachedPaths(page);
  const worker = page.context().serviceWorkers()[0] || await page.context().waitForEvent('serviceworker');
  const update = page.locator('#hv-update-banner');
  const activated = (version) => worker.evaluate((v) => self.clients.matchAll({ type: 'window' })
    .then((ws) => ws.forEach((w) => w.postMessage({ type: 'sw-activated', version: v }))), version);
  await page.evaluate(() => sessionStorage.clear());

  await activated('v9-pwa');
  await page.waitForFunction(() => sessionStorage.getItem('harvella_sw_first_activation_seen') === '1');
  assert.equal(await update.isVisible(), false, 'the worker starting up is no update');

  await activated('v10-pwa');
  await update.getByText('A new version is available').waitFor();
  assert.match(await update.innerText(), /Refresh now to pick up the latest fixes and features — your work is already saved\./);
  await update.getByRole('button', { name: 'Dismiss' }).click();
  await update.waitFor({ state: 'hidden' });

  // The platform offers installation: its prompt waits for our button.
  const offer = () => page.evaluate((outcome) => {
    const e = new Event('beforeinstallprompt', { cancelable: true });
    window.promptShown = 0;
    e.prompt = async () => { window.promptShown += 1; };
    e.userChoice = Promise.resolve({ outcome });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  }, 'dismissed');
  const install = page.locator('#hv-install-banner');
  assert.equal(await offer(), true, 'the platform\'s own prompt is held back');
  await install.getByText('Install Harvella as an app').waitFor();

  if (SHOTS) {
    await page.evaluate(() => {
      document.getElementById('hv-update-banner').hidden = false;
      document.getElementById('hv-push-banner').hidden = false;
    });
    mkdirSync(SHOTS, { recursive: true });
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      await page.setViewportSize(viewport);
      await page.screenshot({ path: path.join(SHOTS, `banners-${viewport.width}.png`) });
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => {
      document.getElementById('hv-update-banner').hidden = true;
    });
  }

  await install.getByRole('button', { name: 'Install' }).click();
  await install.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => window.promptShown), 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('harvella_install_banner_dismissed_v1')), null,
    'refusing the dialog hides it for this page only');

  await offer();
  await install.getByRole('button', { name: 'Dismiss' }).click();
  await install.waitFor({ state: 'hidden' });
  await page.reload();
  await offer();
  await page.waitForTimeout(200);
  assert.equal(await install.isVisible(), false, 'dismissed for good on this device');

  await page.evaluate(() => window.dispatchEvent(new Event('appinstalled')));
  await page.getByText('App installed').waitFor();
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});
