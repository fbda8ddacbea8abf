// Starts the real server on a free loopback port with a fresh SQLite data
// directory, and creates accounts through the command line.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createServer } from 'node:net';
import { newPage } from './browser.mjs';

const root = resolve(new URL('../../..', import.meta.url).pathname);
export const binary = process.env.HARVELLA_BIN || join(root, 'build', 'harvella');

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function waitHealthy(url, child) {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    try {
      const r = await fetch(`${url}/healthz`);
      if (r.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('server did not become healthy');
}

// `env`: more environment for the server (e.g. HARVELLA_TEST_PUSH_LOOPBACK for a fake push
// service on this machine); `args`: more options for `harvella serve` (e.g. ['--test-clock']).
export async function startServer({ env: extraEnv = {}, args = [] } = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'harvella-browser-'));
  const port = await freePort();
  const baseUrl = `http://127.0.0.1:${port}`;
  const env = { ...process.env, HARVELLA_TEST_FAST_HASH: '1', HARVELLA_DEMO_ROUTES: '1', ...extraEnv };
  const child = spawn(binary, ['serve', '--port', String(port), '--data', dataDir, '--base-url', baseUrl, ...args], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  await waitHealthy(baseUrl, child);
  return {
    baseUrl,
    dataDir,
    log: () => log,
    createUser({ email, role, name, password = 'password123' }) {
      execFileSync(binary, ['admin', 'create-user', '--email', email, '--role', role, '--name', name || email, '--data', dataDir], {
        env: { ...env, HARVELLA_PASSWORD: password },
        stdio: 'ignore',
      });
      return { email, password };
    },
    // Sets the server's clock (started with --test-clock): an ISO time, or null for the
    // system clock again.
    async setClock(now, { frozen = false } = {}) {
      const r = await fetch(`${baseUrl}/_test/clock`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ now, frozen }),
      });
      if (!r.ok) throw new Error(`setting the clock failed: ${r.status} ${await r.text()}`);
      return r.json();
    },
    sql(statement) {
      return execFileSync('sqlite3', [join(dataDir, 'harvella.db'), statement], { encoding: 'utf8' });
    },
    // Gives a user the branches they work at.
    assignBranches(email, branchIds) {
      const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
      this.sql(`UPDATE users SET doc = json_set(doc, '$.assigned_branch_ids', json(${quote(JSON.stringify(branchIds))})) WHERE json_extract(doc, '$.email') = ${quote(email)}`);
    },
    // Writes a record as the server stores it (a fixture the screens then read).
    insert(table, id, doc, at = '2026-04-01T00:00:00.000Z') {
      const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
      this.sql(`INSERT INTO ${table} (id, created_at, updated_at, doc) VALUES (${quote(id)}, '${at}', '${at}', ${quote(JSON.stringify(doc))})`);
    },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Signs in through the real form and waits for the page after it.
export async function signIn(page, baseUrl, { email, password }, next) {
  await page.goto(`${baseUrl}/login${next ? `?next=${encodeURIComponent(next)}` : ''}`);
  await page.fill('input[name=email]', email);
  await page.fill('input[name=password]', password);
  // The form posts and the server answers with a redirect, success or not: wait for the next
  // document, not the load state of the sign-in page that is still showing.
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('button[type=submit]')]);
}

// A page of its own, signed in as `user`, on `pagePath` once the app's script is ready.
export async function signedInPage(browser, server, user, pagePath, viewport) {
  const page = await newPage(browser, server.baseUrl, viewport);
  await signIn(page, server.baseUrl, user, pagePath);
  await page.waitForFunction(() => window.hv);
  return page;
}
