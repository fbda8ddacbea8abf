/*
 * Harvella Operations: the transfer screens' working state in the browser.
 *
 * REVIEW PANEL  section[data-transfer-review] with [data-review-picker] (the stock picker of
 *   picker.js, its lines the requested ones, read-only until "Edit items"), the approve form
 *   [data-review-form] (button[data-review-approve], [data-review-edit], [data-review-cancel],
 *   [data-review-note] with textarea[name=note], [data-review-reject-open]) and the reject form
 *   [data-review-reject] (textarea[name=reason], [data-review-reject-cancel]).
 * STAGE FORMS   form[data-tp-needs-photo]: submit enabled once the photo is uploaded;
 *   form[data-tp-needs-choice]: submit enabled once the select has a value.
 *   [data-carrier-choice="am"|"driver"] buttons show the matching [data-carrier-form].
 * NEW TRANSFER  form[data-transfer-new] with the stock picker (picker.js), select[data-new-source] (changing it reloads the page for that source), the destination
 *   chips [data-dest-chip] (area managers) writing input[name=to_branch_id] and
 *   [data-dest-shown], the search [data-dest-search], [data-dest-toggle] for the out-of-area
 *   group, and the submit button [data-new-submit] ("Creating..." while posting).
 * Every post is checked again on the server.
 */
