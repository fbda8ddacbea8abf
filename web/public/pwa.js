/*
 * Harvella Operations: the installable app on the page side — registering the service worker,
 * following its messages, and the two banners at the top of the main area: "a new version is
 * available" and "install the app". Plain ES2019, no build step; loads after app.js (toasts).
 *
 * Markup (components/layout/app_banners.mustache):
 *   <div id="hv-update-banner" hidden> … [data-hv-update-refresh] [data-hv-update-dismiss]
 *   <div id="hv-install-banner" hidden> [data-hv-install-offer] [data-hv-install-ios]
 *        [data-hv-install] [data-hv-install-dismiss]
 * Pages without the banners (sign-in, setup) still register the worker and follow "navigate".
 *
 * Storage: sessionStorage harvella_sw_first_activation_seen = "1" after the first activation
 * message of a browser session; localStorage harvella_install_banner_dismissed_v1 = "1" once the
 * install banner is dismissed.
 */
(function () {
  'use strict';

  var doc = document;
  var FIRST_ACTIVATION_KEY = 'harvella_sw_first_activation_seen';
  var INSTALL_DISMISSED_KEY = 'harvella_install_banner_dismissed_v1';

  function storage(name) {
    try {
      var s = window[name];
      var probe = '__hv_probe__';
      s.setItem(probe, probe);
      s.removeItem(probe);
      return s;
    } catch (err) {
      return null;
    }
  }

  function read(name, key) {
    var s = storage(name);
    try { return s ? s.getItem(key) : null; } catch (err) { return null; }
  }

  function write(name, key, value) {
    var s = storage(name);
    try { if (s) s.setItem(key, value); } catch (err) { /* full or blocked */ }
  }

  function toast(opts) {
    if (window.hvToast) window.hvToast(opts);
  }

  function closest(node, selector) {
    return node && node.closest ? node.closest(selector) : null;
  }

  // ------------------------------------------------------------------------------------------
  // What the banners show; drawn again after htmx replaced the main area.

  var state = {
    update: false,
    install: null, // null (hidden), "offer" or "ios"
    installBusy: false
  };

  function render() {
    var update = doc.getElementById('hv-update-banner');
    if (update) update.hidden = !state.update;
    var install = doc.getElementById('hv-install-banner');
    if (install) {
      install.hidden = !state.install;
      var offer = install.querySelector('[data-hv-install-offer]');
      var ios = install.querySelector('[data-hv-install-ios]');
      var button = install.querySelector('[data-hv-install]');
      if (offer) offer.hidden = state.install === 'ios';
      if (ios) ios.hidden = state.install !== 'ios';
      if (button) {
        button.hidden = state.install !== 'offer';
        button.disabled = state.installBusy;
        if (!button.hasAttribute('data-hv-label')) button.setAttribute('data-hv-label', button.textContent);
        button.textContent = state.installBusy
          ? button.getAttribute('data-hv-busy-label') : button.getAttribute('data-hv-label');
      }
    }
  }

  // ------------------------------------------------------------------------------------------
  // Service worker: registration and messages

  function sameOriginPath(url) {
    try {
      var u = new URL(url, window.location.href);
      return u.origin === window.location.origin ? u.href : null;
    } catch (err) {
      return null;
    }
  }

  function onWorkerMessage(e) {
    var data = e.data;
    if (!data || typeof data !== 'object') return;
    if (data.type === 'navigate' && typeof data.url === 'string') {
      // Only screens of this site are opened from a notification.
      var target = sameOriginPath(data.url);
      if (target) window.location.assign(target);
    } else if (data.type === 'sw-activated') {
      // The first activation of a session is the worker starting up, not an update.
      if (storage('sessionStorage') && read('sessionStorage', FIRST_ACTIVATION_KEY) !== '1') {
        write('sessionStorage', FIRST_ACTIVATION_KEY, '1');
        return;
      }
      state.update = true;
      render();
    }
  }

  function registerWorker() {
    if (!('serviceWorker' in navigator)) return;
    // Losing it costs background push only: nothing else depends on it.
    navigator.serviceWorker.register('/sw.js').catch(function () {});
  }

  // ------------------------------------------------------------------------------------------
  // Install banner

  var installOffer = null;

  function isStandalone() {
    try {
      if (window.matchMedia && window.matchMedia('(display-mode: standalone)').matches) return true;
    } catch (err) { /* no media queries */ }
    return window.navigator.standalone === true;
  }

  function isAppleMobile() {
    var ua = navigator.userAgent || '';
    if (/iPad|iPhone|iPod/.test(ua)) return true;
    return ua.indexOf('Mac') >= 0 && (navigator.maxTouchPoints || 0) > 1;
  }

  function installAllowed() {
    return !!doc.getElementById('hv-install-banner') && !isStandalone() &&
      read('localStorage', INSTALL_DISMISSED_KEY) !== '1';
  }

  function onInstallOffer(e) {
    // The platform's own prompt waits for the Install button.
    e.preventDefault();
    installOffer = e;
    if (!installAllowed()) return;
    state.install = 'offer';
    render();
  }

  function install() {
    var offer = installOffer;
    if (!offer || state.installBusy) return;
    installOffer = null; // an offer is shown once
    state.installBusy = true;
    render();
    Promise.resolve().then(function () {
      return offer.prompt();
    }).then(function () {
      return offer.userChoice;
    }).then(function (choice) {
      state.installBusy = false;
      // Accepted: the installed event hides the banner. Refused: hidden on this page only.
      if (!choice || choice.outcome !== 'accepted') state.install = null;
      render();
    }).catch(function (err) {
      console.error('[InstallPwaBanner] install failed:', err);
      state.installBusy = false;
      render();
    });
  }

  function onInstalled() {
    installOffer = null;
    state.install = null;
    state.installBusy = false;
    render();
    toast({ kind: 'success', title: 'App installed',
      description: 'Find Harvella in your apps list — opens like any other program.' });
  }

  // ------------------------------------------------------------------------------------------

  doc.addEventListener('click', function (e) {
    var t = e.target;
    if (closest(t, '[data-hv-update-refresh]')) {
      window.location.reload();
    } else if (closest(t, '[data-hv-update-dismiss]')) {
      state.update = false;
      render();
    } else if (closest(t, '[data-hv-install]')) {
      install();
    } else if (closest(t, '[data-hv-install-dismiss]')) {
      write('localStorage', INSTALL_DISMISSED_KEY, '1');
      state.install = null;
      render();
    }
  });

  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.addEventListener('message', onWorkerMessage);
    if (navigator.serviceWorker.startMessages) navigator.serviceWorker.startMessages();
  }
  window.addEventListener('beforeinstallprompt', onInstallOffer);
  window.addEventListener('appinstalled', onInstalled);
  doc.addEventListener('htmx:afterSettle', render);

  function start() {
    if (isAppleMobile()) {
      setTimeout(function () {
        if (!installAllowed() || state.install) return;
        state.install = 'ios';
        render();
      }, 1500);
    }
    render();
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
  if (doc.readyState === 'complete') registerWorker();
  else window.addEventListener('load', registerWorker);

  window.hvPwa = { isStandalone: isStandalone, isAppleMobile: isAppleMobile };
})();
