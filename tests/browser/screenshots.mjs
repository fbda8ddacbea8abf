// Screenshots of every built screen at the desktop and phone sizes, for looking at the styles:
// runs the screen checks (screens.test.mjs) with HV_SCREENSHOTS set.
// Usage: node tests/browser/screenshots.mjs [output-dir]   (default: <temp dir>/harvella-screens)
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const outDir = path.resolve(process.argv[2] || path.join(tmpdir(), 'harvella-screens'));
const test = path.join(path.dirname(fileURLToPath(import.meta.url)), 'screens.test.mjs');
const run = spawnSync(process.execPath, ['--test', test], {
  stdio: 'inherit',
  env: { ...process.env, HV_SCREENSHOTS: outDir },
});
console.log(`screenshots in ${outDir}`);
process.exit(run.status ?? 1);
