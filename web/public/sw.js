/*
 * Harvella Operations service worker: the installable app's shell cache, the offline page and
 * push notifications.
 *
 * Pages are drawn on the server with the signed-in person's data in them, so a navigated page is
 * never stored: the worker keeps a static offline page ("/offline.html", the same for everyone)
 * and the static files (content-hashed "/assets/…", icons, the brand logo), and answers a
 * navigation that cannot reach the server with that page.
 *
 * Messages to the pages: {type: "sw-activated", version} after a new version took over;
 * {type: "navigate", url} when a tapped notification should open a screen in an open window.
 */
'use strict';

var SW_VERSION = 'v9-pwa';
var SHELL_CACHE = 'harvella-shell-' + SW_VERSION;
var ASSETS_CACHE = 'harvella-assets-' + SW_VERSION;
var OFFLINE_URL = '/offline.html';
var SHELL_PRECACHE = [OFFLINE_URL, '/manifest.json', '/icon-192.png', '/icon-512.png', '/icon-180.png',
  '/favicon-32.png'];
var OFFLINE_BODY = "<h1>Offline</h1><p>You are offline and this page wasn't cached yet.</p>";

var URGENT_VIBRATION = [300, 100, 300, 100, 300, 100, 500];
var NORMAL_VIBRATION = [200, 80, 200];
var ACTION_CATEGORIES = ['order', 'transfer', 'waste'];

// ----------------------------------------------------------------------------------------------
// Installation and activation

// The files the offline page itself loads (its stylesheets, scripts and logo) go into the assets
// cache beside it, so that it draws the same without a connection.
function precacheOfflinePageFiles() {
  return caches.open(SHELL_CACHE).then(function (shell) {
    return shell.match(OFFLINE_URL);
  }).then(function (page) {
    return page ? page.text() : '';
  }).then(function (html) {
    var urls = [];
    var re = /(?:href|src)="(\/(?:assets|brand)\/[^"]+)"/g;
    var m;
    while ((m = re.exec(html))) {
      if (urls.indexOf(m[1]) < 0) urls.push(m[1]);
    }
    return caches.open(ASSETS_CACHE).then(function (assets) { return assets.addAll(urls); });
  });
}

self.addEventListener('install', function (event) {
  event.waitUntil(
    caches.open(SHELL_CACHE)
      .then(function (cache) { return cache.addAll(SHELL_PRECACHE); })
      .then(precacheOfflinePageFiles)
      .catch(function (err) { console.warn('[sw] precache failed (non-fatal):', err); })
      .then(function () { return self.skipWaiting(); })
  );
});

self.addEventListener('activate', function (event) {
  event.waitUntil(
    caches.keys()
      .then(function (names) {
        return Promise.all(names.map(function (name) {
          if (name !== SHELL_CACHE && name !== ASSETS_CACHE) return caches.delete(name);
          return null;
        }));
      })
      .then(function () { return self.clients.claim(); })
      .then(function () { return self.clients.matchAll({ type: 'window', includeUncontrolled: true }); })
      .then(function (windows) {
        windows.forEach(function (w) { w.postMessage({ type: 'sw-activated', version: SW_VERSION }); });
      })
  );
});

// ----------------------------------------------------------------------------------------------
// Requests

function cacheFirst(request) {
  return caches.open(ASSETS_CACHE).then(function (cache) {
    return cache.match(request).then(function (hit) {
      if (hit) return hit;
      return fetch(request).then(function (response) {
        if (response.ok) cache.put(request, response.clone());
        return response;
      });
    });
  }).catch(function () { return Response.error(); });
}

// A page comes from the server whenever it can, and is never stored.
function pageFromNetwork(request) {
  return fetch(request).catch(function () {
    return caches.match(OFFLINE_URL, { cacheName: SHELL_CACHE }).then(function (page) {
      return page || new Response(OFFLINE_BODY, { status: 503, headers: { 'Content-Type': 'text/html' } });
    });
  });
}

