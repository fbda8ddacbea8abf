// One screen as its user meets it: the page no wider than the window, and the
// main action inside the window and not covered by anything else.
import assert from 'node:assert/strict';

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
