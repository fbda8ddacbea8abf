/*
 * Harvella Operations: browser behaviours over server-rendered markup.
 *
 * Plain ES2019, no framework, no build step. Load it after htmx and the Bootstrap bundle:
 *
 *   <link rel="stylesheet" href=".../bootstrap.min.css">
 *   <link rel="stylesheet" href=".../bootstrap-icons.min.css">
 *   <link rel="stylesheet" href="/app.css">
 *   <script src=".../htmx.min.js" defer></script>
 *   <script src=".../bootstrap.bundle.min.js" defer></script>
 *   <script src="/app.js" defer></script>
 *
 * Every behaviour is attached by event delegation or by a watcher on inserted nodes, so markup
 * swapped in later by htmx works the same as markup present at load.
 *
 * ============================================================================================
 * MARKUP CONTRACT (what the server renders; keep it stable)
 * ============================================================================================
 *
 * CSRF
 *   <meta name="csrf-token" content="TOKEN">   in <head>.
 *   Every htmx request and every fetch made by this file sends the header X-CSRF-Token: TOKEN.
 *   Plain (non-htmx) forms carry their own hidden token field.
 *   htmx response handling: 204 no swap; 2xx/3xx swap; 422 swap (a form re-rendered with its
 *   errors); other 4xx/5xx no swap. HX-Trigger headers are honoured on every status.
 *
 * TOASTS
 *   JS:     hvToast({kind, title, description, id, duration})
 *           kind "success" | "error" | "info" (anything else shows as info); a toast whose id
 *           equals a shown toast's id replaces it in place; duration in ms (default 5000,
 *           errors 8000, 0 = stays until closed); action {label, href} adds a link button.
 *   Flash:  <script type="application/json" id="hv-flash">[{"kind":..,"title":..,"description":..}]</script>
 *           anywhere in the page (also inside htmx-swapped content); each list is shown once.
 *   htmx:   response header  HX-Trigger: {"hv-toast": {"kind":"success","title":"Saved","id":"x"}}
 *           (the value may also be a list of such objects). Never use the key "target" in it.
 *   The container <div id="hv-toasts"> is created on demand (fixed, top right).
 *
 * QUANTITY STEPPER
 *   <div class="hv-stepper [hv-stepper-compact]" data-integer="true|false" data-min="0" data-max="5">
 *     <button type="button" data-step="-1" aria-label="Decrease">−</button>
 *     <input class="form-control [is-invalid]" name="qty" value="3" aria-label="Quantity" [disabled]>
 *     <button type="button" data-step="1" aria-label="Increase">+</button>
 *     <small class="hv-stepper-suffix">Box</small>            (optional)
 *   </div>
 *   data-min defaults to 0, data-max is optional, data-integer defaults to false.
 *   A commit (leaving the field, Enter, a button, Up/Down) writes the normalised number into the
 *   input's value and, when the committed number changed, dispatches a bubbling "change" event
 *   on the input (the browser's own change events of the field are swallowed, so listeners such
 *   as hx-trigger="change" only see committed numbers). Uncommitted text is committed before
 *   the enclosing form submits. Clearing the field commits 0 (min is not applied to an empty
 *   field). Whole mode (a count of packs) keeps digits only: a decimal separator typed or pasted
 *   ends the number and what follows it is dropped ("2.9" -> 2), by pack_units.js's rule.
 *
 * DIALOG KEYBOARD SHORTCUTS
 *   <div class="modal" data-hv-shortcuts [data-hv-submit="#form-id"] [data-hv-can-save="false"]>
 *   or <dialog data-hv-shortcuts ...>. While it is open: Ctrl/Cmd+Enter submits from anywhere,
 *   plain Enter from any field but a textarea or contenteditable. Ignored on buttons, inside an
 *   open listbox/option/expanded combobox, and when saving is not allowed
 *   (data-hv-can-save="false" on the dialog, or the form's submit button disabled).
 *   Submitting = form.requestSubmit(submit button) on data-hv-submit's form or the first form
 *   inside the dialog.
 *
 * COMMAND PALETTE
 *   Trigger:  <button type="button" class="hv-search-btn" data-hv-palette-open>
 *               <i class="bi bi-search"></i><span>Search...</span><kbd class="hv-search-hint">⌘K</kbd>
 *             </button>
 *   Entries:  <script type="application/json" id="hv-palette">[{"label":"Dashboard","path":"/","keywords":"home main"}, ...]</script>
 *   Ctrl/Cmd+K, or "/" outside text fields, toggles it. Paths must be local ("/...").
 *
 * CONFIRMATION
 *   JS:     hvConfirm({title, description, confirmLabel, cancelLabel, variant, onConfirm})
 *           -> Promise<boolean> (false when cancelled). variant "default" | "destructive".
 *           onConfirm (optional, may return a promise) runs with a spinner on the confirm
 *           button and both buttons disabled; the dialog closes when it settles (a rejection
 *           closes it and rejects the returned promise).
 *   Markup: <form data-hv-confirm="Delete this item?"> or <button data-hv-confirm="..." hx-post="...">
 *           [data-hv-confirm-description="..."] [data-hv-confirm-label="Delete"]
 *           [data-hv-confirm-variant="destructive"]
 *           The submit or click goes ahead only after confirming; while its htmx request runs
 *           the dialog shows the spinner.
 *
 * PHOTO UPLOAD
 *   <div class="hv-photo" data-name="photo_url" data-label="Upload photo" data-required="true"
 *        data-upload-url="/uploads" [data-capture="environment"]>
 *     <input type="hidden" name="photo_url" value="">
 *   </div>
 *   POSTs multipart field "file" (plus X-CSRF-Token) to data-upload-url; expects JSON
 *   {"file_url": "..."} or, on failure, {"error": "message"}. Files over 10 MB and non-images
 *   are refused before uploading. The hidden input receives the URL and a bubbling "change".
 *
 * OFFLINE BANNER
 *   <div id="hv-offline" class="hv-offline" role="status" hidden>
 *     <i class="bi bi-wifi-off"></i> <strong>You're offline.</strong>
 *     <span>Saves will fail until your connection is back.</span>
 *   </div>
 *
 * ERROR PAGE BUTTONS
 *   <button type="button" data-hv-retry[="#hv-page"]>Try again</button>
 *     re-requests the current URL with htmx and swaps the given area (default #hv-page, taken
 *     from the response with the same selector); reloads when htmx or the area is missing.
 *   <button type="button" data-hv-reload>Reload page</button>   reloads the page.
 *
 * SIDEBAR DRAWER
 *   <aside id="hv-sidebar" class="offcanvas-lg offcanvas-start hv-sidebar" tabindex="-1">...</aside>
 *   opened by <button data-bs-toggle="offcanvas" data-bs-target="#hv-sidebar">; following a
 *   link inside it closes the drawer. (Do not put data-bs-dismiss on the links.)
 *
 * SIGN-IN AND SIGN-OUT
 *   <form method="post" action="/login" data-hv-signin>   (also the invitation link's form)
 *     sent with fetch; the page its answer leads to replaces the current one in the history,
 *     so Back does not show the form again. The toasts that answer brought (its flash) are
 *     shown on that page. Without JavaScript it stays a plain form.
 *   <form method="post" action="/logout" data-hv-signout>
 *     sent with fetch; once the server has signed out, every other open page of the
 *     application goes to /login (BroadcastChannel, or a storage event where that is missing).
 *
 * STATUS BADGE (CSS only)
 *   <span class="hv-badge hv-badge-emerald"><span class="hv-badge-dot" aria-hidden="true"></span>Approved</span>
 *   tones: muted blue indigo amber emerald orange violet purple sky red cyan fuchsia teal
 *   slate zinc (the dot span may be left out; the pill then draws its own dot).
 * ============================================================================================
 */
