// Screenshots of the components fixture at phone and desktop widths, for looking at the styles.
// Usage: node tests/browser/screenshots.mjs [output-dir]   (default: the system temp dir)
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, newPage } from './lib/browser.mjs';
import { startStaticServer } from './lib/static_server.mjs';

const outDir = process.argv[2] || tmpdir();
const sizes = [
  { width: 375, height: 812 },
  { width: 1280, height: 800 },
];

const server = await startStaticServer();
const browser = await launchBrowser();
try {
  for (const size of sizes) {
    const page = await newPage(browser, server.origin, size);
    await page.goto('/tests/browser/fixtures/components.html');
    await page.waitForFunction(() => window.hv && document.fonts.status === 'loaded');
    const file = path.join(outDir, `hv-components-${size.width}x${size.height}.png`);
    await page.screenshot({ path: file, fullPage: true });
    console.log(file);
    await page.context().close();
  }
} finally {
  await browser.close();
  await server.close();
}
