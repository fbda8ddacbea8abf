// Launches Debian's chromium for the browser tests. playwright-core never downloads a browser;
// it drives /usr/bin/chromium. Each launch runs on a fresh temporary profile (user-data dir)
// that playwright creates and removes again.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from '../../../web/node_modules/playwright-core/index.mjs';

export const CHROMIUM_PATH = process.env.HV_CHROMIUM || '/usr/bin/chromium';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function launchBrowser() {
  if (!existsSync(CHROMIUM_PATH)) {
    throw new Error(`chromium not found at ${CHROMIUM_PATH} (apt-get install -y chromium)`);
  }
  return chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
}

// A new isolated context and page; `origin` becomes the base URL for page.goto('/path');
// `storageState` (cookies of a signed-in context) starts it signed in.
export async function newPage(browser, origin, { width = 1280, height = 800, storageState } = {}) {
  const context = await browser.newContext({ baseURL: origin, viewport: { width, height }, storageState });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  page.pageErrors = errors;
  return page;
}

// Saves the page as <name>.png in HV_SCREENSHOTS (nothing when it is not set).
export async function screenshot(page, name, { fullPage = false } = {}) {
  const dir = process.env.HV_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`), fullPage });
}
