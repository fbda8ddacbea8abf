// Web push in the browser against the real server and a fake push service on this machine:
// "Enable alerts" saves this device's subscription; a push the server sends arrives signed and
// encrypted so that it opens (with an implementation of the encryption that is not ours) to the
// right message; the service worker shows a push as a notification and a tap opens the screen in
// the open window. Also the banner's other states and the silent re-enrolment.
// Chromium here has no push service of its own, so the page's PushManager hands out the fake
// service's subscription instead; everything after that is the real thing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newPage, screenshot } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';
import { startFakePushService } from './lib/fake_push_service.mjs';

let server;
let browser;
let pushService;

before(async () => {
  pushService = await startFakePushService();
  server = await startServer({ env: { HARVELLA_TEST_PUSH_LOOPBACK: '1' } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await pushService?.stop();
});

const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 ' +
  '(KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1';

// The page's PushManager gives out `subscription` (kept across reloads of this context) and
// records the application server key each subscribe() was called with.
async function fakePushManager(context, subscription) {
  await context.addInitScript((sub) => {
    const make = () => ({ endpoint: sub.endpoint, toJSON: () => sub, unsubscribe: async () => true });
    PushManager.prototype.subscribe = async function (options) {
      const bytes = new Uint8Array(options.applicationServerKey);
      const key = btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
      localStorage.setItem('fake-push-keys', JSON.stringify([...JSON.parse(localStorage.getItem('fake-push-keys') || '[]'), key]));
      localStorage.setItem('fake-push-subscribed', '1');
      return make();
    };
    PushManager.prototype.getSubscription = async function () {
      return localStorage.getItem('fake-push-subscribed') === '1' ? make() : null;
    };
  }, subscription);
}

async function pageFor(user, { permissions = ['notifications'], userAgent, viewport } = {}) {
  const context = await browser.newContext({ baseURL: server.baseUrl, userAgent, viewport: viewport || { width: 1280, height: 800 } });
  if (permissions.length) await context.grantPermissions(permissions, { origin: server.baseUrl });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  page.pageErrors = [];
  page.on('pageerror', (err) => page.pageErrors.push(err));
  return page;
}

const subscriptionRows = () => server.sql(
  "SELECT json_extract(doc,'$.user_email') || ' ' || json_extract(doc,'$.platform') || ' ' || json_extract(doc,'$.endpoint') FROM push_subscriptions ORDER BY 1",
).trim();

async function registrationId(cdp, origin) {
  const found = new Promise((resolve) => {
    cdp.on('ServiceWorker.workerRegistrationUpdated', ({ registrations }) => {
      const reg = registrations.find((r) => r.scopeURL === `${origin}/` && !r.isDeleted);
      if (reg) resolve(reg.registrationId);
    });
  });
  await cdp.send('ServiceWorker.enable');
  return found;
}

test('enabling alerts saves the device, and a push sent to it arrives and is shown', async () => {
  const ana = server.createUser({ email: 'ana@example.com', role: 'branch_manager', name: 'Ana Haddad' });
  const page = await pageFor(ana, { permissions: [] });
  const subscription = pushService.subscription('ana-laptop');
  await fakePushManager(page.context(), subscription);
  await signIn(page, server.baseUrl, ana);

  const banner = page.locator('#hv-push-banner');
  await banner.getByText('Turn on notifications').waitFor();
  // Ana says yes when the browser asks.
  await page.context().grantPermissions(['notifications'], { origin: server.baseUrl });
  await banner.getByRole('button', { name: 'Enable alerts' }).click();
  await page.getByText('Alerts enabled').waitFor();
  await banner.waitFor({ state: 'hidden' });
  assert.equal(subscriptionRows(), `ana@example.com desktop ${subscription.endpoint}`);

  const { publicKey } = await page.evaluate(() =>
    fetch('/functions/v1/getVapidPublicKey', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
    }).then((r) => r.json()));
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('fake-push-keys'))), [publicKey],
    'the device subscribed with the server key');

  // A push from the server to Ana's devices.
  const sent = await page.evaluate(() => fetch('/__demo/push-test', {
    method: 'POST', headers: { 'X-CSRF-Token': document.querySelector('meta[name=csrf-token]').content },
  }).then((r) => r.status));
  assert.equal(sent, 202);
  const [msg] = await pushService.waitForMessages(1);
  assert.equal(msg.error, null);
  assert.equal(msg.vapid.key, publicKey);
  assert.equal(msg.headers.urgency, 'high');
  assert.deepEqual(msg.message, {
    title: 'Test notification', body: 'Alerts are working on this device.', url: '/notifications',
    tag: 'push-test', priority: 'high', category: 'order',
  });

  // The service worker shows it as the platform would deliver it.
  const cdp = await page.context().newCDPSession(page);
  const regId = await registrationId(cdp, server.baseUrl);
  await cdp.send('ServiceWorker.deliverPushMessage', {
    origin: server.baseUrl, registrationId: regId, data: JSON.stringify(msg.message),
  });
  const shown = await page.evaluate(async () => {
    const reg = await navigator.serviceWorker.ready;
    for (let i = 0; i < 50; i++) {
      const list = await reg.getNotifications();
      if (list.length) {
        return list.map((n) => ({
          title: n.title, body: n.body, tag: n.tag, url: n.data.url, category: n.data.category,
          requireInteraction: n.requireInteraction, vibrate: [...n.vibrate], dir: n.dir, lang: n.lang,
          actions: n.actions.map((a) => `${a.action} ${a.title}`), icon: new URL(n.icon).pathname,
        }));
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    return [];
  });
  assert.deepEqual(shown, [{
    title: 'Test notification', body: 'Alerts are working on this device.', tag: 'push-test',
    url: '/notifications', category: 'order', requireInteraction: true,
    vibrate: [300, 100, 300, 100, 300, 100, 500], dir: 'rtl', lang: 'ar',
    actions: ['open 📋 فتح', 'dismiss ✕ إغلاق'], icon: '/icon-192.png',
  }]);
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

test('the worker reads any push, and a tap opens only screens of this site, in the open window', async () => {
  const ana = { email: 'ana@example.com', password: 'password123' };
  const page = await pageFor(ana);
  await signIn(page, server.baseUrl, ana);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const worker = page.context().serviceWorkers()[0] || await page.context().waitForEvent('serviceworker');

  const read = await worker.evaluate(() => {
    const data = (text) => ({ json: () => JSON.parse(text), text: () => text });
    const now = 1000;
    const pick = ({ title, url, tag, priority, category }) => ({ title, url, tag, priority, category });
    const opts = (msg) => {
      const o = self.hvSw.notificationOptions(self.hvSw.readPush(data(JSON.stringify(msg)), now), now);
      return { requireInteraction: o.requireInteraction, vibrate: o.vibrate, actions: o.actions.length };
    };
    return {
      defaults: pick(self.hvSw.readPush(data('{}'), now)),
      notJson: self.hvSw.readPush(data('Order ready'), now).title,
      empty: self.hvSw.readPush(null, now).title,
      elsewhere: self.hvSw.readPush(data('{"url":"https://evil.example/orders/1"}'), now).url,
      high: opts({ priority: 'high', category: 'transfer' }),
      normal: opts({ priority: 'normal', category: 'exception' }),
    };
  });
  assert.deepEqual(read, {
    defaults: { title: 'Harvella', url: '/', tag: 'harvella-1000', priority: 'normal', category: 'system' },
    notJson: 'Order ready',
    empty: 'Harvella',
    elsewhere: '/',
    high: { requireInteraction: true, vibrate: [300, 100, 300, 100, 300, 100, 500], actions: 2 },
    normal: { requireInteraction: false, vibrate: [200, 80, 200], actions: 0 },
  });

  // A tap with the app open: that window goes to the screen (no second window).
  const pagesBefore = page.context().pages().length;
  await worker.evaluate(() => self.hvSw.openScreen('/notifications').catch(() => {}));
  await page.waitForURL(/\/notifications$/);
  assert.equal(page.context().pages().length, pagesBefore);
  // A "navigate" message naming another site is ignored by the page.
  await worker.evaluate(() => self.clients.matchAll({ type: 'window' })
    .then((ws) => ws.forEach((w) => w.postMessage({ type: 'navigate', url: 'https://evil.example/' }))));
  await page.waitForTimeout(300);
  assert.match(page.url(), /\/notifications$/);
  await page.context().close();
});

test('the banner: refused permission, dismissal for good, and an iPhone outside the installed app', async () => {
  const omar = server.createUser({ email: 'omar@example.com', role: 'store_manager', name: 'Omar Farouk' });
  const page = await pageFor(omar, { permissions: [] });
  await page.context().addInitScript(() => {
    Notification.requestPermission = async () => 'denied';
  });
  await signIn(page, server.baseUrl, omar);
  const banner = page.locator('#hv-push-banner');
  await banner.getByRole('button', { name: 'Enable alerts' }).click();
  await page.getByText('Notifications blocked. Enable from your browser settings.').waitFor();
  assert.equal(await banner.isVisible(), true);

  await banner.getByRole('button', { name: 'Dismiss' }).click();
  await banner.waitFor({ state: 'hidden' });
  await page.reload();
  await page.waitForTimeout(300);
  assert.equal(await banner.isVisible(), false, 'dismissed on this device for good');
  await page.context().close();

  const phone = await pageFor(omar, { permissions: [], userAgent: IPHONE, viewport: { width: 390, height: 844 } });
  await signIn(phone, server.baseUrl, omar);
  const hint = phone.locator('#hv-push-banner');
  await hint.getByText('Install the app to get alerts').waitFor();
  assert.match(await hint.innerText(), /tap Share → Add to Home Screen, then open the app from the home screen and tap “Enable alerts”\./);
  assert.equal(await hint.getByRole('button', { name: 'Enable alerts' }).isVisible(), false);
  await phone.locator('#hv-install-banner').getByText('Install on iPhone / iPad').waitFor();
  assert.equal(await phone.locator('#hv-install-banner').getByRole('button', { name: 'Install' }).isVisible(), false);
  await phone.context().close();
});

test('a device that already allowed alerts is enrolled again on every start, without asking', async () => {
  const sara = server.createUser({ email: 'sara@example.com', role: 'driver', name: 'Sara Ali' });
  const page = await pageFor(sara);
  const subscription = pushService.subscription('sara-phone');
  await fakePushManager(page.context(), subscription);
  await page.context().addInitScript(() => {
    Notification.requestPermission = async () => { throw new Error('asked for permission'); };
  });
  await signIn(page, server.baseUrl, sara);
  const mine = () => subscriptionRows().split('\n').filter((r) => r.startsWith('sara@example.com'));
  for (let i = 0; i < 50 && mine().length === 0; i++) await page.waitForTimeout(100);
  assert.deepEqual(mine(), [`sara@example.com desktop ${subscription.endpoint}`]);
  assert.equal(await page.locator('#hv-push-banner').isVisible(), false, 'subscribed and allowed: no banner');

  // The server lost it (or the platform rotated it): the next start saves it again.
  server.sql("DELETE FROM push_subscriptions WHERE json_extract(doc,'$.user_email') = 'sara@example.com'");
  await page.reload();
  for (let i = 0; i < 50 && mine().length === 0; i++) await page.waitForTimeout(100);
  assert.equal(mine().length, 1);
  assert.deepEqual(page.pageErrors, []);
  await page.context().close();
});

// --- the drivers' alert button ------------------------------------------------------------

// Records the driver alert's test sound (AudioContext) and vibrations instead of making them.
async function recordAlerts(context) {
  await context.addInitScript(() => {
    window.__alerts = { vibrations: 0, sounds: 0 };
    navigator.vibrate = () => { window.__alerts.vibrations++; return true; };
    const Real = window.AudioContext;
    window.AudioContext = function () { window.__alerts.sounds++; return new Real(); };
  });
}

const alertsButton = (page) => page.locator('[data-hv-driver-alerts]');
const alerted = (page) => page.evaluate(() => window.__alerts);
const toastWith = (page, text) => page.locator('.hv-toast', { hasText: text }).first();

// A screenshot once the toasts are closed but the one with `keep`, which is shown in full.
async function shotOf(page, name, keep) {
  for (const t of await page.locator('.hv-toast').all()) {
    if (!keep || !(await t.innerText()).includes(keep)) await t.locator('.hv-toast-close').click().catch(() => {});
  }
  await page.waitForFunction((text) => [...document.querySelectorAll('.hv-toast')]
    .every((t) => text && t.textContent.includes(text) && getComputedStyle(t).opacity === '1'), keep);
  await screenshot(page, name);
}

async function driverQueue(user, options) {
  const page = await pageFor(user, options);
  await recordAlerts(page.context());
  if (options.prepare) await options.prepare(page);
  await signIn(page, server.baseUrl, user, '/driver');
  return page;
}

test("the drivers' alert button: enable, then on with a test of the sound", async () => {
  const dina = server.createUser({ email: 'dina@example.com', role: 'driver', name: 'Dina Driver' });
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    server.sql("DELETE FROM push_subscriptions WHERE json_extract(doc,'$.user_email') = 'dina@example.com'");
    const page = await driverQueue(dina, { viewport, prepare: (p) => fakePushManager(p.context(), pushService.subscription(`dina-${viewport.width}`)) });
    const button = alertsButton(page);
    await button.filter({ hasText: 'Enable alerts' }).waitFor();
    assert.equal(await button.isEnabled(), true);
    await button.click();
    await toastWith(page, "You'll be notified for new deliveries — even when the app is closed.").waitFor();
    await toastWith(page, 'Alerts enabled').waitFor();
    await button.filter({ hasText: 'Alerts on · Test' }).waitFor();
    assert.deepEqual(await alerted(page), { vibrations: 1, sounds: 1 });
    assert.match(subscriptionRows(), new RegExp(`dina@example.com desktop .*dina-${viewport.width}`));

    await toastWith(page, 'Alerts enabled').locator('.hv-toast-close').click();
    await button.click();
    await page.waitForFunction(() => window.__alerts.vibrations === 2 && window.__alerts.sounds === 2);
    await button.filter({ hasText: 'Alerts on · Test' }).waitFor();
    await shotOf(page, `driver-alerts-on-${viewport.width}x${viewport.height}`);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  }
});

test("the drivers' alert button: blocked, an iPhone browser and a device without the Push API", async () => {
  const dirk = server.createUser({ email: 'dirk@example.com', role: 'driver', name: 'Dirk Driver' });

  // The browser's permission is "denied" (for this context only): nothing to tap.
  const blocked = await driverQueue(dirk, {
    permissions: [],
    prepare: async (p) => {
      const cdp = await p.context().newCDPSession(p);
      const { targetInfo } = await cdp.send('Target.getTargetInfo');
      await cdp.send('Browser.setPermission', {
        origin: server.baseUrl, permission: { name: 'notifications' }, setting: 'denied',
        browserContextId: targetInfo.browserContextId,
      });
    },
  });
  await alertsButton(blocked).filter({ hasText: 'Alerts blocked' }).waitFor();
  assert.equal(await blocked.evaluate(() => Notification.permission), 'denied');
  assert.equal(await alertsButton(blocked).isDisabled(), true);
  await shotOf(blocked, 'driver-alerts-blocked-1280x800');
  await blocked.context().close();

  // An iPhone browser, not the installed app: the install hint, read again every 3 s.
  const phone = await driverQueue(dirk, { userAgent: IPHONE, viewport: { width: 390, height: 844 } });
  const hint = alertsButton(phone);
  await hint.filter({ hasText: 'Add to Home Screen first' }).waitFor();
  await hint.click();
  await toastWith(phone, 'On iPhone: tap Share → Add to Home Screen, then open the installed app and tap Enable alerts.').waitFor();
  await toastWith(phone, 'Install the app first').waitFor();
  await shotOf(phone, 'driver-alerts-iphone-390x844', 'Install the app first');
  assert.deepEqual(await alerted(phone), { vibrations: 0, sounds: 0 });
  // Installed (and opened from the home screen): the button offers alerts within 3 s.
  await phone.evaluate(() => Object.defineProperty(navigator, 'standalone', { value: true }));
  await hint.filter({ hasText: 'Enable alerts' }).waitFor({ timeout: 4500 });
  await phone.context().close();

  // No Push API: the sound and vibration still work, and the button says so.
  const old = await driverQueue(dirk, { prepare: (p) => p.context().addInitScript(() => { delete window.PushManager; }) });
  await alertsButton(old).filter({ hasText: 'Enable alerts' }).waitFor();
  await alertsButton(old).click();
  await toastWith(old, 'Sound + vibration enabled (background notifications not supported on this device)').waitFor();
  assert.deepEqual(await alerted(old), { vibrations: 1, sounds: 1 });
  assert.deepEqual(old.pageErrors, []);
  await old.context().close();
});

