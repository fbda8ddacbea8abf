/*
 * The fulfilment queue's selection and bulk bar (pages/orders/fulfillment.mustache).
 *
 *   <form data-hv-queue hx-post="/fulfillment/bulk">
 *     <input type="hidden" name="action" data-queue-action-field>
 *     <input type="checkbox" data-queue-all> <label data-queue-summary data-total="n">
 *     <input type="checkbox" name="order" value="id" data-queue-check
 *            data-approvable="true|false" data-readyable="true|false">
 *     <div data-queue-bar hidden> <span data-queue-selected>
 *       <button data-queue-action="approve|mark_ready" data-hv-confirm=...> <button data-queue-clear>
 *
 * The bar shows while something is selected; each action only when every selected order
 * allows it. The server decides again for every order. The confirmation (app.js) runs
 * before the click reaches this file; the click then names the action and submits.
 */
(function () {
  'use strict';
  if (window.hvQueueReady) return;
  window.hvQueueReady = true;

  function checks(form) { return Array.prototype.slice.call(form.querySelectorAll('[data-queue-check]')); }

  function refresh(form) {
    var all = checks(form);
    var picked = all.filter(function (c) { return c.checked; });
    var n = picked.length;
    var summary = form.querySelector('[data-queue-summary]');
    if (summary) summary.textContent = n > 0 ? n + ' of ' + all.length + ' selected' : all.length + ' order(s)';
    var master = form.querySelector('[data-queue-all]');
    if (master) {
      master.checked = n > 0 && n === all.length;
      master.indeterminate = n > 0 && n < all.length;
    }
    var bar = form.querySelector('[data-queue-bar]');
    if (bar) bar.hidden = n === 0;
    var label = form.querySelector('[data-queue-selected]');
    if (label) label.textContent = n + (n === 1 ? ' order selected' : ' orders selected');
    var every = function (attr) {
      return n > 0 && picked.every(function (c) { return c.getAttribute(attr) === 'true'; });
    };
    var approve = form.querySelector('[data-queue-action="approve"]');
    if (approve) {
      approve.hidden = !every('data-approvable');
      approve.setAttribute('data-hv-confirm-description', 'Approve ' + n + ' order(s)?');
    }
    var ready = form.querySelector('[data-queue-action="mark_ready"]');
    if (ready) {
      ready.hidden = !every('data-readyable');
      ready.setAttribute('data-hv-confirm-description', 'Mark ' + n + ' order(s) as Ready for Pickup?');
    }
  }

  document.addEventListener('change', function (e) {
    var form = e.target.closest && e.target.closest('form[data-hv-queue]');
    if (!form) return;
    if (e.target.hasAttribute('data-queue-all')) {
      var on = e.target.checked;
      checks(form).forEach(function (c) { c.checked = on; });
    }
    refresh(form);
  });

  document.addEventListener('click', function (e) {
    var form = e.target.closest && e.target.closest('form[data-hv-queue]');
    if (!form) return;
    var clear = e.target.closest('[data-queue-clear]');
    if (clear) {
      checks(form).forEach(function (c) { c.checked = false; });
      refresh(form);
      return;
    }
    var action = e.target.closest('[data-queue-action]');
    if (!action || action.hidden) return;
    var field = form.querySelector('[data-queue-action-field]');
    if (field) field.value = action.getAttribute('data-queue-action');
    form.requestSubmit();
  });

  // The queue reloads after a bulk run (or a refresh): start from its state.
  function init(root) {
    var forms = (root.matches && root.matches('form[data-hv-queue]')) ? [root] : root.querySelectorAll ? root.querySelectorAll('form[data-hv-queue]') : [];
    Array.prototype.forEach.call(forms, refresh);
  }
  document.addEventListener('htmx:afterSettle', function (e) { init(e.target || document); });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', function () { init(document); });
  else init(document);
})();
