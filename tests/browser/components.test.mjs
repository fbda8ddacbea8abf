// Browser tests of the behaviours in web/public/app.js and forms.js, on the server-rendered
// components page (/__demo/components) of the real server, signed in as an administrator.
// Run: node --test tests/browser/components.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startServer, signIn } from './lib/app_server.mjs';

const DEMO = '/__demo/components';
const FLASH = [{ kind: 'success', title: 'Order submitted', description: 'STO-REQ-20260426-001' }];

let browser;
let server;
let signedIn; // cookies of a signed-in context

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  const admin = server.createUser({ email: 'nora@example.com', role: 'admin', name: 'Nora Haddad' });
  const page = await newPage(browser, server.baseUrl);
  await signIn(page, server.baseUrl, admin, DEMO);
  signedIn = await page.context().storageState();
  await page.context().close();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Opens the demo page in a fresh signed-in context (with `flash` as the toasts the server has
// to show), installs the probes, runs `fn`, then checks that the page threw nothing.
async function withDemo(fn, { viewport, beforeGoto, flash } = {}) {
  const page = await newPage(browser, server.baseUrl, { ...viewport, storageState: signedIn });
  try {
    if (flash) {
      await page.context().addCookies([{ name: 'harvella_flash', value: encodeURIComponent(JSON.stringify(flash)),
        url: server.baseUrl }]);
    }
    if (beforeGoto) await beforeGoto(page);
    await page.goto(DEMO);
    await page.waitForFunction(() => window.hv && window.htmx && window.bootstrap);
    await page.evaluate(() => {
      window.__changes = [];
      document.addEventListener('change', (e) => window.__changes.push([e.target.name, e.target.value]));
      // What the page's forms would have sent.
      window.__submits = [];
      document.getElementById('dlg-form').addEventListener('submit', (e) => {
        e.preventDefault();
        window.__submits.push({ form: 'dlg', qty: new FormData(e.target).get('qty') });
      });
      document.getElementById('close-form').addEventListener('submit', (e) => {
        e.preventDefault();
        window.__submits.push({ form: 'close' });
      });
      // A live autocomplete takes Enter to pick its highlighted option.
      document.getElementById('dlg-combo').addEventListener('keydown', (e) => {
        if (e.key === 'Enter') e.preventDefault();
      });
    });
    await fn(page);
    assert.deepEqual(page.pageErrors.map(String), []);
  } finally {
    await page.context().close();
  }
}

const csrf = (page) => page.locator('meta[name="csrf-token"]').getAttribute('content');

const stepperInput = (page, id) => page.locator(`${id} input`);

async function retype(page, input, text) {
  await input.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  if (text) await page.keyboard.type(text);
}

async function paste(input, text) {
  await input.evaluate((el, t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

const changes = (page) => page.evaluate(() => window.__changes);
const submits = (page) => page.evaluate(() => window.__submits);

describe('quantity stepper', () => {
  const typed = [
    { name: 'whole mode cuts and lowers to max', id: '#st-int', text: '7.9', want: '5' },
    { name: 'whole mode keeps a value in range', id: '#st-int', text: '2', want: '2', leave: 'Enter' },
    { name: 'a cleared field commits 0 although min is 2', id: '#st-min', text: '', want: '0' },
    { name: 'a number below min is raised to min', id: '#st-min', text: '1', want: '2' },
    { name: 'decimal mode keeps fractions', id: '#st-dec', text: '2.25', want: '2.25', leave: 'Enter' },
    { name: 'text that is not a number commits 0', id: '#st-dec', text: 'abc', want: '0' },
    { name: 'exponent notation is read as a number', id: '#st-dec', text: '1e2', want: '100' },
    { name: 'a negative number is raised to the default min 0', id: '#st-dec', text: '-4', want: '0' },
  ];
  for (const c of typed) {
    it(`commit on ${c.leave || 'leaving the field'}: ${c.name}`, () =>
      withDemo(async (page) => {
        const input = stepperInput(page, c.id);
        const name = await input.getAttribute('name');
        await retype(page, input, c.text);
        if (c.leave === 'Enter') await page.keyboard.press('Enter');
        else await page.locator('#note').click();
        assert.equal(await input.inputValue(), c.want);
        // Only the committed number is announced, never the raw text the browser saw.
        assert.deepEqual(await changes(page), [[name, c.want]]);
      }));
  }

  it('shows the server value normalised: whole numbers without decimals', () =>
    withDemo(async (page) => {
      assert.equal(await stepperInput(page, '#st-dec').inputValue(), '1.5');
      assert.equal(await stepperInput(page, '#st-int').inputValue(), '3');
      assert.equal(await stepperInput(page, '#st-int').getAttribute('inputmode'), 'numeric');
      assert.equal(await stepperInput(page, '#st-dec').getAttribute('inputmode'), 'decimal');
    }));

  it('whole mode refuses . , e E + - and keeps only digits of typed text', () =>
    withDemo(async (page) => {
      const input = stepperInput(page, '#st-int');
      await retype(page, input, '1');
      for (const key of ['.', ',', 'e', 'E', '+', '-']) {
        await page.keyboard.press(key);
        assert.equal(await input.inputValue(), '1', `key ${key}`);
      }
      // Text arriving without key presses (IME, autofill) is filtered as well.
      await input.fill('-1x2');
      assert.equal(await input.inputValue(), '-12');
      // Decimal mode takes any key.
      const dec = stepperInput(page, '#st-dec');
      await retype(page, dec, '0.5');
      assert.equal(await dec.inputValue(), '0.5');
    }));

  const pasted = [
    { text: '3.7', want: '3' },
    { text: '4,2', want: '4' },
    { text: '12.5', want: '5' },
  ];
  for (const c of pasted) {
    it(`whole mode commits a pasted "${c.text}" at once as ${c.want}`, () =>
      withDemo(async (page) => {
        const input = stepperInput(page, '#st-int');
        await input.focus();
        await page.keyboard.press('ArrowDown');
        await paste(input, c.text);
        assert.equal(await input.inputValue(), c.want);
        assert.deepEqual(await changes(page), [['packs', '2'], ['packs', c.want]]);
      }));
  }

  it('Up and Down arrows step by one and stop at the bounds', () =>
    withDemo(async (page) => {
      const seen = [];
      const int = stepperInput(page, '#st-int');
      await int.focus();
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press('ArrowUp');
        seen.push(await int.inputValue());
      }
      assert.deepEqual(seen, ['4', '5', '5']);

      const min = stepperInput(page, '#st-min');
      await min.focus();
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      assert.equal(await min.inputValue(), '2');

      const dec = stepperInput(page, '#st-dec');
      await dec.focus();
      await page.keyboard.press('ArrowUp');
      assert.equal(await dec.inputValue(), '2.5');

      // A cleared field steps from 0.
      await retype(page, int, '');
      await page.keyboard.press('ArrowUp');
      assert.equal(await int.inputValue(), '1');
    }));

  it('buttons step, are disabled at the bounds and are skipped by Tab', () =>
    withDemo(async (page) => {
      const minus = page.locator('#st-int button[data-step="-1"]');
      const plus = page.locator('#st-int button[data-step="1"]');
      const input = stepperInput(page, '#st-int');
      assert.equal(await minus.getAttribute('tabindex'), '-1');
      assert.equal(await plus.getAttribute('tabindex'), '-1');
      await plus.click();
      await plus.click();
      assert.equal(await input.inputValue(), '5');
      assert.equal(await plus.isDisabled(), true);
      assert.equal(await minus.isDisabled(), false);
      await minus.click();
      assert.equal(await input.inputValue(), '4');
      assert.equal(await plus.isDisabled(), false);
      assert.deepEqual(await changes(page), [['packs', '4'], ['packs', '5'], ['packs', '4']]);

      assert.equal(await page.locator('#st-min button[data-step="-1"]').isDisabled(), false);
      await page.locator('#st-min button[data-step="-1"]').click();
      await page.locator('#st-min button[data-step="-1"]').click();
      assert.equal(await page.locator('#st-min button[data-step="-1"]').isDisabled(), true);

      await input.focus();
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.name), 'trays');
    }));

  it('turning the wheel over the focused field leaves it', () =>
    withDemo(async (page) => {
      const input = stepperInput(page, '#st-dec');
      await input.click();
      await page.mouse.wheel(0, 120);
      await page.waitForFunction(() => document.activeElement?.name !== 'kg');
      assert.equal(await input.inputValue(), '1.5');
    }));

  it('works for steppers inserted after load', () =>
    withDemo(async (page) => {
      await page.evaluate(() => {
        document.getElementById('late-steppers').innerHTML =
          '<div class="hv-stepper" id="st-late" data-integer="true" data-max="2">' +
          '<button type="button" data-step="-1">−</button><input class="form-control" name="late" value="">' +
          '<button type="button" data-step="1">+</button></div>';
      });
      const minus = page.locator('#st-late button[data-step="-1"]');
      await page.waitForFunction(() => document.querySelector('#st-late button').tabIndex === -1);
      assert.equal(await minus.isDisabled(), true);
      await page.locator('#st-late button[data-step="1"]').click();
      await page.locator('#st-late button[data-step="1"]').click();
      assert.equal(await stepperInput(page, '#st-late').inputValue(), '2');
      assert.equal(await page.locator('#st-late button[data-step="1"]').isDisabled(), true);
    }));
});

describe('dialog keyboard shortcuts', () => {
  // Bootstrap moves the focus to the dialog itself once its fade ends ("shown"); a focus set
  // before that would be taken away again.
  async function openDialog(page) {
    await page.evaluate(() => {
      window.__shown = false;
      document.getElementById('dlg').addEventListener('shown.bs.modal', () => { window.__shown = true; }, { once: true });
    });
    await page.locator('#open-dialog').click();
    await page.waitForFunction(() => window.__shown);
  }

  const cases = [
    { name: 'Enter in a text field submits', focus: '#dlg-name', key: 'Enter', submits: 1 },
    { name: 'Enter in a textarea makes a new line', focus: '#dlg-notes', key: 'Enter', submits: 0 },
    { name: 'Ctrl+Enter in a textarea submits', focus: '#dlg-notes', key: 'Control+Enter', submits: 1 },
    { name: 'Cmd+Enter submits', focus: '#dlg-name', key: 'Meta+Enter', submits: 1 },
    { name: 'Enter on a button is left to the button', focus: '#dlg-add', key: 'Enter', submits: 0 },
    { name: 'Ctrl+Enter on a button is left to the button', focus: '#dlg-add', key: 'Control+Enter', submits: 0 },
    { name: 'Enter in an expanded combobox is ignored', focus: '#dlg-combo', key: 'Enter', submits: 0 },
    { name: 'Enter on a list option is ignored', focus: '#dlg-option', key: 'Enter', submits: 0 },
    {
      name: 'nothing when the dialog does not allow saving',
      focus: '#dlg-name', key: 'Control+Enter', submits: 0,
      setup: () => document.getElementById('dlg').setAttribute('data-hv-can-save', 'false'),
    },
    {
      name: 'nothing when the submit button is disabled',
      focus: '#dlg-name', key: 'Enter', submits: 0,
      setup: () => { document.getElementById('dlg-save').disabled = true; },
    },
  ];
  for (const c of cases) {
    it(c.name, () =>
      withDemo(async (page) => {
        await openDialog(page);
        if (c.setup) await page.evaluate(c.setup);
        await page.locator(c.focus).focus();
        assert.equal(await page.evaluate(() => '#' + document.activeElement.id), c.focus);
        await page.keyboard.press(c.key);
        assert.equal((await submits(page)).length, c.submits);
        if (c.focus === '#dlg-notes' && c.submits === 0) {
          assert.equal(await page.locator('#dlg-notes').inputValue(), '\n');
        }
      }));
  }

  it('commits a stepper\'s typed text before submitting', () =>
    withDemo(async (page) => {
      await openDialog(page);
      await retype(page, page.locator('#dlg-qty input'), '9');
      await page.keyboard.press('Enter');
      assert.deepEqual(await submits(page), [{ form: 'dlg', qty: '5' }]);
    }));

  it('a dialog told to close while it is still opening closes once shown', () =>
    withDemo(async (page) => {
      await page.evaluate(() => {
        document.getElementById('open-dialog').click();
        document.getElementById('dlg-name').dispatchEvent(new Event('hv-modal-close', { bubbles: true }));
      });
      await page.waitForFunction(() => getComputedStyle(document.getElementById('dlg')).display === 'none' &&
        !document.querySelector('.modal-backdrop'));
    }));

  it('does nothing while no dialog is open', () =>
    withDemo(async (page) => {
      await page.locator('#note').click();
      await page.keyboard.press('Control+Enter');
      await page.keyboard.press('Enter');
      assert.deepEqual(await submits(page), []);
    }));
});

describe('command palette', () => {
  const palette = (page) => page.locator('dialog.hv-palette');
  const options = (page) => page.locator('.hv-palette [role="option"]');

  it('Ctrl+K opens it with every entry; typing filters on label and keywords', () =>
    withDemo(async (page) => {
      await page.keyboard.press('Control+k');
      await palette(page).waitFor();
      const input = page.locator('.hv-palette-input');
      assert.equal(await input.getAttribute('placeholder'), 'Search pages, actions...');
      assert.equal(await page.evaluate(() => document.activeElement.className), 'hv-palette-input');
      assert.equal(await page.locator('.hv-palette-heading').textContent(), 'Pages & Actions');
      assert.equal(await options(page).count(), 27);

      const filtered = [
        ['warehouse', ['Store Orders', 'New Store Order']],
        ['POS', ['Record Sales', 'New POS Sale']],
        ['new transfer', ['New Transfer']],
        ['audit', ['Audit Log']],
      ];
      for (const [query, labels] of filtered) {
        await input.fill(query);
        assert.deepEqual(await options(page).allTextContents(), labels, query);
      }
      await input.fill('zzzz');
      assert.equal(await options(page).count(), 0);
      assert.equal(await page.locator('.hv-palette-empty').isVisible(), true);
      assert.equal(await page.locator('.hv-palette-empty').textContent(), 'No results found.');
      assert.equal(await page.locator('.hv-palette-heading').isVisible(), false);

      await page.keyboard.press('Control+k');
      await palette(page).waitFor({ state: 'hidden' });
    }));

  it('"/" toggles it outside text fields but types a slash inside one', () =>
    withDemo(async (page) => {
      await page.locator('#note').click();
      await page.keyboard.type('a/b');
      assert.equal(await page.locator('#note').inputValue(), 'a/b');
      assert.equal(await palette(page).isVisible(), false);

      await page.locator('.hv-page-title').click();
      await page.keyboard.press('/');
      await palette(page).waitFor();
      await page.keyboard.press('Escape');
      await palette(page).waitFor({ state: 'hidden' });
    }));

  it('arrow keys and Enter navigate to the chosen path', () =>
    withDemo(async (page) => {
      await page.locator('[data-hv-palette-open]').click();
      await page.locator('.hv-palette-input').fill('order');
      await page.keyboard.press('ArrowDown');
      const active = page.locator('.hv-palette [role="option"][aria-selected="true"]');
      assert.equal(await active.textContent(), 'New Store Order');
      await page.keyboard.press('Enter');
      await page.waitForURL(`${server.baseUrl}/store-orders/new`);
    }));
});

describe('toasts', () => {
  it('shows the flash messages of the page', () =>
    withDemo(async (page) => {
      const toast = page.locator('#hv-toasts .hv-toast');
      assert.equal(await toast.count(), 1);
      assert.match(await toast.getAttribute('class'), /hv-toast-success/);
      assert.equal(await toast.locator('.hv-toast-title').textContent(), 'Order submitted');
      assert.equal(await toast.locator('.hv-toast-description').textContent(), 'STO-REQ-20260426-001');
      await toast.locator('.hv-toast-close').click();
      await toast.waitFor({ state: 'detached' });
    }, { flash: FLASH }));

  it('a toast with the same id replaces the shown one', () =>
    withDemo(async (page) => {
      await page.evaluate(() => {
        window.hvToast({ id: 'sync', kind: 'info', title: 'Syncing' });
        window.hvToast({ id: 'other', kind: 'info', title: 'Other' });
        window.hvToast({ id: 'sync', kind: 'error', title: 'Sync failed', description: 'timed out' });
      });
      const sync = page.locator('.hv-toast[data-id="sync"]');
      assert.equal(await sync.count(), 1);
      assert.equal(await sync.locator('.hv-toast-title').textContent(), 'Sync failed');
      assert.match(await sync.getAttribute('class'), /hv-toast-error/);
      assert.deepEqual(await page.locator('#hv-toasts .hv-toast-title').allTextContents(),
        ['Order submitted', 'Sync failed', 'Other']);
    }, { flash: FLASH }));

  const answers = [
    { status: 200, toast: { kind: 'success', title: 'Saved', id: 'save' } },
    { status: 500, toast: { kind: 'error', title: 'Save failed', description: 'disk full' } },
  ];
  for (const a of answers) {
    it(`htmx answer ${a.status} with an hv-toast trigger shows it; the request carries the CSRF token`, () =>
      withDemo(async (page) => {
        const headers = [];
        await page.route('**/__demo/ping', (route) => {
          headers.push(route.request().headers());
          route.fulfill({
            status: a.status,
            headers: { 'HX-Trigger': JSON.stringify({ 'hv-toast': a.toast }) },
            body: '',
          });
        });
        await page.locator('#ping').click();
        const toast = page.locator('.hv-toast', { hasText: a.toast.title });
        await toast.waitFor();
        assert.match(await toast.getAttribute('class'), new RegExp(`hv-toast-${a.toast.kind}`));
        assert.equal(headers.length, 1);
        assert.equal(headers[0]['x-csrf-token'], await csrf(page));
      }));
  }
});

describe('failed requests without a toast of their own', () => {
  const failures = [
    {
      name: 'a JSON error shows its message',
      answer: (route) => route.fulfill({ status: 500, contentType: 'application/json',
        body: JSON.stringify({ error: 'Something went wrong; the change was not saved.' }) }),
      toast: 'Something went wrong; the change was not saved.',
    },
    {
      name: 'an outage page shows the fallback',
      answer: (route) => route.fulfill({ status: 503, contentType: 'text/html', body: '<h1>Unavailable</h1>' }),
      toast: 'The service is unavailable. Try again in a moment.',
    },
    {
      name: 'no answer at all is a network error',
      answer: (route) => route.abort(),
      toast: 'Network error — check your internet connection.',
    },
  ];
  for (const f of failures) {
    it(f.name, () =>
      withDemo(async (page) => {
        await page.route('**/__demo/ping', f.answer);
        await page.locator('#ping').click();
        const toast = page.locator('.hv-toast.hv-toast-error', { hasText: f.toast });
        await toast.waitFor();
        assert.deepEqual(await page.locator('.hv-toast-error .hv-toast-title').allTextContents(), [f.toast]);
      }));
  }

  it('a dialog that closed on submit turns its progress toast into "Save failed"', () =>
    withDemo(async (page) => {
      await page.evaluate(() => {
        document.body.insertAdjacentHTML('beforeend',
          '<form id="cs" hx-post="/__demo/save" hx-swap="none" data-hv-close-on-submit ' +
          'data-hv-progress-id="item-save" data-hv-progress-prefix="Updating " data-hv-progress-field="name">' +
          '<input name="name" value="Oat milk"><button type="submit" id="cs-save">Save</button></form>');
        window.htmx.process(document.getElementById('cs'));
      });
      let release;
      const answered = new Promise((resolve) => { release = resolve; });
      await page.route('**/__demo/save', async (route) => {
        await answered;
        await route.fulfill({ status: 500, contentType: 'application/json',
          body: JSON.stringify({ error: '[items.update(7)] timed out' }) });
      });
      await page.locator('#cs-save').click();
      const progress = page.locator('.hv-toast[data-id="item-save"]');
      await progress.getByText('Updating Oat milk').waitFor();
      release();
      await progress.getByText('Save failed: [items.update(7)] timed out').waitFor();
      assert.equal(await progress.count(), 1);
      assert.match(await progress.getAttribute('class'), /hv-toast-error/);
    }));
});

describe('confirmation dialog', () => {
  const dialog = (page) => page.locator('dialog.hv-confirm');

  it('has default texts; Cancel and Escape answer false, Confirm answers true', () =>
    withDemo(async (page) => {
      const ask = (opts) => page.evaluate((o) => window.hvConfirm(o), opts);

      let answer = ask({});
      await dialog(page).waitFor();
      assert.equal(await dialog(page).locator('.hv-dialog-title').textContent(), 'Are you sure?');
      assert.deepEqual(await dialog(page).locator('button').allTextContents(), ['Cancel', 'Confirm']);
      assert.match(await dialog(page).locator('[data-hv-ok]').getAttribute('class'), /btn-primary/);
      await dialog(page).locator('[data-hv-cancel]').click();
      assert.equal(await answer, false);
      assert.equal(await dialog(page).count(), 0);

      answer = ask({ title: 'Discard?' });
      await dialog(page).waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await answer, false);

      answer = ask({ title: 'Reject order?', description: 'The branch is told.', confirmLabel: 'Reject',
        cancelLabel: 'Keep', variant: 'destructive' });
      await dialog(page).waitFor();
      assert.equal(await dialog(page).locator('.hv-dialog-description').textContent(), 'The branch is told.');
      assert.deepEqual(await dialog(page).locator('button').allTextContents(), ['Keep', 'Reject']);
      assert.match(await dialog(page).locator('[data-hv-ok]').getAttribute('class'), /btn-danger/);
      await dialog(page).locator('[data-hv-ok]').click();
      assert.equal(await answer, true);
    }));

  it('an htmx button with data-hv-confirm sends only after confirming, with a spinner meanwhile', () =>
    withDemo(async (page) => {
      let requests = 0;
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route('**/__demo/delete', async (route) => {
        requests++;
        await held;
        await route.fulfill({ status: 200, body: '' });
      });

      await page.locator('#delete-line').click();
      await dialog(page).waitFor();
      assert.equal(await dialog(page).locator('.hv-dialog-title').textContent(), 'Delete this line?');
      assert.equal(await dialog(page).locator('.hv-dialog-description').textContent(),
        'The line is removed from the order.');
      await dialog(page).locator('[data-hv-cancel]').click();
      await dialog(page).waitFor({ state: 'detached' });
      assert.equal(requests, 0);

      await page.locator('#delete-line').click();
      const ok = dialog(page).locator('[data-hv-ok]');
      assert.equal(await ok.textContent(), 'Delete');
      await ok.click();
      await ok.locator('.spinner-border').waitFor();
      assert.equal(await ok.isDisabled(), true);
      assert.equal(await dialog(page).locator('[data-hv-cancel]').isDisabled(), true);
      await page.keyboard.press('Escape');
      assert.equal(await dialog(page).isVisible(), true);
      assert.equal(requests, 1);

      release();
      await dialog(page).waitFor({ state: 'detached' });
      assert.equal(requests, 1);
    }));

  it('a form with data-hv-confirm submits only after confirming', () =>
    withDemo(async (page) => {
      await page.locator('#close-form button').click();
      await dialog(page).waitFor();
      assert.equal(await dialog(page).locator('.hv-dialog-title').textContent(), 'Close this order?');
      assert.deepEqual(await submits(page), []);
      await dialog(page).locator('[data-hv-ok]').click();
      await dialog(page).waitFor({ state: 'detached' });
      assert.deepEqual(await submits(page), [{ form: 'close' }]);
    }));
});

