/*
 * Harvella Operations: the stage panels of the waste report page (pages/waste/waste_detail).
 * The server decides every step again; this only opens, closes and enables the panels' forms.
 *
 *   section[data-waste-decision]  [data-choice-buttons] with button[data-open="approve"|"reject"]
 *     shows form[data-choice=…] in their place; button[data-cancel] clears its text and goes back.
 *   form[data-needs-text]    its submit button is enabled for a non-blank textarea.
 *   form[data-needs-choice]  its submit button is enabled once the select has a value.
 *   form[data-needs-photo]   its submit button is enabled once the photo is uploaded.
 */
(function () {
  'use strict';

  var doc = document;

  function refresh(form) {
    var button = form.querySelector('button[type="submit"]');
    if (!button) return;
    var ok = true;
    if (form.hasAttribute('data-needs-text')) {
      var text = form.querySelector('textarea');
      ok = !!text && text.value.trim() !== '';
    } else if (form.hasAttribute('data-needs-choice')) {
      var select = form.querySelector('select');
      ok = !!select && select.value !== '';
    } else if (form.hasAttribute('data-needs-photo')) {
      var photo = form.querySelector('.hv-photo input[type="hidden"]');
      ok = !!photo && photo.value !== '';
    }
    button.disabled = !ok;
  }

  function show(panel, choice) {
    panel.querySelector('[data-choice-buttons]').hidden = !!choice;
    panel.querySelectorAll('form[data-choice]').forEach(function (f) {
      f.hidden = f.getAttribute('data-choice') !== choice;
    });
  }

  doc.addEventListener('click', function (e) {
    var t = e.target instanceof Element ? e.target : null;
    var panel = t && t.closest('[data-waste-decision]');
    if (!panel) return;
    var open = t.closest('[data-open]');
    if (open) {
      show(panel, open.getAttribute('data-open'));
      var text = panel.querySelector('form[data-choice="' + open.getAttribute('data-open') + '"] textarea');
      if (text) text.focus();
      return;
    }
    var cancel = t.closest('[data-cancel]');
    if (cancel) {
      var form = cancel.closest('form');
      form.querySelectorAll('textarea').forEach(function (a) { a.value = ''; });
      refresh(form);
      show(panel, '');
    }
  });

  function onChange(e) {
    var t = e.target instanceof Element ? e.target : null;
    var form = t && t.closest('form[data-needs-text], form[data-needs-choice], form[data-needs-photo]');
    if (form) refresh(form);
  }
  doc.addEventListener('input', onChange);
  doc.addEventListener('change', onChange);

  function init() {
    doc.querySelectorAll('form[data-needs-text], form[data-needs-choice], form[data-needs-photo]').forEach(refresh);
  }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', init);
  else init();
})();