function cachedOrNetwork(request) {
  return caches.match(request).then(function (hit) {
    return hit || fetch(request);
  }).catch(function () { return Response.error(); });
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  var path = url.pathname;
  if (path.indexOf('/assets/') === 0 || /^\/(icon-|favicon-|brand\/)/.test(path)) {
    event.respondWith(cacheFirst(request));
    return;
  }
  if (path === '/sw.js' || path === '/manifest.json') return;
  if (request.mode === 'navigate') {
    event.respondWith(pageFromNetwork(request));
    return;
  }
  event.respondWith(cachedOrNetwork(request));
});

// ----------------------------------------------------------------------------------------------
// Push messages

// A path of this site (with its query), or "/" for anything else: a push never leads elsewhere.
function localPath(value) {
  if (typeof value !== 'string' || !value) return '/';
  try {
    var u = new URL(value, self.location.origin);
    if (u.origin !== self.location.origin) return '/';
    return u.pathname + u.search + u.hash;
  } catch (err) {
    return '/';
  }
}

// The message of a push: its JSON, else its text as the title, else "Notification"; with the
// defaults filled in.
function readPush(data, now) {
  var msg;
  try {
    msg = data ? data.json() : {};
  } catch (err) {
    try {
      msg = { title: (data && data.text()) || 'Notification' };
    } catch (err2) {
      msg = { title: 'Notification' };
    }
  }
  if (!msg || typeof msg !== 'object' || Array.isArray(msg)) msg = { title: String(msg) };
  function text(key, fallback) {
    return typeof msg[key] === 'string' && msg[key] ? msg[key] : fallback;
  }
  return {
    title: text('title', 'Harvella'),
    body: text('body', ''),
    url: localPath(text('url', '/')),
    tag: text('tag', 'harvella-' + now),
    priority: text('priority', 'normal'),
    category: text('category', 'system'),
    icon: msg.icon ? localPath(msg.icon) : '',
    badge: msg.badge ? localPath(msg.badge) : '',
    image: msg.image ? localPath(msg.image) : ''
  };
}

function notificationOptions(msg, now) {
  var urgent = msg.priority === 'urgent' || msg.priority === 'high';
  var options = {
    body: msg.body,
    icon: msg.icon || '/icon-192.png',
    badge: msg.badge || '/icon-192.png',
    tag: msg.tag,
    renotify: true,
    requireInteraction: urgent,
    silent: false,
    vibrate: urgent ? URGENT_VIBRATION : NORMAL_VIBRATION,
    timestamp: now,
    dir: 'rtl',
    lang: 'ar',
    actions: ACTION_CATEGORIES.indexOf(msg.category) >= 0
      ? [{ action: 'open', title: '📋 فتح' }, { action: 'dismiss', title: '✕ إغلاق' }]
      : [],
    data: { url: msg.url, category: msg.category, priority: msg.priority, receivedAt: now }
  };
  if (msg.image) options.image = msg.image;
  return options;
}

self.addEventListener('push', function (event) {
  var now = Date.now();
  var msg = readPush(event.data, now);
  event.waitUntil(self.registration.showNotification(msg.title, notificationOptions(msg, now)));
});

// An open window of the app navigates to the screen (and comes to the front); else a new one.
function openScreen(url) {
  return self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function (windows) {
    for (var i = 0; i < windows.length; i++) {
      if ('focus' in windows[i]) {
        windows[i].postMessage({ type: 'navigate', url: url });
        return windows[i].focus();
      }
    }
    return self.clients.openWindow ? self.clients.openWindow(url) : null;
  });
}

self.addEventListener('notificationclick', function (event) {
  event.notification.close();
  if (event.action === 'dismiss') return;
  var data = event.notification.data || {};
  event.waitUntil(openScreen(localPath(data.url || '/')));
});

// For the browser tests, which call these inside the worker.
self.hvSw = {
  version: SW_VERSION,
  readPush: readPush,
  notificationOptions: notificationOptions,
  localPath: localPath,
  openScreen: openScreen
};