describe('photo upload', () => {
  const fileInput = (page) => page.locator('#photo input[type="file"]');
  const hidden = (page) => page.locator('#photo input[type="hidden"]');
  const errorText = (page) => page.locator('#photo .hv-photo-error');

  // Drags a file made inside the page onto the drop area (large files stay off the wire).
  async function dropFile(page, { name, type, size }) {
    await page.locator('#photo .hv-photo-drop').evaluate((area, f) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(f.size)], f.name, { type: f.type }));
      for (const kind of ['dragenter', 'dragover', 'drop']) {
        area.dispatchEvent(new DragEvent(kind, { dataTransfer: data, bubbles: true, cancelable: true }));
      }
    }, { name, type, size });
  }

  it('shows the drop area with its texts and an image chooser', () =>
    withDemo(async (page) => {
      assert.equal(await page.locator('#photo .hv-photo-label').textContent(), 'Upload photo *');
      assert.equal(await page.locator('#photo .hv-photo-hint').textContent(), 'PNG, JPG up to 10MB');
      assert.equal(await fileInput(page).getAttribute('accept'), 'image/*');
      const chooser = page.waitForEvent('filechooser');
      await page.locator('#photo .hv-photo-drop').click();
      await chooser;
    }));

  const failures = [
    {
      name: 'a file over 10 MB is refused before uploading',
      drop: { name: 'big.jpg', type: 'image/jpeg', size: 11 * 1024 * 1024 },
      message: 'The file is larger than 10MB', requests: 0,
    },
    {
      name: 'a file that is not an image is refused before uploading',
      drop: { name: 'notes.pdf', type: 'application/pdf', size: 4 },
      message: 'Only image files can be uploaded', requests: 0,
    },
    {
      name: 'a 500 without a message shows "Upload failed"',
      answer: { status: 500, body: 'Internal Server Error' },
      message: 'Upload failed', requests: 1,
    },
    {
      name: 'a refusal shows the server\'s message',
      answer: { status: 400, contentType: 'application/json', body: '{"error":"Only images are accepted"}' },
      message: 'Only images are accepted', requests: 1,
    },
  ];
  for (const c of failures) {
    it(c.name, () =>
      withDemo(async (page) => {
        let requests = 0;
        await page.route('**/uploads', (route) => {
          requests++;
          route.fulfill(c.answer);
        });
        if (c.drop) await dropFile(page, c.drop);
        else await fileInput(page).setInputFiles({ name: 'shelf.png', mimeType: 'image/png', buffer: Buffer.from('png') });
        await errorText(page).waitFor();
        assert.equal(await errorText(page).textContent(), c.message);
        assert.equal(requests, c.requests);
        assert.equal(await hidden(page).inputValue(), '');
        assert.equal(await page.locator('#photo .hv-photo-label').textContent(), 'Upload photo *');
      }));
  }

  it('uploads with the CSRF token, shows "Uploading...", then a preview that can be removed', () =>
    withDemo(async (page) => {
      let request;
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route('**/uploads', async (route) => {
        request = route.request();
        await held;
        await route.fulfill({ status: 200, contentType: 'application/json',
          body: JSON.stringify({ file_url: '/icon-192.png' }) });
      });
      await fileInput(page).setInputFiles({ name: 'shelf.png', mimeType: 'image/png', buffer: Buffer.from('png') });
      await page.locator('#photo .hv-photo-label', { hasText: 'Uploading...' }).waitFor();
      release();
      await page.locator('#photo .hv-photo-preview img').waitFor();

      assert.equal(request.method(), 'POST');
      assert.equal(request.headers()['x-csrf-token'], await csrf(page));
      assert.match(request.postDataBuffer().toString('latin1'), /name="file"; filename="shelf.png"/);
      assert.equal(await hidden(page).inputValue(), '/icon-192.png');
      assert.equal(await page.locator('#photo img').getAttribute('src'), '/icon-192.png');

      await page.locator('#photo .hv-photo-remove').click();
      await page.locator('#photo .hv-photo-drop').waitFor();
      assert.equal(await hidden(page).inputValue(), '');
      assert.deepEqual(await changes(page), [
        ['photo_url', '/icon-192.png'],
        ['photo_url', ''],
      ]);
    }));
});

