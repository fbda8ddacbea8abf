// One screen at one window size, as the area tests check theirs: opened (and, when given,
// brought to its state), no wider than the window, saved as a screenshot, and its main
// action inside the window where a click lands on it.
import assert from 'node:assert/strict';
import { screenshot } from './browser.mjs';
import { signedInPage } from './app_server.mjs';

export const VIEWPORTS = [{ width: 1280, height: 800 }, { width: 390, height: 844 }];

export async function checkScreen(browser, server, user, screen, viewport, prefix) {
  const page = await signedInPage(browser, server, user, screen.path, viewport);
  if (screen.open) await screen.open(page);
  await page.waitForTimeout(400); // the dialog's fade
  await screenshot(page, `${prefix}-${screen.name.replaceAll(' ', '-')}-${viewport.width}x${viewport.height}`);
  await assertScreenUsable(page, screen.action(page));
  await page.context().close();
}

// The page no wider than the window, and the main action inside the window and not covered
// by anything else.
export async function assertScreenUsable(page, action) {
  const width = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(width[0] <= width[1], `the page is ${width[0]}px wide in a ${width[1]}px window`);
  await action.scrollIntoViewIfNeeded();
  const seen = await action.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { inside: r.left >= 0 && r.right <= document.documentElement.clientWidth && r.top >= 0 && r.bottom <= window.innerHeight,
      hit: !!hit && (el === hit || el.contains(hit)) };
  });
  assert.ok(seen.inside && seen.hit, `the main action is not clickable: ${JSON.stringify(seen)}`);
}