(function () {
  'use strict';

  var doc = document;

  // ------------------------------------------------------------------------------------------
  // Helpers

  function h(tag, attrs, children) {
    var node = doc.createElement(tag);
    if (attrs) {
      Object.keys(attrs).forEach(function (key) {
        var v = attrs[key];
        if (v === null || v === undefined || v === false) return;
        if (key === 'text') node.textContent = v;
        else node.setAttribute(key, v === true ? '' : String(v));
      });
    }
    (children || []).forEach(function (c) {
      if (c === null || c === undefined) return;
      node.appendChild(typeof c === 'string' ? doc.createTextNode(c) : c);
    });
    return node;
  }

  function icon(name) {
    return h('i', { class: 'bi ' + name, 'aria-hidden': 'true' });
  }

  function csrfToken() {
    var meta = doc.querySelector('meta[name="csrf-token"]');
    return meta ? meta.getAttribute('content') || '' : '';
  }

  function readJsonScript(script) {
    try {
      return JSON.parse(script.textContent || 'null');
    } catch (err) {
      console.warn('[hv] invalid JSON in #' + script.id, err);
      return null;
    }
  }

  var NON_TEXT_INPUTS = [
    'button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'hidden'
  ];

  function isTextField(node) {
    if (!node || node.nodeType !== 1) return false;
    if (node.isContentEditable) return true;
    var tag = node.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
    if (tag !== 'INPUT') return false;
    return NON_TEXT_INPUTS.indexOf((node.getAttribute('type') || 'text').toLowerCase()) < 0;
  }

  function closestEl(node, selector) {
    return node && node.nodeType === 1 ? node.closest(selector) : null;
  }

  function eachMatch(root, selector, fn) {
    if (root.nodeType !== 1 && root.nodeType !== 9) return;
    if (root.nodeType === 1 && root.matches(selector)) fn(root);
    Array.prototype.forEach.call(root.querySelectorAll(selector), fn);
  }

  // Our own dialogs live in the top layer above Bootstrap modals; Bootstrap's focus trap
  // listens for focusin on the document and would pull focus back into its modal.
  function shieldFocus(dialog) {
    dialog.addEventListener('focusin', function (e) {
      e.stopPropagation();
    });
  }

  function isLocalPath(path) {
    return typeof path === 'string' && path.charAt(0) === '/' && path.charAt(1) !== '/' &&
      path.charAt(1) !== '\\';
  }

  // ------------------------------------------------------------------------------------------
  // CSRF and htmx configuration

  doc.addEventListener('htmx:configRequest', function (e) {
    var token = csrfToken();
    if (token && e.detail && e.detail.headers) e.detail.headers['X-CSRF-Token'] = token;
  });

  function configureHtmx() {
    if (!window.htmx || configureHtmx.done) return;
    configureHtmx.done = true;
    window.htmx.config.responseHandling = [
      { code: '204', swap: false },
      { code: '[23]..', swap: true },
      { code: '422', swap: true, error: false },
      { code: '[45]..', swap: false, error: true }
    ];
  }

  // A failed htmx request whose answer brings no toast of its own would otherwise pass in
  // silence. The server's message (JSON {"error": ...}) is shown when there is one; a dialog
  // that closed on submit turns its progress toast into "Save failed: ...".
  var REQUEST_FALLBACK = {
    403: "You don't have access to that page",
    503: 'The service is unavailable. Try again in a moment.'
  };

  function serverMessage(xhr) {
    var type = xhr.getResponseHeader('Content-Type') || '';
    if (type.indexOf('application/json') < 0) return '';
    try {
      var body = JSON.parse(xhr.responseText);
      return body && typeof body.error === 'string' ? body.error : '';
    } catch (err) {
      return '';
    }
  }

  function requestFailed(e, message) {
    var elt = e.detail && e.detail.elt;
    var form = elt && closestEl(elt, 'form[data-hv-close-on-submit], form[data-hv-progress-id]');
    if (form) {
      hvToast({ kind: 'error', title: 'Save failed: ' + (message || 'Unknown error'),
        id: form.getAttribute('data-hv-progress-id') || undefined });
    } else {
      hvToast({ kind: 'error', title: message || 'Something went wrong. Please try again.' });
    }
  }

  doc.addEventListener('htmx:responseError', function (e) {
    var xhr = e.detail && e.detail.xhr;
    if (!xhr || /hv-toast/.test(xhr.getResponseHeader('HX-Trigger') || '')) return;
    requestFailed(e, serverMessage(xhr) || REQUEST_FALLBACK[xhr.status] || '');
  });
  doc.addEventListener('htmx:sendError', function (e) {
    requestFailed(e, 'Network error — check your internet connection.');
  });

  function hvFetch(url, options) {
    options = options || {};
    var headers = new Headers(options.headers || {});
    var token = csrfToken();
    if (token) headers.set('X-CSRF-Token', token);
    options.headers = headers;
    if (!options.credentials) options.credentials = 'same-origin';
    return fetch(url, options);
  }

  // ------------------------------------------------------------------------------------------
  // Toasts

  var TOAST_KINDS = {
    success: 'bi-check-circle-fill',
    error: 'bi-x-circle-fill',
    info: 'bi-info-circle-fill'
  };
  var toastTimers = new WeakMap();

  function toastContainer() {
    var container = doc.getElementById('hv-toasts');
    if (!container) {
      container = h('div', { id: 'hv-toasts', class: 'hv-toasts', 'aria-live': 'polite' });
      doc.body.appendChild(container);
    }
    return container;
  }

  function stopToastTimer(node) {
    var t = toastTimers.get(node);
    if (t) clearTimeout(t);
    toastTimers.delete(node);
  }

  function startToastTimer(node, ms) {
    stopToastTimer(node);
    if (ms > 0) toastTimers.set(node, setTimeout(function () { dismissToast(node); }, ms));
  }

  function dismissToast(node) {
    stopToastTimer(node);
    if (!node.parentNode) return;
    node.classList.add('hv-toast-leaving');
    setTimeout(function () {
      if (node.parentNode) node.parentNode.removeChild(node);
    }, 150);
  }

  function hvToast(opts) {
    opts = opts || {};
    var kind = TOAST_KINDS[opts.kind] ? opts.kind : 'info';
    var id = opts.id === undefined || opts.id === null ? '' : String(opts.id);
    var duration = typeof opts.duration === 'number' ? opts.duration : kind === 'error' ? 8000 : 5000;

    var close = h('button', { type: 'button', class: 'btn-close hv-toast-close', 'aria-label': 'Close' });
    var node = h('div', {
      class: 'hv-toast hv-toast-' + kind,
      role: kind === 'error' ? 'alert' : 'status',
      'data-id': id || null
    }, [
      h('span', { class: 'hv-toast-icon' }, [icon(TOAST_KINDS[kind])]),
      h('div', { class: 'hv-toast-body' }, [
        h('div', { class: 'hv-toast-title', text: opts.title || '' }),
        opts.description ? h('div', { class: 'hv-toast-description', text: opts.description }) : null,
        opts.action && opts.action.href ? h('a', {
          class: 'btn btn-sm btn-light hv-toast-action', href: opts.action.href, text: opts.action.label || 'Open'
        }) : null
      ]),
      close
    ]);
    close.addEventListener('click', function () { dismissToast(node); });
    node.addEventListener('mouseenter', function () { stopToastTimer(node); });
    node.addEventListener('mouseleave', function () { startToastTimer(node, duration); });

    var container = toastContainer();
    var previous = null;
    if (id) {
      Array.prototype.forEach.call(container.children, function (child) {
        if (child.getAttribute('data-id') === id && !child.classList.contains('hv-toast-leaving')) {
          previous = child;
        }
      });
    }
    if (previous) {
      stopToastTimer(previous);
      container.replaceChild(node, previous);
    } else {
      container.appendChild(node);
    }
    startToastTimer(node, duration);
    return node;
  }

  function showToastPayload(payload) {
    if (!payload) return;
    if (Array.isArray(payload)) {
      payload.forEach(showToastPayload);
    } else if (typeof payload === 'string') {
      hvToast({ kind: 'info', title: payload });
    } else if (typeof payload === 'object') {
      // htmx wraps non-object HX-Trigger values as {value: ...}
      if (payload.value !== undefined && payload.title === undefined) showToastPayload(payload.value);
      else hvToast(payload);
    }
  }

  doc.addEventListener('hv-toast', function (e) {
    showToastPayload(e.detail);
  });

  var shownFlash = new WeakSet();

  function showFlash(root) {
    eachMatch(root, 'script#hv-flash', function (script) {
      if (shownFlash.has(script) || script.hasAttribute('data-hv-shown')) return;
      shownFlash.add(script);
      script.setAttribute('data-hv-shown', '');
      showToastPayload(readJsonScript(script));
    });
  }

  // ------------------------------------------------------------------------------------------
  // Quantity stepper

  var STEPPER_INPUT = '.hv-stepper input';
  // Whole mode counts packs: a decimal separator ends the number (pack_units.js wholePackText),
  // so "." and "," go through and cut the fraction; these keys are refused outright.
  var INTEGER_REFUSED_KEYS = ['e', 'E', '+', '-'];
  var DECIMAL_SEPARATOR = /[.,\u066B]/;
  var committedText = new WeakMap();
  // The whole part kept when a typed fraction was dropped: digits typed right after it belong
  // to that fraction and are dropped too ("2.9" keeps 2, never 29).
  var droppedFraction = new WeakMap();

  function stepperOf(input) {
    return input.closest('.hv-stepper');
  }

  function stepperConfig(stepper) {
    var min = Number(stepper.getAttribute('data-min'));
    var maxAttr = stepper.getAttribute('data-max');
    var max = maxAttr === null || maxAttr.trim() === '' ? null : Number(maxAttr);
    return {
      integer: stepper.getAttribute('data-integer') === 'true',
      min: stepper.hasAttribute('data-min') && !isNaN(min) ? min : 0,
      max: max !== null && !isNaN(max) ? max : null
    };
  }

  function formatQuantity(value) {
    if (value === null || value === undefined || value === '' || isNaN(Number(value))) return '';
    var n = Number(value);
    var whole = Math.round(n);
    if (Math.abs(n - whole) < 1e-9) return String(whole === 0 ? 0 : whole);
    return String(n);
  }

  // The number a commit of `text` gives (the shared entry rule of pack_units.js).
  function normaliseQuantity(text, cfg) {
    if (String(text).trim() === '') return 0;
    var n = window.hvPackUnits.readEntry(text, cfg.integer);
    if (n === null) n = 0;
    if (n < cfg.min) n = cfg.min;
    if (cfg.max !== null && n > cfg.max) n = cfg.max;
    return n;
  }

  function updateStepperButtons(stepper) {
    var input = stepper.querySelector('input');
    if (!input) return;
    var cfg = stepperConfig(stepper);
    var current = Number(committedText.has(input) ? committedText.get(input) : input.value) || 0;
    Array.prototype.forEach.call(stepper.querySelectorAll('button[data-step]'), function (btn) {
      var step = Number(btn.getAttribute('data-step'));
      btn.disabled = input.disabled || input.readOnly ||
        (step < 0 && current <= cfg.min) || (step > 0 && cfg.max !== null && current >= cfg.max);
    });
  }

  function commitStepper(input, text) {
    var stepper = stepperOf(input);
    if (!stepper) return null;
    if (text === undefined) text = input.value;
    droppedFraction.delete(input);
    // Committing the committed text again changes nothing (a cleared field's 0 stays below min).
    if (text !== '' && committedText.get(input) === text) {
      updateStepperButtons(stepper);
      return Number(text);
    }
    var value = normaliseQuantity(text, stepperConfig(stepper));
    var shown = formatQuantity(value);
    input.value = shown;
    var changed = committedText.get(input) !== shown;
    committedText.set(input, shown);
    updateStepperButtons(stepper);
    if (changed) input.dispatchEvent(new Event('change', { bubbles: true }));
    return value;
  }

  function stepStepper(input, delta) {
    var n = Number(input.value.trim() === '' ? 0 : input.value);
    if (isNaN(n)) n = 0;
    commitStepper(input, String(n + delta));
  }

  function commitSteppersIn(root) {
    if (!root) return;
    Array.prototype.forEach.call(root.querySelectorAll(STEPPER_INPUT), function (input) {
      if (!input.disabled) commitStepper(input);
    });
  }

  function enhanceStepper(stepper) {
    var input = stepper.querySelector('input');
    if (!input) return;
    var cfg = stepperConfig(stepper);
    input.setAttribute('inputmode', cfg.integer ? 'numeric' : 'decimal');
    input.setAttribute('autocomplete', 'off');
    input.addEventListener('wheel', onStepperWheel, { passive: false });
    if (!input.hasAttribute('type')) input.setAttribute('type', 'text');
    if (!committedText.has(input)) {
      input.value = formatQuantity(input.value);
      committedText.set(input, input.value);
    }
    Array.prototype.forEach.call(stepper.querySelectorAll('button[data-step]'), function (btn) {
      btn.setAttribute('tabindex', '-1');
      if (!btn.hasAttribute('type')) btn.setAttribute('type', 'button');
    });
    updateStepperButtons(stepper);
  }

  // The browser's own change events carry uncommitted text: swallow them and commit instead.
  window.addEventListener('change', function (e) {
    var input = e.target;
    if (!e.isTrusted || !closestEl(input, STEPPER_INPUT)) return;
    e.stopImmediatePropagation();
    commitStepper(input);
  }, true);

  doc.addEventListener('focusout', function (e) {
    if (closestEl(e.target, STEPPER_INPUT)) commitStepper(e.target);
  });

  doc.addEventListener('keydown', function (e) {
    var input = e.target;
    if (e.defaultPrevented || !closestEl(input, STEPPER_INPUT) || input.readOnly) return;
    var cfg = stepperConfig(stepperOf(input));
    if (e.key === 'Enter') {
      e.preventDefault();
      commitStepper(input);
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      stepStepper(input, e.key === 'ArrowUp' ? 1 : -1);
    } else if (cfg.integer && !e.ctrlKey && !e.metaKey && !e.altKey &&
               INTEGER_REFUSED_KEYS.indexOf(e.key) >= 0) {
      e.preventDefault();
    }
  });

  function isWholeStepperInput(input) {
    return !!closestEl(input, STEPPER_INPUT) && stepperConfig(stepperOf(input)).integer;
  }

  // Digits typed at the end of a field whose fraction was just dropped are that fraction's.
  doc.addEventListener('beforeinput', function (e) {
    var input = e.target;
    if (!isWholeStepperInput(input) || !droppedFraction.has(input)) return;
    var atEnd = input.selectionStart === input.selectionEnd && input.selectionEnd === input.value.length;
    if (atEnd && input.value === droppedFraction.get(input) && e.inputType === 'insertText' &&
        /^[0-9]+$/.test(e.data || '') && e.cancelable) {
      e.preventDefault();
      return;
    }
    if (!atEnd || e.inputType !== 'insertText') droppedFraction.delete(input);
  });

  doc.addEventListener('input', function (e) {
    var input = e.target;
    if (!isWholeStepperInput(input)) return;
    var text = input.value;
    var kept = droppedFraction.get(input);
    // Where the digit could not be refused before it landed (some on-screen keyboards).
    if (kept !== undefined && text.length > kept.length && text.indexOf(kept) === 0 &&
        /^[0-9]+$/.test(text.slice(kept.length))) text = kept;
    var filtered = window.hvPackUnits.wholePackText(text);
    if (DECIMAL_SEPARATOR.test(text)) droppedFraction.set(input, filtered);
    if (filtered !== input.value) input.value = filtered;
  });

  doc.addEventListener('focusin', function (e) { droppedFraction.delete(e.target); });

  doc.addEventListener('paste', function (e) {
    var input = e.target;
    if (!closestEl(input, STEPPER_INPUT) || input.readOnly) return;
    if (!stepperConfig(stepperOf(input)).integer) return;
    var text = e.clipboardData ? e.clipboardData.getData('text') : '';
    if (!/[.,eE\u066B]/.test(text)) return;
    e.preventDefault();
    // "3.7" is 3 packs, never 37.
    commitStepper(input, window.hvPackUnits.wholePackText(text) || '0');
  });

  doc.addEventListener('click', function (e) {
    var btn = closestEl(e.target, '.hv-stepper button[data-step]');
    if (!btn || btn.disabled) return;
    var input = stepperOf(btn).querySelector('input');
    if (!input || input.disabled || input.readOnly) return;
    e.preventDefault();
    stepStepper(input, Number(btn.getAttribute('data-step')) || 0);
  });

  // Bound on each field rather than delegated: a listener that is not passive makes the
  // browser hit-test the wheel before scrolling, so it reliably lands on the field under it.
  function onStepperWheel(e) {
    if (doc.activeElement === e.currentTarget) e.currentTarget.blur();
  }

  // Commit typed text before a form is submitted (runs before htmx reads the values).
  window.addEventListener('submit', function (e) {
    if (e.target && e.target.tagName === 'FORM') commitSteppersIn(e.target);
  }, true);

  // ------------------------------------------------------------------------------------------
  // Dialog keyboard shortcuts

  function openShortcutDialogs() {
    return Array.prototype.filter.call(
      doc.querySelectorAll('.modal.show[data-hv-shortcuts], dialog[open][data-hv-shortcuts]'),
      function (d) { return d.getClientRects().length > 0 || d.tagName === 'DIALOG'; });
  }

  function dialogForm(dialog) {
    var sel = dialog.getAttribute('data-hv-submit');
    var form = sel ? doc.querySelector(sel) : dialog.querySelector('form');
    return form && form.tagName === 'FORM' ? form : null;
  }

  function submitButtonOf(form) {
    return Array.prototype.find.call(form.elements, function (el) {
      return (el.tagName === 'BUTTON' || el.tagName === 'INPUT') && el.type === 'submit';
    }) || null;
  }

  function canSave(dialog, form) {
    if (dialog.getAttribute('data-hv-can-save') === 'false') return false;
    var submit = submitButtonOf(form);
    return !(submit && submit.disabled);
  }

  window.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' || e.isComposing) return;
    var dialogs = openShortcutDialogs();
    if (!dialogs.length) return;
    var target = e.target;
    var modifier = e.ctrlKey || e.metaKey;
    if (!modifier && target && target.nodeType === 1 &&
        (target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
    if (closestEl(target, 'button, [role="button"], input[type="button"], input[type="submit"], input[type="reset"]')) return;
    if (closestEl(target, '[role="listbox"], [role="option"], [role="combobox"][aria-expanded="true"]')) return;
    var dialog = dialogs.filter(function (d) { return d.contains(target); })[0] ||
      dialogs[dialogs.length - 1];
    var form = dialogForm(dialog);
    if (!form || !canSave(dialog, form)) return;
    e.preventDefault();
    e.stopPropagation();
    commitSteppersIn(form);
    var submit = submitButtonOf(form);
    if (submit && submit.form === form) form.requestSubmit(submit);
    else form.requestSubmit();
  }, true);

  // ------------------------------------------------------------------------------------------
  // Command palette

  var palette = null;

  function paletteEntries() {
    var script = doc.getElementById('hv-palette');
    var list = script ? readJsonScript(script) : null;
    return Array.isArray(list) ? list.filter(function (e) { return e && e.label && isLocalPath(e.path); }) : [];
  }

  function matchesQuery(entry, query) {
    var terms = query.toLowerCase().split(/\s+/).filter(Boolean);
    var hay = (entry.label + ' ' + (entry.keywords || '')).toLowerCase();
    return terms.every(function (t) { return hay.indexOf(t) >= 0; });
  }

  function buildPalette() {
    var input = h('input', {
      type: 'text', class: 'hv-palette-input', role: 'combobox', 'aria-expanded': 'true',
      'aria-controls': 'hv-palette-list', 'aria-autocomplete': 'list', autocomplete: 'off',
      spellcheck: 'false', placeholder: 'Search pages, actions...', 'aria-label': 'Search pages, actions...'
    });
    var options = h('div', { role: 'group', 'aria-labelledby': 'hv-palette-heading' });
    var group = h('div', { class: 'hv-palette-group' }, [
      h('div', { class: 'hv-palette-heading', id: 'hv-palette-heading', text: 'Pages & Actions' }),
      options
    ]);
    var empty = h('div', { class: 'hv-palette-empty', text: 'No results found.', hidden: true });
    var list = h('div', { id: 'hv-palette-list', class: 'hv-palette-list', role: 'listbox', 'aria-label': 'Pages & Actions' },
      [group, empty]);
    var dialog = h('dialog', { class: 'hv-palette', 'aria-label': 'Search' }, [
      h('div', { class: 'hv-palette-panel' }, [
        h('div', { class: 'hv-palette-search' }, [icon('bi-search'), input]),
        list
      ])
    ]);
    shieldFocus(dialog);

    var state = { dialog: dialog, input: input, options: options, group: group, empty: empty, active: -1, shown: [] };

    function setActive(i) {
      var items = options.children;
      if (!items.length) { state.active = -1; input.removeAttribute('aria-activedescendant'); return; }
      i = Math.max(0, Math.min(items.length - 1, i));
      state.active = i;
      Array.prototype.forEach.call(items, function (item, k) {
        item.setAttribute('aria-selected', k === i ? 'true' : 'false');
      });
      input.setAttribute('aria-activedescendant', items[i].id);
      items[i].scrollIntoView({ block: 'nearest' });
    }

    function render() {
      var q = input.value.trim();
      state.shown = state.entries.filter(function (e) { return !q || matchesQuery(e, q); });
      options.textContent = '';
      state.shown.forEach(function (entry, k) {
        var item = h('div', { class: 'hv-palette-item', role: 'option', id: 'hv-palette-opt-' + k, 'aria-selected': 'false' },
          [icon('bi-arrow-return-right'), h('span', { text: entry.label })]);
        item.addEventListener('mousemove', function () { if (state.active !== k) setActive(k); });
        item.addEventListener('click', function () { choose(k); });
        options.appendChild(item);
      });
      group.hidden = state.shown.length === 0;
      empty.hidden = state.shown.length !== 0;
      setActive(0);
    }

    function choose(k) {
      var entry = state.shown[k];
      if (!entry) return;
      closePalette();
      window.location.assign(entry.path);
    }

    input.addEventListener('input', render);
    input.addEventListener('keydown', function (e) {
      if (e.key === 'ArrowDown') { e.preventDefault(); setActive(state.active + 1); }
      else if (e.key === 'ArrowUp') { e.preventDefault(); setActive(state.active - 1); }
      else if (e.key === 'Home' && e.ctrlKey) { e.preventDefault(); setActive(0); }
      else if (e.key === 'End' && e.ctrlKey) { e.preventDefault(); setActive(options.children.length - 1); }
      else if (e.key === 'Enter') { e.preventDefault(); choose(state.active); }
    });
    dialog.addEventListener('click', function (e) {
      if (e.target === dialog) closePalette();   // a click on the backdrop
    });
    state.render = render;
    doc.body.appendChild(dialog);
    return state;
  }

  function isPaletteOpen() {
    return !!(palette && palette.dialog.open);
  }

  function openPalette() {
    if (!palette || !palette.dialog.isConnected) palette = buildPalette();
    if (palette.dialog.open) return;
    palette.entries = paletteEntries();
    palette.input.value = '';
    palette.render();
    palette.dialog.showModal();
    palette.input.focus();
  }

  function closePalette() {
    if (isPaletteOpen()) palette.dialog.close();
  }

  function togglePalette() {
    if (isPaletteOpen()) closePalette();
    else openPalette();
  }

  doc.addEventListener('keydown', function (e) {
    if (e.defaultPrevented || e.isComposing) return;
    var k = e.key;
    if ((k === 'k' || k === 'K') && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      togglePalette();
    } else if (k === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !isTextField(e.target)) {
      e.preventDefault();
      togglePalette();
    }
  });

  doc.addEventListener('click', function (e) {
    if (closestEl(e.target, '[data-hv-palette-open]')) {
      e.preventDefault();
      openPalette();
    }
  });

  // ------------------------------------------------------------------------------------------
  // Confirmation dialog

  var openConfirm = null;

  function hvConfirm(opts) {
    opts = opts || {};
    if (openConfirm) openConfirm.cancel();

    return new Promise(function (resolve, reject) {
      var destructive = opts.variant === 'destructive';
      var cancelBtn = h('button', { type: 'button', class: 'btn btn-light border', 'data-hv-cancel': true,
        text: opts.cancelLabel || 'Cancel' });
      var okLabel = h('span', { text: opts.confirmLabel || 'Confirm' });
      var okBtn = h('button', { type: 'button', class: 'btn ' + (destructive ? 'btn-danger' : 'btn-primary'),
        'data-hv-ok': true }, [okLabel]);
      var dialog = h('dialog', {
        class: 'hv-dialog hv-confirm' + (destructive ? ' hv-confirm-destructive' : ''),
        role: 'alertdialog', 'aria-labelledby': 'hv-confirm-title',
        'aria-describedby': opts.description ? 'hv-confirm-description' : null
      }, [
        h('div', { class: 'hv-dialog-body' }, [
          h('h2', { class: 'hv-dialog-title', id: 'hv-confirm-title', text: opts.title || 'Are you sure?' }),
          opts.description ? h('p', { class: 'hv-dialog-description', id: 'hv-confirm-description', text: opts.description }) : null
        ]),
        h('div', { class: 'hv-dialog-footer' }, [cancelBtn, okBtn])
      ]);
      shieldFocus(dialog);
      var busy = false;
      var settled = false;

      function finish(fn, value) {
        if (settled) return;
        settled = true;
        if (openConfirm === handle) openConfirm = null;
        if (dialog.open) dialog.close();
        if (dialog.parentNode) dialog.parentNode.removeChild(dialog);
        fn(value);
      }

      var handle = { cancel: function () { finish(resolve, false); } };
      openConfirm = handle;

      dialog.addEventListener('cancel', function (e) {
        e.preventDefault();
        if (!busy) finish(resolve, false);
      });
      dialog.addEventListener('keydown', function (e) {
        // Enter on a focused button is the button's own business; keep it from outer handlers.
        if (e.key === 'Enter') e.stopPropagation();
      });
      cancelBtn.addEventListener('click', function () { if (!busy) finish(resolve, false); });
      okBtn.addEventListener('click', function () {
        if (busy) return;
        if (typeof opts.onConfirm !== 'function') { finish(resolve, true); return; }
        busy = true;
        okBtn.disabled = true;
        cancelBtn.disabled = true;
        okBtn.insertBefore(h('span', { class: 'spinner-border spinner-border-sm me-2', role: 'status',
          'aria-hidden': 'true' }), okLabel);
        Promise.resolve().then(opts.onConfirm).then(
          function () { finish(resolve, true); },
          function (err) { finish(reject, err); });
      });

      doc.body.appendChild(dialog);
      dialog.showModal();
      cancelBtn.focus();
    });
  }

  var confirmedOnce = new WeakSet();

  function confirmOptionsFrom(node) {
    return {
      title: node.getAttribute('data-hv-confirm') || undefined,
      description: node.getAttribute('data-hv-confirm-description') || undefined,
      confirmLabel: node.getAttribute('data-hv-confirm-label') || undefined,
      cancelLabel: node.getAttribute('data-hv-confirm-cancel') || undefined,
      variant: node.getAttribute('data-hv-confirm-variant') || undefined
    };
  }

  // Runs `proceed` (which re-dispatches the confirmed submit or click) and resolves when the
  // htmx request it starts has finished. When it starts a page navigation instead, the spinner
  // stays up while the browser loads (a timer gives up after 15 s); otherwise it resolves at once.
  function runConfirmed(source, proceed) {
    return new Promise(function (resolve) {
      var request = null;
      var navigating = false;
      function onBefore(e) {
        var elt = e.detail && e.detail.elt;
        if (!request && elt && (elt === source || source.contains(elt) || elt.contains(source))) request = elt;
      }
      function onAfter(e) {
        if (request && e.detail && e.detail.elt === request) {
          doc.removeEventListener('htmx:afterRequest', onAfter);
          resolve();
        }
      }
      function onSubmit(e) {
        if (!e.defaultPrevented) navigating = true;
      }
      function onClick(e) {
        var link = closestEl(e.target, 'a[href]');
        if (link && !e.defaultPrevented && !link.hasAttribute('download')) navigating = true;
      }
      doc.addEventListener('htmx:beforeRequest', onBefore);
      doc.addEventListener('htmx:afterRequest', onAfter);
      window.addEventListener('submit', onSubmit);
      window.addEventListener('click', onClick);
      confirmedOnce.add(source);
      try {
        proceed();
      } finally {
        confirmedOnce.delete(source);
        doc.removeEventListener('htmx:beforeRequest', onBefore);
        window.removeEventListener('submit', onSubmit);
        window.removeEventListener('click', onClick);
      }
      if (request) return;
      doc.removeEventListener('htmx:afterRequest', onAfter);
      if (navigating) setTimeout(resolve, 15000);
      else resolve();
    });
  }

  window.addEventListener('click', function (e) {
    var trigger = closestEl(e.target, '[data-hv-confirm]:not(form)');
    if (!trigger || confirmedOnce.has(trigger) || trigger.disabled) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    var opts = confirmOptionsFrom(trigger);
    opts.onConfirm = function () {
      return runConfirmed(trigger, function () { trigger.click(); });
    };
    hvConfirm(opts).catch(function (err) { console.error('[hv] confirmed action failed', err); });
  }, true);

  window.addEventListener('submit', function (e) {
    var form = e.target;
    if (!form || form.tagName !== 'FORM' || !form.hasAttribute('data-hv-confirm')) return;
    var submitter = e.submitter || null;
    if (confirmedOnce.has(form) || (submitter && confirmedOnce.has(submitter))) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    var opts = confirmOptionsFrom(form);
    opts.onConfirm = function () {
      return runConfirmed(form, function () {
        if (submitter && submitter.form === form) form.requestSubmit(submitter);
        else form.requestSubmit();
      });
    };
    hvConfirm(opts).catch(function (err) { console.error('[hv] confirmed action failed', err); });
  }, true);

  // ------------------------------------------------------------------------------------------
  // Photo upload

  var MAX_UPLOAD_BYTES = 10 * 1024 * 1024;
  var photoReady = new WeakSet();

  function renderPhoto(widget) {
    var name = widget.getAttribute('data-name') || 'photo_url';
    var hidden = widget.querySelector('input[type="hidden"]');
    if (!hidden) {
      hidden = h('input', { type: 'hidden', name: name, value: '' });
      widget.appendChild(hidden);
    }
    Array.prototype.slice.call(widget.children).forEach(function (child) {
      if (child !== hidden) widget.removeChild(child);
    });

    var label = (widget.getAttribute('data-label') || 'Upload photo') +
      (widget.getAttribute('data-required') === 'true' ? ' *' : '');
    var error = h('div', { class: 'hv-photo-error', role: 'alert', hidden: true });

    function showError(message) {
      error.textContent = message;
      error.hidden = !message;
    }

    function setValue(url) {
      hidden.value = url;
      hidden.dispatchEvent(new Event('change', { bubbles: true }));
      renderPhoto(widget);
    }

    if (hidden.value) {
      var remove = h('button', { type: 'button', class: 'hv-photo-remove', 'aria-label': 'Remove photo',
        title: 'Remove photo' }, [icon('bi-x-lg')]);
      remove.addEventListener('click', function () { setValue(''); });
      widget.appendChild(h('div', { class: 'hv-photo-preview' }, [
        h('img', { src: hidden.value, alt: label }),
        remove
      ]));
      return;
    }

    var file = h('input', { type: 'file', accept: 'image/*', class: 'hv-photo-file', hidden: true, tabindex: '-1',
      capture: widget.getAttribute('data-capture') || null });
    var text = h('span', { class: 'hv-photo-label', text: label });
    var drop = h('button', { type: 'button', class: 'hv-photo-drop' }, [
      icon('bi-camera'),
      text,
      h('span', { class: 'hv-photo-hint', text: 'PNG, JPG up to 10MB' })
    ]);
    widget.appendChild(drop);
    widget.appendChild(file);
    widget.appendChild(error);

    function upload(f) {
      showError('');
      if (!f) return;
      if (f.type && f.type.indexOf('image/') !== 0) {
        showError('Only image files can be uploaded');
        return;
      }
      if (f.size > MAX_UPLOAD_BYTES) {
        showError('The file is larger than 10MB');
        return;
      }
      var url = widget.getAttribute('data-upload-url') || '/uploads';
      var body = new FormData();
      body.append('file', f, f.name);
      drop.disabled = true;
      widget.classList.add('hv-photo-busy');
      text.textContent = 'Uploading...';
      hvFetch(url, { method: 'POST', body: body, headers: { Accept: 'application/json' } })
        .then(function (res) {
          return res.json().catch(function () { return {}; }).then(function (data) {
            if (!res.ok || !data || !data.file_url) throw new Error((data && data.error) || 'Upload failed');
            return data.file_url;
          });
        }, function () { throw new Error('Upload failed'); })
        .then(setValue, function (err) {
          drop.disabled = false;
          widget.classList.remove('hv-photo-busy');
          text.textContent = label;
          showError(err && err.message ? err.message : 'Upload failed');
        });
    }

    drop.addEventListener('click', function () { file.click(); });
    file.addEventListener('change', function (e) {
      // The chooser is an internal detail: forms listening for changes hear about the URL only.
      e.stopPropagation();
      upload(file.files && file.files[0]);
      file.value = '';
    });
    drop.addEventListener('dragover', function (e) {
      e.preventDefault();
      drop.classList.add('hv-photo-dragging');
    });
    drop.addEventListener('dragleave', function () { drop.classList.remove('hv-photo-dragging'); });
    drop.addEventListener('drop', function (e) {
      e.preventDefault();
      drop.classList.remove('hv-photo-dragging');
      if (!drop.disabled) upload(e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0]);
    });
  }

  function enhancePhoto(widget) {
    if (photoReady.has(widget)) return;
    photoReady.add(widget);
    renderPhoto(widget);
  }

  // ------------------------------------------------------------------------------------------
  // Offline banner

  function updateOffline() {
    var banner = doc.getElementById('hv-offline');
    if (banner) banner.hidden = navigator.onLine !== false;
  }
  window.addEventListener('online', updateOffline);
  window.addEventListener('offline', updateOffline);

  // ------------------------------------------------------------------------------------------
  // Error page buttons

  doc.addEventListener('click', function (e) {
    if (closestEl(e.target, '[data-hv-reload]')) {
      e.preventDefault();
      window.location.reload();
      return;
    }
    var retry = closestEl(e.target, '[data-hv-retry]');
    if (!retry) return;
    e.preventDefault();
    var selector = retry.getAttribute('data-hv-retry') || '#hv-page';
    if (!window.htmx || !doc.querySelector(selector)) {
      window.location.reload();
      return;
    }
    window.htmx.ajax('GET', window.location.href, { target: selector, select: selector, swap: 'outerHTML' })
      .catch(function () { window.location.reload(); });
  });

  // ------------------------------------------------------------------------------------------
  // Sidebar drawer: following a link closes it (a no-op where the sidebar is not a drawer).

  doc.addEventListener('click', function (e) {
    var link = closestEl(e.target, '.offcanvas a[href], .offcanvas-lg a[href]');
    if (!link || !window.bootstrap || !window.bootstrap.Offcanvas) return;
    var drawer = link.closest('.offcanvas, .offcanvas-lg');
    var instance = window.bootstrap.Offcanvas.getInstance(drawer);
    if (instance) instance.hide();
  });

  // ------------------------------------------------------------------------------------------
  // Sign-in and sign-out

  var CARRIED_FLASH = 'hv-carried-flash';
  var SIGNED_OUT_KEY = 'hv-signed-out';
  var sessionChannel = null;

  function storage(kind) {
    try {
      return window[kind] || null;
    } catch (err) {
      return null;   // storage refused (privacy settings)
    }
  }

  // The page fetched after a redirect took the flash cookie: keep its toasts for the page that
  // the browser shows next.
  function carryFlash(html) {
    var store = storage('sessionStorage');
    if (!store || !window.DOMParser) return;
    var script = new DOMParser().parseFromString(html, 'text/html').getElementById('hv-flash');
    var list = script ? readJsonScript(script) : null;
    if (Array.isArray(list) && list.length) {
      try { store.setItem(CARRIED_FLASH, JSON.stringify(list)); } catch (err) { /* full */ }
    }
  }

  function showCarriedFlash() {
    var store = storage('sessionStorage');
    var text = store && store.getItem(CARRIED_FLASH);
    if (!text) return;
    store.removeItem(CARRIED_FLASH);
    try {
      showToastPayload(JSON.parse(text));
    } catch (err) { /* ignore a damaged entry */ }
  }

  function sameOriginUrl(url) {
    try {
      var u = new URL(url, window.location.href);
      return u.origin === window.location.origin ? u : null;
    } catch (err) {
      return null;
    }
  }

  // Sends a plain POST form with fetch (following the server's redirect) and hands the final
  // answer to `done`; a failure restores the form and shows a toast.
  function sendForm(form, done) {
    var body = new URLSearchParams();
    new FormData(form).forEach(function (value, key) {
      if (typeof value === 'string') body.append(key, value);
    });
    fetch(form.action, {
      method: 'POST', body: body, credentials: 'same-origin', headers: { Accept: 'text/html' }
    }).then(function (res) {
      return res.text().then(function (text) {
        var url = res.redirected && sameOriginUrl(res.url);
        if (!url) throw new Error(messageOf(res, text));
        done(url, text);
      });
    }).catch(function (err) {
      form.dispatchEvent(new CustomEvent('hv-form-idle', { bubbles: true }));
      hvToast({ kind: 'error', title: err instanceof TypeError || !err.message
        ? 'Network error — check your internet connection.' : err.message });
    });
  }

  function messageOf(res, text) {
    try {
      var body = JSON.parse(text);
      if (body && typeof body.error === 'string') return body.error;
    } catch (err) { /* not JSON */ }
    return REQUEST_FALLBACK[res.status] || 'Something went wrong. Please try again.';
  }

  // Registered on the window so that forms.js (document) has marked the form busy, or refused
  // a second submit, before this runs.
  window.addEventListener('submit', function (e) {
    var form = e.target;
    if (e.defaultPrevented || !form || form.tagName !== 'FORM' || !window.fetch ||
        !window.URLSearchParams) return;
    if (form.hasAttribute('data-hv-signin')) {
      e.preventDefault();
      sendForm(form, function (url, html) {
        carryFlash(html);
        window.location.replace(url.href);
      });
    } else if (form.hasAttribute('data-hv-signout')) {
      e.preventDefault();
      sendForm(form, function (url, html) {
        carryFlash(html);
        if (url.pathname === '/login') announceSignedOut();
        window.location.assign(url.href);
      });
    }
  });

  function announceSignedOut() {
    if (sessionChannel) {
      sessionChannel.postMessage({ type: 'signed-out' });
      return;
    }
    var store = storage('localStorage');
    try {
      if (store) store.setItem(SIGNED_OUT_KEY, String(Date.now()));
    } catch (err) { /* full */ }
  }

  // Another page signed out: this one goes to the sign-in screen too, unless it is one.
  function signedOutElsewhere() {
    if (doc.querySelector('form[data-hv-signin]')) return;
    window.location.assign('/login');
  }

  function listenForSignOut() {
    if (window.BroadcastChannel) {
      sessionChannel = new BroadcastChannel('hv-session');
      sessionChannel.addEventListener('message', function (e) {
        if (e.data && e.data.type === 'signed-out') signedOutElsewhere();
      });
    } else {
      window.addEventListener('storage', function (e) {
        if (e.key === SIGNED_OUT_KEY && e.newValue) signedOutElsewhere();
      });
    }
  }

  // ------------------------------------------------------------------------------------------
  // Start-up and inserted content

  function enhance(root) {
    eachMatch(root, '.hv-stepper', enhanceStepper);
    eachMatch(root, '.hv-photo', enhancePhoto);
    showFlash(root);
  }

  function start() {
    configureHtmx();
    updateOffline();
    enhance(doc);
    showCarriedFlash();
    listenForSignOut();
    new MutationObserver(function (mutations) {
      mutations.forEach(function (m) {
        Array.prototype.forEach.call(m.addedNodes, function (node) {
          if (node.nodeType === 1) enhance(node);
        });
      });
      updateOffline();
    }).observe(doc.documentElement, { childList: true, subtree: true });
  }

  // A quantity as the screens print it: whole numbers bare, others to 2 decimals without
  // trailing zeros, never "-0" (pack_units.js, the same rule as the server's formatQty).
  function formatQty(value) {
    return window.hvPackUnits.formatQty(typeof value === 'string' ? value : Number(value));
  }

  window.hvToast = hvToast;
  window.hvConfirm = hvConfirm;
  window.hv = {
    toast: hvToast,
    confirm: hvConfirm,
    fetch: hvFetch,
    openPalette: openPalette,
    closePalette: closePalette,
    commitStepper: commitStepper,
    formatQty: formatQty,
    enhance: enhance
  };

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
  else start();
})();