describe('page frame', () => {
  it('the offline banner follows the connection', () =>
    withDemo(async (page) => {
      const banner = page.locator('#hv-offline');
      assert.equal(await banner.isVisible(), false);
      await page.context().setOffline(true);
      await banner.waitFor();
      assert.match(await banner.textContent(), /You're offline\.\s+Saves will fail until your connection is back\./);
      await page.context().setOffline(false);
      await banner.waitFor({ state: 'hidden' });
    }));

  it('choosing a sidebar entry closes the drawer on a small screen', () =>
    withDemo(async (page) => {
      // Kept on this page so that the drawer itself is seen to close.
      await page.evaluate(() => window.addEventListener('click', (e) => {
        if (e.target.closest('.hv-nav-link')) e.preventDefault();
      }, true));
      await page.getByRole('button', { name: 'Open menu' }).click();
      await page.locator('#hv-sidebar.show').waitFor();
      await page.locator('#hv-sidebar').getByRole('link', { name: 'Current Stock' }).click();
      await page.waitForFunction(() => !document.querySelector('#hv-sidebar.show, #hv-sidebar.showing') &&
        !document.querySelector('.offcanvas-backdrop') && document.body.style.overflow === '');
      assert.equal(new URL(page.url()).pathname, DEMO);
    }, { viewport: { width: 390, height: 844 } }));

  it('"Try again" re-requests the page area without reloading; "Reload page" reloads', () =>
    withDemo(async (page) => {
      await page.evaluate(() => {
        window.__sameDocument = true;
        document.querySelector('.hv-page-title').textContent = 'Broken';
      });
      await page.locator('[data-hv-retry]').click();
      await page.locator('.hv-page-title', { hasText: 'Components' }).waitFor();
      assert.equal(await page.evaluate(() => window.__sameDocument), true);
      assert.equal(await page.locator('#hv-page').count(), 1);

      await Promise.all([page.waitForEvent('load'), page.locator('[data-hv-reload]').click()]);
      assert.equal(await page.evaluate(() => window.__sameDocument), undefined);
    }));

  it('the KSA clock shows on a phone too and is refreshed from the server every 30 s', () =>
    withDemo(async (page) => {
      const clock = page.locator('.hv-topbar .hv-clock');
      assert.equal(await clock.isVisible(), true);
      assert.match(await clock.innerText(), /^KSA\s+\d{2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2} [ap]m$/);
      const refreshed = page.waitForResponse((r) => new URL(r.url()).pathname === '/_clock');
      await page.clock.fastForward(30000);
      assert.equal((await refreshed).status(), 200);
    }, { viewport: { width: 390, height: 844 }, beforeGoto: (page) => page.clock.install() }));
});

describe('look', () => {
  it('checked switches and day toggles take the brand colour', () =>
    withDemo(async (page) => {
      const brand = 'rgb(107, 63, 36)';
      const background = (selector) => page.locator(selector).evaluate((el) => getComputedStyle(el).backgroundColor);
      assert.equal(await background('#demo-switch'), brand);
      assert.equal(await background('label[for="demo-day-Sun"]'), brand);
      assert.notEqual(await background('label[for="demo-day-Mon"]'), brand);
    }));

  it('on a phone a stacked list shows each row as a card with the column names; on a desktop a table', async () => {
    const layout = (page) => page.evaluate(() => {
      const table = document.getElementById('demo-item-lines');
      const cell = table.querySelector('tbody td');
      return {
        head: getComputedStyle(table.querySelector('thead th')).display === 'table-cell' &&
          table.querySelector('thead').getBoundingClientRect().height > 1,
        row: getComputedStyle(table.querySelector('tbody tr')).display,
        label: getComputedStyle(cell, '::before').content,
        fits: document.documentElement.scrollWidth <= document.documentElement.clientWidth &&
          table.getBoundingClientRect().right <= document.documentElement.clientWidth,
      };
    });
    await withDemo(async (page) => {
      assert.deepEqual(await layout(page), { head: false, row: 'block', label: '"Item"', fits: true });
    }, { viewport: { width: 390, height: 844 } });
    await withDemo(async (page) => {
      assert.deepEqual(await layout(page), { head: true, row: 'table-row', label: 'none', fits: true });
    });
  });

  it('the order detail sections fit a phone, and the waiting spinner stands still when motion is reduced', async () => {
    await withDemo(async (page) => {
      const phone = await page.evaluate(() => {
        const section = document.getElementById('demo-order-detail');
        const table = section.querySelector('.hv-order-items-table');
        const requested = table.querySelector('tbody td[data-label="Requested"]');
        return {
          fits: document.documentElement.scrollWidth <= document.documentElement.clientWidth &&
            section.getBoundingClientRect().right <= document.documentElement.clientWidth,
          row: getComputedStyle(table.querySelector('tbody tr')).display,
          label: getComputedStyle(requested, '::before').content,
          unsafeLinks: section.querySelectorAll('a[href^="javascript"], img[src^="javascript"]').length,
        };
      });
      assert.deepEqual(phone, { fits: true, row: 'block', label: '"Requested"', unsafeLinks: 0 });
      const spin = () => page.locator('#demo-waiting-panels .hv-spin').evaluate((el) => getComputedStyle(el).animationName);
      assert.equal(await spin(), 'hv-spin');
      await page.emulateMedia({ reducedMotion: 'reduce' });
      assert.equal(await spin(), 'none');
    }, { viewport: { width: 390, height: 844 } });
  });
});