(function () {
  'use strict';

  var doc = document;

  // --- review ------------------------------------------------------------------------------
  function initReview(section) {
    if (section.dataset.ready) return;
    section.dataset.ready = '1';
    var form = section.querySelector('[data-review-form]');
    var approve = form.querySelector('[data-review-approve]');
    var editBtn = form.querySelector('[data-review-edit]');
    var cancelBtn = form.querySelector('[data-review-cancel]');
    var noteBox = form.querySelector('[data-review-note]');
    var note = form.querySelector('textarea[name="note"]');
    var reject = section.querySelector('[data-review-reject]');
    var pickerRoot = section.querySelector('[data-review-picker] [data-hv-picker]');
    if (!pickerRoot) return;
    var picker = window.hv.picker(pickerRoot);
    var requested = picker.lines();
    var initial = {};
    requested.forEach(function (l) { initial[l.item_id] = Number(l.quantity); });
    var initialCount = requested.length;
    var snapshot = null;
    var current = requested;

    function changed() {
      if (current.length !== initialCount) return true;
      return current.some(function (l) {
        return !(l.item_id in initial) || Number(l.quantity) !== initial[l.item_id];
      });
    }
    function refresh() {
      var c = changed();
      approve.textContent = c ? 'Approve with changes' : 'Approve & Send';
      noteBox.hidden = !c;
      var bad = !current.length || current.some(function (l) {
        return !(Number(l.quantity) > 0) || Number(l.quantity) > Number(l.available);
      });
      approve.disabled = bad || (c && !note.value.trim()) || form.dataset.busy === '1';
    }
    pickerRoot.addEventListener('hv-picker-change', function (e) {
      current = e.detail.lines;
      refresh();
    });
    editBtn.addEventListener('click', function () {
      snapshot = picker.lines();
      picker.setEditable(true);
      editBtn.hidden = true;
      cancelBtn.hidden = false;
    });
    cancelBtn.addEventListener('click', function () {
      picker.setEditable(false);
      picker.setLines(snapshot || requested);
      editBtn.hidden = false;
      cancelBtn.hidden = true;
    });
    note.addEventListener('input', refresh);
    form.querySelector('[data-review-reject-open]').addEventListener('click', function () {
      reject.hidden = false;
      reject.querySelector('textarea').focus();
    });
    var reason = reject.querySelector('textarea[name="reason"]');
    var confirm = reject.querySelector('button[type="submit"]');
    reason.addEventListener('input', function () { confirm.disabled = !reason.value.trim(); });
    reject.querySelector('[data-review-reject-cancel]').addEventListener('click', function () {
      reject.hidden = true;
      reason.value = '';
      confirm.disabled = true;
    });
    refresh();
  }

  // --- stage forms ---------------------------------------------------------------------------
  function refreshStageForm(form) {
    var submit = form.querySelector('button[type="submit"]');
    if (!submit) return;
    if (form.hasAttribute('data-tp-needs-photo')) {
      var photo = form.querySelector('.hv-photo input[type="hidden"]');
      submit.disabled = !photo || !photo.value;
    } else if (form.hasAttribute('data-tp-needs-choice')) {
      var sel = form.querySelector('select');
      submit.disabled = !sel || !sel.value;
    }
  }

  function initCarrier(root) {
    root.querySelectorAll('[data-carrier-choice]').forEach(function (btn) {
      if (btn.dataset.ready) return;
      btn.dataset.ready = '1';
      btn.addEventListener('click', function () {
        var which = btn.getAttribute('data-carrier-choice');
        root.querySelectorAll('[data-carrier-choice]').forEach(function (b) {
          b.setAttribute('aria-pressed', b === btn ? 'true' : 'false');
          b.classList.toggle('active', b === btn);
        });
        root.querySelectorAll('[data-carrier-form]').forEach(function (f) {
          f.hidden = f.getAttribute('data-carrier-form') !== which;
        });
      });
    });
  }

  // --- new transfer -------------------------------------------------------------------------
  function initNew(form) {
    if (form.dataset.ready) return;
    form.dataset.ready = '1';
    var source = form.querySelector('select[data-new-source]');
    if (source) source.addEventListener('change', function () {
      var url = new URL(window.location.href);
      url.searchParams.set('from', source.value);
      url.searchParams.delete('to');
      window.location.assign(url.toString());
    });
    var hidden = form.querySelector('input[name="to_branch_id"][type="hidden"]');
    var shown = form.querySelector('[data-dest-shown]');
    form.querySelectorAll('[data-dest-chip]').forEach(function (chip) {
      chip.addEventListener('click', function () {
        if (chip.getAttribute('aria-disabled') === 'true') return;
        form.querySelectorAll('[data-dest-chip]').forEach(function (c) {
          var on = c === chip;
          c.setAttribute('aria-pressed', on ? 'true' : 'false');
          c.classList.toggle('btn-primary', on);
          c.classList.toggle(c.getAttribute('data-dest-outline') || 'btn-outline-secondary', !on);
          var check = c.querySelector('.hv-dest-check');
          if (check) check.classList.toggle('d-none', !on);
        });
        if (hidden) hidden.value = chip.getAttribute('data-dest-chip');
        if (shown) shown.textContent = chip.getAttribute('data-dest-name');
      });
    });
    var search = form.querySelector('[data-dest-search]');
    function filterChips() {
      var q = (search ? search.value : '').trim().toLowerCase();
      form.querySelectorAll('[data-dest-group]').forEach(function (group) {
        var shownCount = 0;
        group.querySelectorAll('[data-dest-item]').forEach(function (item) {
          var hit = !q || (item.getAttribute('data-dest-search-text') || '').indexOf(q) >= 0;
          item.hidden = !hit;
          if (hit) shownCount++;
        });
        var none = group.querySelector('[data-dest-none]');
        if (none) none.hidden = shownCount > 0;
        var count = group.querySelector('[data-dest-count]');
        if (count) count.textContent = String(shownCount);
      });
    }
    if (search) search.addEventListener('input', filterChips);
    var clear = form.querySelector('[data-dest-clear]');
    if (clear) clear.addEventListener('click', function () { search.value = ''; filterChips(); search.focus(); });
    var toggle = form.querySelector('[data-dest-toggle]');
    if (toggle) toggle.addEventListener('click', function () {
      var body = form.querySelector('[data-dest-out-body]');
      body.hidden = !body.hidden;
      toggle.textContent = body.hidden ? 'Show' : 'Hide';
      toggle.setAttribute('aria-expanded', body.hidden ? 'false' : 'true');
    });
    var submit = form.querySelector('[data-new-submit]');
    form.addEventListener('htmx:beforeRequest', function () { if (submit) submit.textContent = 'Creating...'; });
    form.addEventListener('htmx:afterRequest', function () { if (submit) submit.textContent = 'Submit for Review'; });
  }

  function init(root) {
    root = root || doc;
    root.querySelectorAll('section[data-transfer-review]').forEach(initReview);
    root.querySelectorAll('form[data-tp-needs-photo], form[data-tp-needs-choice]').forEach(refreshStageForm);
    root.querySelectorAll('[data-carrier-panel]').forEach(initCarrier);
    root.querySelectorAll('form[data-transfer-new]').forEach(initNew);
  }

  doc.addEventListener('change', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    var form = t && t.closest('form[data-tp-needs-photo], form[data-tp-needs-choice]');
    if (form) refreshStageForm(form);
  });
  // The exception list's reject boxes.
  doc.addEventListener('input', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    if (!t || !t.matches('[data-reject-reason]')) return;
    var box = t.closest('form');
    box.querySelector('[data-reject-confirm]').disabled = !t.value.trim();
  });
  doc.addEventListener('click', function (e) {
    var t = e.target instanceof Element ? e.target.closest('[data-reject-cancel]') : null;
    if (!t) return;
    var details = t.closest('details');
    var reason = details.querySelector('[data-reject-reason]');
    reason.value = '';
    details.querySelector('[data-reject-confirm]').disabled = true;
    details.open = false;
  });
  doc.addEventListener('htmx:beforeRequest', function (e) {
    var form = e.target instanceof Element && e.target.closest('[data-review-form]');
    if (form) form.dataset.busy = '1';
  });
  doc.addEventListener('htmx:afterRequest', function (e) {
    var form = e.target instanceof Element && e.target.closest('[data-review-form]');
    if (form) {
      form.dataset.busy = '';
      var note = form.querySelector('textarea[name="note"]');
      if (note) note.dispatchEvent(new Event('input'));
    }
  });

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', function () { init(); });
  else init();
  doc.addEventListener('htmx:load', function (e) { if (e.target instanceof Element) init(e.target); });
})();
