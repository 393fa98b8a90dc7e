// The desktop shell with the real app built in: the app boots on the shell's own secure origin,
// an account is created and the kernel answers and reaches the relay; the page runs under the
// header policy and has what the app relies on; a second shell on the profile is turned away.
// What survives a restart is restart.test.mjs's.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServers } from '../../ui/e2e/servers.mjs';
import { createThroughOnboarding, waitForText } from './onboarding.mjs';
import { launchShell, newProfile, startShellDirectly } from './shell_session.mjs';

const CODE = 'harrier-7351';
const START_ADDRESS = 'kestrix://localhost/index.html';
const SECOND_SHELL_EXIT_MS = 10000;
const CONNECTED_MS = 60000;
let servers;
let profile;
let shell;
before(async () => {
  servers = await startServers();
  profile = await newProfile();
});
after(async () => {
  await shell?.stop();
  await servers?.stop();
  await profile?.remove();
});

test('the built-in app boots on the shell origin, creates an account and reaches the relay', { timeout: 180000 }, async () => {
  shell = await launchShell({ profile, name: 'boot' });
  await shell.run(async (s) => {
    const page = await s.waitFor(() => s.execute('return document.readyState === "complete" && { href: location.href, origin: location.origin, secure: isSecureContext };'), { what: 'the first page' });
    assert.deepEqual(page, { href: START_ADDRESS, origin: 'kestrix://localhost', secure: true });
    // The words, the ID and the code all come from the kernel in its worker.
    const account = await createThroughOnboarding(s, { code: CODE, name: 'Ada' });
    assert.match(account.id, /^[0-9a-f]{66}$/);
    // Protected: the kernel's onion requests went through the relay from this origin.
    await waitForText(s, '[data-testid="status-pill"]', 'Protected', { timeout: CONNECTED_MS });
  });
});

const expectedPolicy = (relay) =>
  "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self' 'unsafe-inline'; " +
  `img-src 'self' data: blob:; font-src 'self'; connect-src 'self' ${relay}; manifest-src 'self'; base-uri 'none'; ` +
  "form-action 'none'; frame-ancestors 'none'; object-src 'none'; require-trusted-types-for 'script'; trusted-types default";

test('the page runs under the shell header policy: the relay is reachable, another origin is not', { timeout: 60000 }, async () => {
  // An origin that would answer anyone (CORS open): only the policy can keep the page from it.
  let reached = 0;
  const other = createServer((req, res) => {
    reached += 1;
    res.writeHead(200, { 'access-control-allow-origin': '*', 'cross-origin-resource-policy': 'cross-origin' }).end('open');
  });
  await new Promise((done) => other.listen(0, '127.0.0.1', done));
  try {
    await shell.run(async (s) => {
      const outcome = await s.executeAsync(
        `const [relay, other, done] = arguments;
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, policy: e.originalPolicy }));
        const attempt = (url) => fetch(url, { credentials: 'omit', cache: 'no-store' }).then((r) => 'status ' + r.status, (e) => 'refused: ' + e.name);
        (async () => {
          const metaPolicies = document.querySelectorAll('meta[http-equiv="Content-Security-Policy" i]').length;
          const toRelay = await attempt(relay + '/v1/member-count');
          const toOther = await attempt(other);
          await new Promise((r) => setTimeout(r, 200));
          done({ metaPolicies, toRelay, toOther, violations });
        })();`,
        process.env.RELAY,
        `http://127.0.0.1:${other.address().port}/probe`,
      );
      assert.equal(outcome.metaPolicies, 0, 'the document carries no policy of its own: what holds comes from the header');
      assert.match(outcome.toRelay, /^status \d+$/, 'the relay answers the page');
      assert.match(outcome.toOther, /^refused/);
      assert.equal(reached, 0, 'the request to the other origin never left the page');
      assert.equal(outcome.violations.length, 1, JSON.stringify(outcome.violations));
      assert.equal(outcome.violations[0].directive, 'connect-src');
      // The loopback relay is plain http: the policy must not upgrade requests to it.
      assert.equal(outcome.violations[0].policy, expectedPolicy(process.env.RELAY));
    });
  } finally {
    other.close();
  }
});

