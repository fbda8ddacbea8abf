/*
 * Dialog forms loaded by htmx into #hv-modal-slot.
 *
 * Markup contract:
 *  - [data-hv-modal]            a Bootstrap .modal; shown as soon as it is swapped in. A
 *                               hidden dialog stays in the slot until the next one replaces
 *                               it, so the answer to its form still reaches the page.
 *  - form[data-hv-validate]     the submit button stays disabled until the form is valid
 *                               (HTML constraints plus the rules below).
 *  - input[data-hv-unique]      JSON list of taken values (compared ignoring case and
 *                               surrounding blanks); message in data-hv-unique-message.
 *  - [data-hv-required-when=S]  required only while the checkbox S is checked.
 *  - input[data-hv-toggles=S]   a checkbox that shows/hides the block S.
 *  - [data-hv-clears=S]         changing this field empties the field S.
 *  - [data-hv-unit]             a preset <select data-hv-unit-choice> plus a text field
 *                               [data-hv-unit-text]; "Custom..." (value "") shows the text
 *                               field; [data-hv-unit-echo] elements repeat the unit.
 *  - [data-hv-pack-preview]     "1 <pack unit> = <pieces> <unit>" while the pack block is valid.
 *  - form[data-hv-close-on-submit]  closes its dialog at once on submit and shows a progress
 *                               toast (id data-hv-progress-id, text prefix + field value +
 *                               suffix); the server's answer replaces that toast by id.
 */
(function () {
  'use strict';

  function toast(opts) {
    if (window.hvToast) window.hvToast(opts);
  }

  function norm(v) {
    return String(v || '').trim().toLowerCase();
  }

  function validate(form) {
    form.querySelectorAll('[data-hv-required-when]').forEach(function (el) {
      var sw = form.querySelector(el.getAttribute('data-hv-required-when'));
      el.required = !!(sw && sw.checked);
    });
    form.querySelectorAll('input[data-hv-unique]').forEach(function (el) {
      var taken = [];
      try { taken = JSON.parse(el.getAttribute('data-hv-unique') || '[]'); } catch (e) {}
      var clash = !el.disabled && el.value.trim() !== '' &&
        taken.some(function (t) { return norm(t) === norm(el.value); });
      el.setCustomValidity(clash ? (el.getAttribute('data-hv-unique-message') || 'Already taken') : '');
      el.classList.toggle('is-invalid', clash);
      var fb = form.querySelector('[data-hv-error-for="' + el.name + '"]');
      if (fb) fb.textContent = clash ? el.validationMessage : '';
    });
    form.querySelectorAll('input[type=number][min]').forEach(function (el) {
      if (el.required && el.value !== '' && Number(el.value) <= 0 && el.min.indexOf('0.') === 0) {
        el.setCustomValidity('Must be above 0');
      } else if (el.validity.customError && el.validationMessage === 'Must be above 0') {
        el.setCustomValidity('');
      }
    });
    var ok = form.checkValidity();
    form.querySelectorAll('button[type=submit]').forEach(function (b) { b.disabled = !ok; });
    var dlg = form.closest('[data-hv-shortcuts]');
    if (dlg) dlg.setAttribute('data-hv-can-save', ok ? 'true' : 'false');
    return ok;
  }

  function syncUnit(scope) {
    scope.querySelectorAll('[data-hv-unit]').forEach(function (box) {
      var choice = box.querySelector('[data-hv-unit-choice]');
      var text = box.querySelector('[data-hv-unit-text]');
      if (!choice || !text) return;
      text.hidden = choice.value !== '';
      if (choice.value !== '') text.value = choice.value;
    });
    var form = scope.closest ? (scope.closest('form') || scope) : scope;
    var unitField = form.querySelector('[data-hv-unit-text]');
    var unit = unitField ? unitField.value.trim() : '';
    form.querySelectorAll('[data-hv-unit-echo]').forEach(function (e) { e.textContent = unit || 'unit'; });
    form.querySelectorAll('[data-hv-unit-note]').forEach(function (e) { e.hidden = !unit; });
    var packUnit = form.querySelector('[name=pack_unit]');
    var pieces = form.querySelector('[name=pieces_per_pack]');
    form.querySelectorAll('[data-hv-pack-echo]').forEach(function (e) {
      e.textContent = packUnit && packUnit.value.trim() ? packUnit.value.trim() : 'pack';
    });
    form.querySelectorAll('[data-hv-pack-preview]').forEach(function (e) {
      var n = pieces ? Number(pieces.value) : 0;
      var label = packUnit && packUnit.value.trim();
      e.textContent = label && n > 0 ? '1 ' + (label || 'Pack') + ' = ' + pieces.value.trim() + ' ' + (unit || 'unit') : '';
    });
  }

  function refresh(form) {
    form.querySelectorAll('input[data-hv-toggles]').forEach(function (sw) {
      var block = form.querySelector(sw.getAttribute('data-hv-toggles'));
      if (block) block.hidden = !sw.checked;
    });
    syncUnit(form);
    validate(form);
  }

  document.addEventListener('input', function (ev) {
    var form = ev.target.closest && ev.target.closest('form[data-hv-validate]');
    if (form) refresh(form);
  });
  document.addEventListener('change', function (ev) {
    var t = ev.target;
    if (t.matches && t.matches('[data-hv-clears]') ) {
      var other = document.querySelector(t.getAttribute('data-hv-clears'));
      if (other) other.value = '';
    }
    if (t.matches && t.matches('[data-hv-unit-choice]') && t.value === '') {
      var text = t.closest('[data-hv-unit]').querySelector('[data-hv-unit-text]');
      if (text) { text.value = ''; text.hidden = false; text.focus(); }
    }
    var form = t.closest && t.closest('form[data-hv-validate]');
    if (form) refresh(form);
  });

  document.addEventListener('submit', function (ev) {
    var form = ev.target;
    if (!form.matches('form[data-hv-close-on-submit]')) return;
    if (form.matches('[data-hv-validate]') && !validate(form)) {
      ev.preventDefault();
      return;
    }
    var field = form.querySelector('[name="' + (form.getAttribute('data-hv-progress-field') || '') + '"]');
    var text = (form.getAttribute('data-hv-progress-prefix') || '') + (field ? field.value.trim() : '') +
      (form.getAttribute('data-hv-progress-suffix') || '');
    toast({ kind: 'info', title: text, id: form.getAttribute('data-hv-progress-id') || undefined });
    var modal = form.closest('.modal');
    if (modal && window.bootstrap) window.bootstrap.Modal.getOrCreateInstance(modal).hide();
  }, true);

  function showModals(root) {
    root.querySelectorAll('[data-hv-modal]').forEach(function (m) {
      if (m.dataset.hvShown) return;
      m.dataset.hvShown = '1';
      m.querySelectorAll('form[data-hv-validate]').forEach(refresh);
      if (window.bootstrap) window.bootstrap.Modal.getOrCreateInstance(m).show();
    });
  }

  document.addEventListener('htmx:afterSettle', function (ev) { showModals(ev.target || document); });
  document.addEventListener('DOMContentLoaded', function () { showModals(document); });
})();
