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
 *  - datalist[data-hv-follows=S]  offers only its options whose data-category is the value
 *                               of the field S (all of them, once each, while S is empty).
 *  - [data-hv-unit]             a preset <select data-hv-unit-choice> plus a text field
 *                               [data-hv-unit-text]; "Custom..." (value "") shows the text
 *                               field; [data-hv-unit-echo] elements repeat the unit.
 *  - [data-hv-pack-preview]     "1 <pack unit> = <pieces> <unit>" while the pack block is valid.
 *  - form[data-hv-close-on-submit]  closes its dialog at once on submit and shows a progress
 *                               toast (id data-hv-progress-id, text prefix + field value +
 *                               suffix); the server's answer replaces that toast by id.
 *  - input[data-hv-lowercase]   trimmed and lower-cased when its form is submitted.
 *  - input[data-hv-check=RE]    on submit the trimmed value must match the regular expression
 *                               RE; otherwise the error toast data-hv-check-message is shown,
 *                               the field is focused and nothing is sent (the dialog stays).
 *  - [data-hv-count-checked=S]  shows how many checkboxes matching S inside its form are checked.
 *  - [data-hv-busy-label]       a submit button (or an element with hx-post) that, while its
 *                               htmx request runs, is disabled and shows a spinner and the label.
 *  - form[data-hv-busy-text]    a plain form: once sent, the same for its submit button, its
 *                               fields read-only, and submitting again does nothing (until
 *                               the page is shown again or the form gets "hv-form-idle").
 *  - A failed request of a close-on-submit form turns its progress toast into
 *    "Save failed: " + the server's message (app.js, unless the answer brings its own toast).
 *  - HX-Trigger "hv-modal-close"  a response carrying this event closes the dialog around the
 *                               element that made the request (forms that wait for their save
 *                               answer it on success; on failure they re-render with 422).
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
    // A required text field holding only blanks is as empty as an empty one (unless it has a
    // data-hv-check of its own, which names the fault when the form is sent).
    form.querySelectorAll('input:not([type=number]):not([type=checkbox]):not([type=radio]):not([data-hv-check]), ' +
        'textarea:not([data-hv-check])').forEach(function (el) {
      var blank = el.required && !el.disabled && el.value !== '' && el.value.trim() === '';
      if (blank) el.setCustomValidity('Required');
      else if (el.validity.customError && el.validationMessage === 'Required') el.setCustomValidity('');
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

  // Suggestions that follow another field: the options of datalist[data-hv-follows=S] whose
  // data-category equals the trimmed value of S, or all of them (each value once) when S is
  // empty.
  function syncFollowers(form) {
    form.querySelectorAll('datalist[data-hv-follows]').forEach(function (list) {
      var source = form.querySelector(list.getAttribute('data-hv-follows'));
      var wanted = source ? source.value.trim() : '';
      var seen = Object.create(null);
      list.querySelectorAll('option').forEach(function (o) {
        var show = (!wanted || o.getAttribute('data-category') === wanted) && !seen[o.value];
        if (show) seen[o.value] = true;
        o.disabled = !show;
      });
    });
  }

  function refresh(form) {
    form.querySelectorAll('input[data-hv-toggles]').forEach(function (sw) {
      var block = form.querySelector(sw.getAttribute('data-hv-toggles'));
      if (block) block.hidden = !sw.checked;
    });
    syncFollowers(form);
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

  // Registered before the close-on-submit handler so that a refused check keeps the dialog.
  document.addEventListener('submit', function (ev) {
    var form = ev.target;
    form.querySelectorAll('input[data-hv-lowercase]').forEach(function (el) {
      el.value = norm(el.value);
    });
    var fields = form.querySelectorAll('input[data-hv-check]');
    for (var i = 0; i < fields.length; i++) {
      var el = fields[i];
      var re;
      try { re = new RegExp(el.getAttribute('data-hv-check')); } catch (e) { continue; }
      if (re.test(el.value.trim())) continue;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      toast({ kind: 'error', title: el.getAttribute('data-hv-check-message') || 'Check this field' });
      el.focus();
      return;
    }
  }, true);

  document.addEventListener('submit', function (ev) {
    var form = ev.target;
    if (!form.matches('form[data-hv-close-on-submit], form[data-hv-progress-id]')) return;
    if (form.matches('[data-hv-validate]') && !validate(form)) {
      ev.preventDefault();
      return;
    }
    var field = form.querySelector('[name="' + (form.getAttribute('data-hv-progress-field') || '') + '"]');
    var text = (form.getAttribute('data-hv-progress-prefix') || '') + (field ? field.value.trim() : '') +
      (form.getAttribute('data-hv-progress-suffix') || '');
    toast({ kind: 'info', title: text, id: form.getAttribute('data-hv-progress-id') || undefined });
    if (form.matches('[data-hv-close-on-submit]')) hideModal(form.closest('.modal'));
  }, true);

  function countChecked(scope) {
    scope.querySelectorAll('[data-hv-count-checked]').forEach(function (el) {
      var form = el.closest('form') || document;
      el.textContent = String(form.querySelectorAll(el.getAttribute('data-hv-count-checked') + ':checked').length);
    });
  }
  document.addEventListener('change', function (ev) {
    var form = ev.target.closest && ev.target.closest('form');
    if (form && ev.target.type === 'checkbox') countChecked(form);
  });

  // A plain (non-htmx) form with data-hv-busy-text: once sent, its submit button shows the
  // text with a spinner and is disabled, its fields are read-only and a second submit does
  // nothing, until the browser shows the next page (or comes back to this one).
  document.addEventListener('submit', function (ev) {
    var form = ev.target;
    if (!form.matches('form[data-hv-busy-text]') || form.hasAttribute('hx-post')) return;
    if (form.dataset.hvBusy) {
      ev.preventDefault();
      return;
    }
    if (ev.defaultPrevented) return;
    form.dataset.hvBusy = '1';
    var button = ev.submitter || form.querySelector('button[type=submit]');
    if (button) {
      button.dataset.hvIdle = button.innerHTML;
      var spin = document.createElement('span');
      spin.className = 'spinner-border spinner-border-sm me-2';
      spin.setAttribute('aria-hidden', 'true');
      button.replaceChildren(spin, document.createTextNode(form.getAttribute('data-hv-busy-text')));
      // Disabled after the submission has collected the form's fields.
      setTimeout(function () { button.disabled = true; }, 0);
    }
    form.querySelectorAll('input, textarea').forEach(function (el) { el.readOnly = true; });
  });
  function idle(form) {
    delete form.dataset.hvBusy;
    form.querySelectorAll('input, textarea').forEach(function (el) { el.readOnly = false; });
    form.querySelectorAll('button[data-hv-idle]').forEach(function (b) {
      b.innerHTML = b.dataset.hvIdle;
      delete b.dataset.hvIdle;
      b.disabled = false;
    });
  }
  window.addEventListener('pageshow', function () {
    document.querySelectorAll('form[data-hv-busy]').forEach(idle);
  });
  // A form sent by script whose sending failed is usable again.
  document.addEventListener('hv-form-idle', function (ev) {
    if (ev.target.matches && ev.target.matches('form[data-hv-busy]')) idle(ev.target);
  });

  function busyButtons(elt) {
    if (elt.matches('[data-hv-busy-label]')) return [elt];
    return Array.prototype.slice.call(elt.querySelectorAll('button[type=submit][data-hv-busy-label]'));
  }
  document.addEventListener('htmx:beforeRequest', function (ev) {
    busyButtons(ev.detail.elt).forEach(function (b) {
      if (b.dataset.hvIdle !== undefined) return;
      b.dataset.hvIdle = b.innerHTML;
      b.disabled = true;
      var spin = document.createElement('span');
      spin.className = 'spinner-border spinner-border-sm me-2';
      spin.setAttribute('aria-hidden', 'true');
      b.replaceChildren(spin, document.createTextNode(b.getAttribute('data-hv-busy-label')));
    });
  });
  document.addEventListener('htmx:afterRequest', function (ev) {
    busyButtons(ev.detail.elt).forEach(function (b) {
      if (b.dataset.hvIdle === undefined) return;
      b.innerHTML = b.dataset.hvIdle;
      delete b.dataset.hvIdle;
      b.disabled = false;
    });
  });

  // Bootstrap ignores hide() while a dialog is still fading in, so a quick answer (or a quick
  // Enter) would leave it open: such a dialog closes as soon as it is shown.
  document.addEventListener('show.bs.modal', function (ev) { ev.target.dataset.hvOpening = '1'; });
  document.addEventListener('shown.bs.modal', function (ev) { delete ev.target.dataset.hvOpening; });
  function hideModal(modal) {
    if (!modal || !window.bootstrap) return;
    var instance = window.bootstrap.Modal.getOrCreateInstance(modal);
    if (modal.dataset.hvOpening) {
      modal.addEventListener('shown.bs.modal', function () { instance.hide(); }, { once: true });
    } else {
      instance.hide();
    }
  }

  document.addEventListener('hv-modal-close', function (ev) {
    hideModal(ev.target.closest && ev.target.closest('.modal'));
  });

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
