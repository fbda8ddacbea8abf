// A push service on a loopback port for the browser tests. It hands out device subscriptions
// (a P-256 key pair and an authentication secret made here, as a browser would), and for every
// message posted to one of them checks what a real push service checks — the VAPID token is an
// ES256 JWT for this origin, signed with the key in the header, not expired and good for at
// most a day — then opens the message the way the device would, with an implementation of the
// encryption that is not ours (the http_ece package).
import { createServer } from 'node:http';
import { createECDH, createPublicKey, randomBytes, verify } from 'node:crypto';
import ece from '../../../web/node_modules/http_ece/ece.js';

const b64url = (buf) => Buffer.from(buf).toString('base64url');

// Checks an Authorization header; returns {claims, key} or throws with the reason.
export function checkVapid(header, origin, nowSeconds = Math.floor(Date.now() / 1000)) {
  const m = /^vapid t=([^,\s]+),\s*k=([A-Za-z0-9_-]+)$/.exec(header || '');
  if (!m) throw new Error(`not a vapid header: ${header}`);
  const [, token, key] = m;
  const [head, body, signature] = token.split('.');
  if (!signature) throw new Error('the token has not three parts');
  const alg = JSON.parse(Buffer.from(head, 'base64url')).alg;
  if (alg !== 'ES256') throw new Error(`alg ${alg}`);
  const raw = Buffer.from(key, 'base64url');
  if (raw.length !== 65 || raw[0] !== 4) throw new Error('k is not an uncompressed P-256 point');
  const publicKey = createPublicKey({
    key: { kty: 'EC', crv: 'P-256', x: b64url(raw.subarray(1, 33)), y: b64url(raw.subarray(33)) },
    format: 'jwk',
  });
  const ok = verify('sha256', Buffer.from(`${head}.${body}`), { key: publicKey, dsaEncoding: 'ieee-p1363' },
    Buffer.from(signature, 'base64url'));
  if (!ok) throw new Error('the signature does not verify');
  const claims = JSON.parse(Buffer.from(body, 'base64url'));
  if (claims.aud !== origin) throw new Error(`aud ${claims.aud} is not ${origin}`);
  if (!(claims.exp > nowSeconds && claims.exp <= nowSeconds + 24 * 3600)) throw new Error(`exp ${claims.exp}`);
  if (!/^(mailto:|https:)/.test(claims.sub || '')) throw new Error(`sub ${claims.sub}`);
  return { claims, key };
}

export async function startFakePushService() {
  const devices = new Map(); // id -> {ecdh, auth}
  const received = [];
  const waiters = [];

  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const id = decodeURIComponent((req.url || '').replace(/^\/push\//, ''));
      const entry = { id, headers: req.headers, error: null, vapid: null, message: null };
      try {
        const device = devices.get(id);
        if (req.method !== 'POST' || !device) throw new Error(`no subscription ${req.method} ${req.url}`);
        if (req.headers['content-encoding'] !== 'aes128gcm') throw new Error('not aes128gcm');
        entry.vapid = checkVapid(req.headers.authorization, origin);
        const plain = ece.decrypt(Buffer.concat(chunks), {
          version: 'aes128gcm',
          privateKey: device.ecdh,
          authSecret: device.auth,
        });
        entry.message = JSON.parse(plain.toString('utf8'));
        res.writeHead(201).end();
      } catch (err) {
        entry.error = err.message;
        res.writeHead(400).end(err.message);
      }
      received.push(entry);
      waiters.splice(0).forEach((w) => w());
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;

  return {
    origin,
    received,
    // A new subscription as the Push API would give it: {endpoint, keys: {p256dh, auth}}.
    subscription(id) {
      const ecdh = createECDH('prime256v1');
      ecdh.generateKeys();
      const auth = randomBytes(16);
      devices.set(id, { ecdh, auth });
      return { endpoint: `${origin}/push/${encodeURIComponent(id)}`, keys: { p256dh: b64url(ecdh.getPublicKey()), auth: b64url(auth) } };
    },
    async waitForMessages(n, timeoutMs = 10000) {
      const end = Date.now() + timeoutMs;
      while (received.length < n) {
        if (Date.now() > end) throw new Error(`expected ${n} push messages, got ${received.length}`);
        await new Promise((ok) => { waiters.push(ok); setTimeout(ok, 100); });
      }
      return received;
    },
    stop: () => new Promise((ok) => server.close(ok)),
  };
}
