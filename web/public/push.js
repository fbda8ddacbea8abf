/*
 * Harvella Operations: web push on the device — support detection, subscribing this device after
 * the person's consent, saving the subscription on the server, renewing it silently on every
 * start, and the "Turn on notifications" banner. Plain ES2019, no build step; loads after app.js.
 *
 * window.hvPush (also for the drivers' alert button):
 *   isPushSupported()      service workers, the Push API and notifications are all there
 *   isIosNeedsInstall()    an iPhone, iPad or iPod browser that is not the installed app
 *   enableWebPush()        -> Promise<{ok: true} | {ok: false, reason}>; reason "unsupported",
 *                          "ios_needs_install", "denied", "default" or "no_vapid_key". Call it from
 *                          a tap: the permission prompt needs one. A failed save rejects.
 *   getPushStatus()        -> Promise<{supported, subscribed}>; any failure reads as not subscribed
 *   platformOf(userAgent)  "android", "ios", "other" (another mobile) or "desktop"
 *
 * Markup (components/layout/app_banners.mustache), for a signed-in person with an e-mail:
 *   <div data-hv-app-banners data-hv-push-user> … <div id="hv-push-banner" hidden>
 *     [data-hv-push-offer] [data-hv-push-ios] [data-hv-push-enable] [data-hv-push-dismiss]
 * Storage: localStorage harvella_push_banner_dismissed_v1 = "1" once the banner is dismissed.
 *
 * The drivers' alert button (pages/drivers/driver_queue.mustache), re-read every 3 s:
 *   <button data-hv-driver-alerts data-hv-busy-label="Enabling..."><i data-hv-driver-alerts-icon>
 *     <span data-hv-driver-alerts-label>
 *   data-state "ios" ("Add to Home Screen first"), "blocked" ("Alerts blocked", disabled),
 *   "on" ("Alerts on · Test") or "off" ("Enable alerts"). The test sound and vibration are
 *   live_alerts.js's (window.hvDriverAlert).
 */