// A module of two functions, assembled by hand: f0 tail-calls f1 (return_call, opcode 0x12),
// which answers 42. Exported as "f".
const TAIL_CALL_MODULE = [
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f, // type section: one type, () -> i32
  0x03, 0x03, 0x02, 0x00, 0x00, // function section: two functions of type 0
  0x07, 0x05, 0x01, 0x01, 0x66, 0x00, 0x00, // export section: "f" is function 0
  0x0a, 0x0b, 0x02, // code section: 11 bytes, two bodies
  0x04, 0x00, 0x12, 0x01, 0x0b, // f0: no locals; return_call 1; end
  0x04, 0x00, 0x41, 0x2a, 0x0b, // f1: no locals; i32.const 42; end
];
// The same module with f0's opcode replaced by one that does not exist: a validator that accepts
// this accepts anything, and the tail-call answer above would say nothing.
const INVALID_MODULE = TAIL_CALL_MODULE.map((byte, i) => (i === 32 ? 0xff : byte));

test('the web view has what the app relies on', { timeout: 60000 }, async () => {
  await shell.run(async (s) => {
    const missing = await s.executeAsync(
      `const [tailCall, invalid, done] = arguments;
      const missing = [];
      const check = async (name, fn) => {
        try {
          if ((await fn()) !== true) missing.push(name);
        } catch (e) {
          missing.push(name + ' (' + e + ')');
        }
      };
      (async () => {
        await check('WebAssembly tail calls', async () => {
          if (WebAssembly.validate(new Uint8Array(invalid))) return false;
          const { instance } = await WebAssembly.instantiate(new Uint8Array(tailCall));
          return instance.exports.f() === 42;
        });
        await check('Worker', () => typeof Worker === 'function');
        await check('IndexedDB', () => new Promise((ok, fail) => {
          const name = 'kestrix-e2e-probe';
          const open = indexedDB.open(name, 1);
          open.onupgradeneeded = () => open.result.createObjectStore('s');
          open.onerror = () => fail(open.error);
          open.onsuccess = () => {
            const db = open.result;
            const tx = db.transaction('s', 'readwrite');
            tx.objectStore('s').put('v', 'k');
            tx.oncomplete = () => {
              db.close();
              indexedDB.deleteDatabase(name).onsuccess = () => ok(true);
            };
            tx.onerror = () => fail(tx.error);
          };
        }));
        // The kernel keeps its files in its own database: the kernel's storage works here.
        await check('the kernel database', async () => (await indexedDB.databases()).some((d) => d.name === 'nodra'));
        await check('Web Locks', () => navigator.locks.request('kestrix-e2e-probe', (lock) => lock !== null && lock.name === 'kestrix-e2e-probe'));
        await check('Trusted Types with the app policy', () => window.trustedTypes?.defaultPolicy?.name === 'default');
        await check('Trusted Types enforcement', () => {
          try {
            document.createElement('script').src = 'http://127.0.0.1:9/elsewhere.js';
            return false;
          } catch (e) {
            return e instanceof TypeError;
          }
        });
        await check('Ed25519 in WebCrypto', async () => {
          const pair = await crypto.subtle.generateKey({ name: 'Ed25519' }, false, ['sign', 'verify']);
          const data = new TextEncoder().encode('kestrix');
          const signature = await crypto.subtle.sign('Ed25519', pair.privateKey, data);
          return signature.byteLength === 64 && (await crypto.subtle.verify('Ed25519', pair.publicKey, signature, data));
        });
        done(missing);
      })();`,
      TAIL_CALL_MODULE,
      INVALID_MODULE,
    );
    // Nested workers need no probe of their own: setting the code ran its key derivation in a
    // worker the kernel's worker started, and the kernel has no in-place fallback for that.
    assert.deepEqual(missing, [], `the shell's web view lacks: ${missing.join(', ')}`);
  });
});

test('a second shell on the same profile is turned away while the first runs', { timeout: 60000 }, async () => {
  const second = startShellDirectly(profile);
  const exit = await Promise.race([second.exit, sleep(SECOND_SHELL_EXIT_MS).then(() => 'still running')]);
  await second.stop();
  assert.equal(exit, 1, `the second shell ended with ${exit}; it said: ${second.stderr()}`);
  assert.equal(second.stderr(), `kestrix is already open with this profile (${profile.dataDir}).\n`);
  // The first one carries on.
  assert.equal(await shell.session.execute('return document.querySelector(\'[data-testid="main-frame"]\') !== null;'), true);
});
