/*
 * The administration screens (system reset, ERP console and mapping).
 *
 * Markup contract:
 *  - form[data-hv-exact-phrase=P]  its [data-hv-exact-submit] button is enabled only while the
 *                               form's text field equals P exactly (case-sensitive, nothing
 *                               trimmed); a request sent otherwise is stopped with the toast
 *                               data-hv-exact-message. While the request runs the
 *                               [data-hv-exact-running] note shows; after a success the field
 *                               is emptied.
 *  - [data-hv-elapsed]          while a request of the element's form (or hx element) runs,
 *                               its [data-hv-elapsed-text] shows "{s}s elapsed · max {max}s"
 *                               (max from data-hv-elapsed), ticking every second.
 *  - [data-hv-abort]            a button that aborts the running htmx request of the element
 *                               named by its value (a selector) and resets it.
 */
(function () {
  'use strict';

  function toast(opts) {
    if (window.hvToast) window.hvToast(opts);
  }

  function phraseField(form) {
    return form.querySelector('input[type="text"]');
  }

  function refreshExact(form) {
    var field = phraseField(form);
    var button = form.querySelector('[data-hv-exact-submit]');
    if (!field || !button || form.classList.contains('hv-exact-running')) return;
    button.disabled = field.value !== form.getAttribute('data-hv-exact-phrase');
  }

  document.addEventListener('input', function (e) {
    var form = e.target.closest && e.target.closest('form[data-hv-exact-phrase]');
    if (form) refreshExact(form);
  });

  document.addEventListener('htmx:beforeRequest', function (e) {
    var form = e.target.closest && e.target.closest('form[data-hv-exact-phrase]');
    if (!form) return;
    var field = phraseField(form);
    if (!field || field.value !== form.getAttribute('data-hv-exact-phrase')) {
      e.preventDefault();
      toast({ kind: 'error', title: form.getAttribute('data-hv-exact-message') });
      return;
    }
    form.classList.add('hv-exact-running');
    var note = form.querySelector('[data-hv-exact-running]');
    if (note) note.hidden = false;
  });

  document.addEventListener('htmx:afterRequest', function (e) {
    var form = e.target.closest && e.target.closest('form[data-hv-exact-phrase]');
    if (!form) return;
    form.classList.remove('hv-exact-running');
    var note = form.querySelector('[data-hv-exact-running]');
    if (note) note.hidden = true;
    if (e.detail && e.detail.successful) {
      var field = phraseField(form);
      if (field) field.value = '';
    }
    refreshExact(form);
  });

  // --- elapsed counters of long ERP requests ---------------------------------------------

  var timers = new WeakMap();

  function stopTimer(el) {
    var t = timers.get(el);
    if (t) window.clearInterval(t);
    timers.delete(el);
  }

  document.addEventListener('htmx:beforeRequest', function (e) {
    var host = e.target.closest && e.target.closest('[data-hv-elapsed]');
    if (!host) return;
    var text = host.querySelector('[data-hv-elapsed-text]');
    var max = host.getAttribute('data-hv-elapsed');
    var started = Date.now();
    stopTimer(host);
    function tick() {
      if (text) text.textContent = Math.floor((Date.now() - started) / 1000) + 's elapsed · max ' + max + 's';
    }
    tick();
    timers.set(host, window.setInterval(tick, 1000));
  });

  document.addEventListener('htmx:afterRequest', function (e) {
    var host = e.target.closest && e.target.closest('[data-hv-elapsed]');
    if (host) stopTimer(host);
  });

  document.addEventListener('click', function (e) {
    var button = e.target.closest && e.target.closest('[data-hv-abort]');
    if (!button || !window.htmx) return;
    var target = document.querySelector(button.getAttribute('data-hv-abort'));
    if (target) window.htmx.trigger(target, 'htmx:abort');
  });
})();

(function () {
  'use strict';
  // The running label of the form that asked (reading or writing).
  document.addEventListener('htmx:beforeRequest', function (e) {
    var form = e.target.closest && e.target.closest('form[data-hv-running-label]');
    if (!form) return;
    var host = form.closest('[data-hv-elapsed]');
    var label = host && host.querySelector('.hv-am-label');
    if (label) label.textContent = form.getAttribute('data-hv-running-label');
  });
  // A dialog closed while its request runs aborts it (the next opening starts afresh).
  document.addEventListener('hidden.bs.modal', function (e) {
    var sel = e.target.getAttribute && e.target.getAttribute('data-hv-abort-on-close');
    if (!sel || !window.htmx) return;
    e.target.querySelectorAll(sel).forEach(function (el) { window.htmx.trigger(el, 'htmx:abort'); });
  });
  // A download form: the file arrives as an attachment; say so.
  document.addEventListener('submit', function (e) {
    var form = e.target.closest && e.target.closest('form[data-hv-download-toast]');
    if (form && window.hvToast) window.hvToast({ kind: 'success', title: form.getAttribute('data-hv-download-toast') });
  });
})();
