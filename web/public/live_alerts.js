/*
 * Harvella Operations: live alerts for drivers. Plain ES2019, no build step; loads after app.js.
 *
 * Markup (components/layout/layout.mustache, drivers only):
 *   <div hidden data-hv-live-alerts="/live/driver"></div>
 * The server streams (server-sent events) only this driver's own jobs:
 *   event "alert"   {id, kind, title, body, tag, link}: a job to hear about now
 *   event "changed" {kind, id}: one of the driver's records changed
 * Either one makes an open Driver Queue refresh (htmx event "missions-changed" on <body>).
 *
 * An alert: a two-tone sound, a vibration, a system notification (tag "driver-{id}", staying
 * until dismissed, opening the record) and a toast with an "Open" action for 10 s. Each record
 * alerts at most once per window session (sessionStorage); changes in the first 1500 ms after
 * the page opened stay silent. window.hvDriverAlert.play() gives the sound and vibration alone. Sound, vibration and notifications are best effort: anything
 * missing or refused is skipped. EventSource reconnects by itself.
 */
(function () {
  'use strict';

  var doc = document;
  var QUIET_MS = 1500;
  var SEEN_KEY = 'harvella_driver_alerted_v1';
  var PERMISSION_ASKED_KEY = 'harvella_driver_permission_asked_v1';
  var openedAt = Date.now();

  function guard(fn) {
    try { return fn(); } catch (err) { return undefined; }
  }

  function seenIds() {
    var raw = guard(function () { return window.sessionStorage.getItem(SEEN_KEY); });
    var list = raw ? guard(function () { return JSON.parse(raw); }) : null;
    return Array.isArray(list) ? list : [];
  }

  function remember(id) {
    var list = seenIds();
    if (list.indexOf(id) !== -1) return false;
    list.push(id);
    if (list.length > 500) list = list.slice(-500);
    guard(function () { window.sessionStorage.setItem(SEEN_KEY, JSON.stringify(list)); });
    return true;
  }

  function askPermissionOnce() {
    guard(function () {
      if (!('Notification' in window) || Notification.permission !== 'default') return;
      if (window.localStorage.getItem(PERMISSION_ASKED_KEY)) return;
      window.localStorage.setItem(PERMISSION_ASKED_KEY, '1');
      var p = Notification.requestPermission();
      if (p && p.catch) p.catch(function () {});
    });
  }

  function tone(ctx, freq, start, length) {
    var osc = ctx.createOscillator();
    var gain = ctx.createGain();
    osc.type = 'sine';
    osc.frequency.value = freq;
    var t0 = ctx.currentTime + start;
    gain.gain.setValueAtTime(0.0001, t0);
    gain.gain.exponentialRampToValueAtTime(0.35, t0 + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t0 + length);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(t0);
    osc.stop(t0 + length + 0.02);
  }

  function playChime() {
    guard(function () {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      var ctx = new Ctx();
      tone(ctx, 880, 0, 0.18);
      tone(ctx, 1320, 0.22, 0.22);
      setTimeout(function () { guard(function () { ctx.close(); }); }, 1000);
    });
  }

  function vibrate() {
    guard(function () { if (navigator.vibrate) navigator.vibrate([200, 100, 200, 100, 400]); });
  }

  // The drivers' alert button plays the same sound and vibration as a test (push.js).
  window.hvDriverAlert = {
    play: function () {
      playChime();
      vibrate();
    }
  };

  function systemNotification(a) {
    guard(function () {
      if (!('Notification' in window) || Notification.permission !== 'granted') return;
      var n = new Notification(a.title, { body: a.body, tag: a.tag, requireInteraction: true });
      n.onclick = function () { guard(function () { window.focus(); }); window.location.href = a.link; };
    });
  }

  function refreshQueue() {
    guard(function () {
      if (window.htmx) window.htmx.trigger(doc.body, 'missions-changed');
    });
  }

  function onAlert(a) {
    if (!a || !a.id || Date.now() - openedAt < QUIET_MS) return;
    refreshQueue();
    if (!remember(a.id)) return;
    playChime();
    vibrate();
    systemNotification(a);
    if (window.hvToast) {
      window.hvToast({ kind: 'success', title: a.title, description: a.body, id: a.tag,
                       duration: 10000, action: { label: 'Open', href: a.link } });
    }
  }

  function parse(ev) {
    return guard(function () { return JSON.parse(ev.data); });
  }

  function start() {
    var marker = doc.querySelector('[data-hv-live-alerts]');
    if (!marker || !window.EventSource) return;
    askPermissionOnce();
    var source = new EventSource(marker.getAttribute('data-hv-live-alerts'));
    source.addEventListener('alert', function (ev) { onAlert(parse(ev)); });
    source.addEventListener('changed', function () { refreshQueue(); });
    // Signing out leaves the page; the browser closes the stream with it.
    window.addEventListener('pagehide', function () { source.close(); });
    var signout = doc.querySelector('[data-hv-signout]');
    if (signout) signout.addEventListener('submit', function () { source.close(); });
    window.hvLiveAlerts = { source: source };
  }

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})();