(function () {
  'use strict';

  var doc = document;
  var DISMISSED_KEY = 'harvella_push_banner_dismissed_v1';
  var vapidKey = null; // kept for the page's life once fetched

  function toast(opts) {
    if (window.hvToast) window.hvToast(opts);
  }

  function csrfToken() {
    var meta = doc.querySelector('meta[name="csrf-token"]');
    return meta ? meta.getAttribute('content') : '';
  }

  function localFlag(key) {
    try { return window.localStorage.getItem(key); } catch (err) { return null; }
  }

  function setLocalFlag(key, value) {
    try { window.localStorage.setItem(key, value); } catch (err) { /* blocked */ }
  }

  // ------------------------------------------------------------------------------------------
  // The client

  function isPushSupported() {
    return 'serviceWorker' in navigator && 'PushManager' in window && 'Notification' in window;
  }

  function isStandalone() {
    try {
      if (window.matchMedia && window.matchMedia('(display-mode: standalone)').matches) return true;
    } catch (err) { /* no media queries */ }
    return window.navigator.standalone === true;
  }

  function isIos() {
    return /iphone|ipad|ipod/i.test(navigator.userAgent || '');
  }

  function isIosNeedsInstall() {
    return isIos() && !isStandalone();
  }

  function platformOf(userAgent) {
    var ua = String(userAgent || '').toLowerCase();
    if (ua.indexOf('android') >= 0) return 'android';
    if (/iphone|ipad|ipod/.test(ua)) return 'ios';
    if (ua.indexOf('mobile') >= 0) return 'other';
    return 'desktop';
  }

  // URL-safe Base64 (padded or not) to bytes, for applicationServerKey.
  function keyBytes(text) {
    var padded = text + '===='.slice((text.length % 4) || 4);
    var raw = window.atob(padded.replace(/-/g, '+').replace(/_/g, '/'));
    var out = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  }

  function activeRegistration(existingFirst) {
    var existing = existingFirst ? navigator.serviceWorker.getRegistration('/') : Promise.resolve(null);
    return existing.then(function (reg) {
      return reg || navigator.serviceWorker.register('/sw.js');
    }).then(function () {
      return navigator.serviceWorker.ready;
    });
  }

  function fetchVapidKey() {
    if (vapidKey) return Promise.resolve(vapidKey);
    return fetch('/functions/v1/getVapidPublicKey', {
      method: 'POST',
      credentials: 'omit',
      headers: { 'Content-Type': 'application/json' },
      body: '{}'
    }).then(function (res) {
      return res.ok ? res.json() : null;
    }).then(function (body) {
      var key = body && typeof body.publicKey === 'string' ? body.publicKey : '';
      if (key) vapidKey = key;
      return key || null;
    });
  }

  function subscribe(reg, key) {
    return reg.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: keyBytes(key) });
  }

  function sameBytes(buffer, bytes) {
    var a = new Uint8Array(buffer);
    if (a.length !== bytes.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== bytes[i]) return false;
    return true;
  }

  // The device's subscription when it was made with the server's current key; else a new one
  // (a subscription made for an older key would be refused by its push service for good).
  function currentSubscription(reg, key) {
    return reg.pushManager.getSubscription().then(function (existing) {
      var made = existing && existing.options && existing.options.applicationServerKey;
      if (!existing || !made || sameBytes(made, keyBytes(key))) return existing || subscribe(reg, key);
      return existing.unsubscribe().then(function () { return subscribe(reg, key); });
    });
  }

  function saveSubscription(sub) {
    var json = sub.toJSON ? sub.toJSON() : sub;
    var keys = json.keys || {};
    return fetch('/push/subscription', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrfToken() },
      body: JSON.stringify({
        endpoint: json.endpoint,
        p256dh: keys.p256dh,
        auth: keys.auth,
        user_agent: navigator.userAgent,
        platform: platformOf(navigator.userAgent)
      })
    }).then(function (res) {
      if (res.ok) return;
      return res.json().catch(function () { return {}; }).then(function (body) {
        throw new Error(body && body.error ? body.error : 'Saving the subscription failed (HTTP ' + res.status + ')');
      });
    });
  }

  function enableWebPush() {
    if (!isPushSupported()) return Promise.resolve({ ok: false, reason: 'unsupported' });
    if (isIosNeedsInstall()) return Promise.resolve({ ok: false, reason: 'ios_needs_install' });
    var reg;
    return activeRegistration(false).then(function (r) {
      reg = r;
      return Notification.requestPermission();
    }).then(function (permission) {
      if (permission !== 'granted') return { ok: false, reason: permission || 'default' };
      return fetchVapidKey().then(function (key) {
        if (!key) return { ok: false, reason: 'no_vapid_key' };
        return currentSubscription(reg, key).then(saveSubscription).then(function () {
          return { ok: true };
        });
      });
    });
  }

  function getPushStatus() {
    if (!isPushSupported()) return Promise.resolve({ supported: false, subscribed: false });
    return navigator.serviceWorker.getRegistration('/').then(function (reg) {
      return reg ? reg.pushManager.getSubscription() : null;
    }).then(function (sub) {
      return { supported: true, subscribed: !!sub };
    }).catch(function () {
      return { supported: true, subscribed: false };
    });
  }

  // Silent re-enrolment: never asks; keeps the server's copy current after the platform
  // rotated a subscription. Once per page load.
  var autoEnrollStarted = false;

  function autoEnroll() {
    if (autoEnrollStarted || !isPushSupported() || Notification.permission !== 'granted') {
      return Promise.resolve();
    }
    autoEnrollStarted = true;
    return activeRegistration(true).then(function (reg) {
      return fetchVapidKey().then(function (key) {
        return key ? currentSubscription(reg, key) : null;
      });
    }).then(function (sub) {
      return sub ? saveSubscription(sub) : null;
    }).catch(function (err) {
      console.warn('Push auto-enroll failed:', err);
    });
  }

  // ------------------------------------------------------------------------------------------
  // The banner

  var banner = { mode: null, busy: false }; // mode: null (hidden), "offer" or "ios"

  function render() {
    var node = doc.getElementById('hv-push-banner');
    if (!node) return;
    node.hidden = !banner.mode;
    var offer = node.querySelector('[data-hv-push-offer]');
    var ios = node.querySelector('[data-hv-push-ios]');
    var button = node.querySelector('[data-hv-push-enable]');
    if (offer) offer.hidden = banner.mode === 'ios';
    if (ios) ios.hidden = banner.mode !== 'ios';
    if (button) {
      button.hidden = banner.mode !== 'offer';
      button.disabled = banner.busy;
      if (!button.hasAttribute('data-hv-label')) button.setAttribute('data-hv-label', button.textContent);
      button.textContent = banner.busy ? button.getAttribute('data-hv-busy-label') : button.getAttribute('data-hv-label');
    }
  }

  function pushUser() {
    return !!doc.querySelector('[data-hv-app-banners][data-hv-push-user]');
  }

  function decideBanner() {
    if (!doc.getElementById('hv-push-banner') || localFlag(DISMISSED_KEY) === '1') return Promise.resolve(null);
    if (isIosNeedsInstall()) return Promise.resolve('ios');
    if (!isPushSupported() || Notification.permission === 'denied') return Promise.resolve(null);
    return getPushStatus().then(function (status) {
      return status.subscribed && Notification.permission === 'granted' ? null : 'offer';
    });
  }

  function enableFromBanner() {
    if (banner.busy) return;
    banner.busy = true;
    render();
    enableWebPush().then(function (result) {
      banner.busy = false;
      if (result.ok) {
        banner.mode = null;
        toast({ kind: 'success', title: 'Alerts enabled',
          description: "You'll get notified for important actions — even when the app is closed." });
      } else if (result.reason === 'denied') {
        toast({ kind: 'error', title: 'Notifications blocked. Enable from your browser settings.' });
      } else if (result.reason === 'ios_needs_install') {
        banner.mode = 'ios';
      } else {
        toast({ kind: 'error', title: 'Could not enable alerts (' + result.reason + ')' });
      }
      render();
    }).catch(function (err) {
      banner.busy = false;
      render();
      toast({ kind: 'error', title: (err && err.message) || 'Failed to enable alerts' });
    });
  }

  // ------------------------------------------------------------------------------------------
  // The drivers' alert button

  var DRIVER_STATES = {
    ios: { label: 'Add to Home Screen first', icon: 'bi-phone', style: 'btn-outline-primary' },
    blocked: { label: 'Alerts blocked', icon: 'bi-bell-slash', style: 'btn-outline-secondary' },
    on: { label: 'Alerts on \u00b7 Test', icon: 'bi-bell-fill', style: 'btn-outline-success' },
    off: { label: 'Enable alerts', icon: 'bi-bell', style: 'btn-outline-primary' }
  };
  var driver = { state: null, busy: false, timer: null };

  function driverButton() {
    return doc.querySelector('[data-hv-driver-alerts]');
  }

  function permission() {
    return 'Notification' in window ? Notification.permission : 'default';
  }

  function readDriverState() {
    if (isIosNeedsInstall()) return Promise.resolve('ios');
    if (permission() === 'denied') return Promise.resolve('blocked');
    return getPushStatus().then(function (status) {
      return status.subscribed && permission() === 'granted' ? 'on' : 'off';
    });
  }

  function renderDriverButton() {
    var button = driverButton();
    if (!button || !driver.state) return;
    var s = DRIVER_STATES[driver.state];
    var label = button.querySelector('[data-hv-driver-alerts-label]');
    var icon = button.querySelector('[data-hv-driver-alerts-icon]');
    var text = driver.busy ? button.getAttribute('data-hv-busy-label') || 'Enabling...' : s.label;
    if (label) label.textContent = text;
    if (icon) icon.className = 'bi ' + s.icon;
    Object.keys(DRIVER_STATES).forEach(function (k) {
      button.classList.toggle(DRIVER_STATES[k].style, DRIVER_STATES[k].style === s.style);
    });
    button.disabled = driver.busy || driver.state === 'blocked';
    button.setAttribute('data-state', driver.state);
  }

  function refreshDriverButton() {
    if (!driverButton()) return Promise.resolve();
    return readDriverState().then(function (state) {
      driver.state = state;
      renderDriverButton();
    }).catch(function () { /* keeps the last state */ });
  }

  function watchDriverButton() {
    if (driver.timer || !driverButton()) return;
    refreshDriverButton();
    driver.timer = window.setInterval(function () {
      if (!driverButton()) {
        window.clearInterval(driver.timer);
        driver.timer = null;
        return;
      }
      if (!driver.busy) refreshDriverButton();
    }, 3000);
  }

  function driverTest() {
    if (window.hvDriverAlert) window.hvDriverAlert.play();
  }

  function driverEnableSteps() {
    if (!isPushSupported()) {
      driverTest();
      toast({ kind: 'success', title: 'Sound + vibration enabled (background notifications not supported on this device)' });
      return;
    }
    driver.busy = true;
    renderDriverButton();
    enableWebPush().then(function (result) {
      if (result.ok) {
        driverTest();
        toast({ kind: 'success', title: 'Alerts enabled', duration: 8000,
          description: "You'll be notified for new deliveries — even when the app is closed." });
      } else if (result.reason === 'denied') {
        toast({ kind: 'error', title: 'Notifications blocked',
          description: 'Enable them from your browser/system settings, then try again.' });
      } else if (result.reason === 'ios_needs_install') {
        toast({ kind: 'info', title: 'Install the app first', duration: 12000,
          description: 'On iPhone: tap Share → Add to Home Screen, then open the installed app.' });
      } else if (result.reason === 'unsupported') {
        toast({ kind: 'error', title: 'Background alerts not supported on this device.' });
      } else {
        toast({ kind: 'error', title: 'Could not enable alerts (' + result.reason + ')' });
      }
    }).catch(function (err) {
      toast({ kind: 'error', title: (err && err.message) || 'Failed to enable alerts' });
    }).then(function () {
      driver.busy = false;
      return refreshDriverButton();
    });
  }

  function onDriverButton() {
    if (driver.busy) return;
    if (driver.state === 'ios') {
      toast({ kind: 'info', title: 'Install the app first', duration: 12000,
        description: 'On iPhone: tap Share → Add to Home Screen, then open the installed app and tap Enable alerts.' });
    } else if (driver.state !== 'blocked') {
      driverEnableSteps();
    }
  }

  doc.addEventListener('click', function (e) {
    var t = e.target;
    if (!t || !t.closest) return;
    if (t.closest('[data-hv-driver-alerts]')) {
      onDriverButton();
    } else if (t.closest('[data-hv-push-enable]')) {
      enableFromBanner();
    } else if (t.closest('[data-hv-push-dismiss]')) {
      setLocalFlag(DISMISSED_KEY, '1');
      banner.mode = null;
      render();
    }
  });
  doc.addEventListener('htmx:afterSettle', function () {
    render();
    watchDriverButton();
    renderDriverButton();
  });

  function start() {
    watchDriverButton();
    if (!pushUser()) return;
    // The banner is decided once the device's subscription is renewed (or there is none).
    autoEnroll().then(decideBanner).then(function (mode) {
      banner.mode = mode;
      render();
    }).catch(function () { /* no banner */ });
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();

  window.hvPush = {
    isPushSupported: isPushSupported,
    isIosNeedsInstall: isIosNeedsInstall,
    enableWebPush: enableWebPush,
    getPushStatus: getPushStatus,
    platformOf: platformOf
  };
})();
