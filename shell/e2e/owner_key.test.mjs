// The owner key from a file named on the shell's command line: a good file reaches the app, which
// has the relay accept it, once per process (a reload gets nothing); a file over the size limit
// or a key with a tab inside never reaches the page, and the app runs on as if none was given.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServers } from '../../ui/e2e/servers.mjs';
import { english, waitForText } from './onboarding.mjs';
import { launchShell, newProfile } from './shell_session.mjs';

const OWNER_KEY = 'owner-statistics-key-0042';
const TAB_KEY = 'owner-statistics\tkey-0042';
const MAX_KEY_FILE_BYTES = 4096;
// How long a handed-over key would take at most to be accepted; the accepted case takes well
// under a second against the local relay.
const SETTLE_MS = 3000;
const ACCEPTED_MS = 15000;

const OWNER_STATE = `return {
  unlocked: localStorage.getItem('kestrix.owner-count.unlocked'),
  key: localStorage.getItem('kestrix.owner-count.key'),
  pending: typeof window.__kestrixOwnerUnlockPending,
};`;

let servers;
before(async () => {
  servers = await startServers({ ownerKey: OWNER_KEY });
});
after(async () => {
  await servers?.stop();
});

// Runs `steps` in a shell on a fresh profile, started with a key file holding `contents`.
async function withKeyFile(name, contents, steps) {
  const profile = await newProfile();
  try {
    const file = join(profile.root, 'owner.key');
    await writeFile(file, contents);
    const shell = await launchShell({ profile, name, args: ['--owner-unlock-file', file] });
    try {
      await shell.run(steps);
    } finally {
      await shell.stop();
    }
  } finally {
    await profile.remove();
  }
}

async function appBooted(s) {
  await waitForText(s, 'h1#welcome-title', english.welcome, { timeout: 30000 });
}

// What the page would have done with a key the shell handed over, done by hand: proves that the
// relay would have accepted this key, so an empty result above means nothing arrived.
async function handOverByHand(s, key) {
  await s.execute("window.__kestrixOwnerUnlockPending = arguments[0]; window.dispatchEvent(new Event('kestrix-owner-unlock-file'));", key);
  await s.waitFor(async () => (await s.execute(OWNER_STATE)).unlocked === '1', { timeout: ACCEPTED_MS, what: 'the key given by hand to be accepted' });
}

test('a key file unlocks the owner statistics once; a reload is not handed the key again', { timeout: 90000 }, async () => {
  await withKeyFile('owner-good', `${OWNER_KEY}\n`, async (s) => {
    const started = Date.now();
    const state = await s.waitFor(async () => {
      const now = await s.execute(OWNER_STATE);
      return now.unlocked === '1' ? now : null;
    }, { timeout: ACCEPTED_MS, what: 'the relay to accept the key from the file' });
    const acceptedAfter = Date.now() - started;
    assert.ok(state.key && !state.key.includes(OWNER_KEY), 'the key is kept, sealed');
    assert.equal(state.pending, 'undefined', 'the app took the key out of the page');

    // Forget it, then reload: a second hand-over would unlock it again.
    await s.execute("localStorage.removeItem('kestrix.owner-count.unlocked'); localStorage.removeItem('kestrix.owner-count.key'); location.reload();");
    await s.waitFor(() => s.execute('return document.readyState === "complete" && !!document.querySelector("h1#welcome-title");'), { what: 'the reloaded page' });
    await sleep(Math.max(SETTLE_MS, 3 * acceptedAfter));
    assert.deepEqual(await s.execute(OWNER_STATE), { unlocked: null, key: null, pending: 'undefined' });
    // The reloaded page still takes a key that does arrive.
    await handOverByHand(s, OWNER_KEY);
  });
});

test('a key file over 4096 bytes is ignored and the app runs on', { timeout: 90000 }, async () => {
  // A good key padded with white space: only the file's size is wrong with it.
  const contents = `${OWNER_KEY}${' '.repeat(MAX_KEY_FILE_BYTES - OWNER_KEY.length)}\n`;
  assert.equal(Buffer.byteLength(contents), MAX_KEY_FILE_BYTES + 1);
  await withKeyFile('owner-too-big', contents, async (s) => {
    await appBooted(s);
    await sleep(SETTLE_MS);
    assert.deepEqual(await s.execute(OWNER_STATE), { unlocked: null, key: null, pending: 'undefined' });
    await handOverByHand(s, OWNER_KEY);
  });
});

test('a key with a tab inside is ignored and the app runs on', { timeout: 90000 }, async () => {
  // This relay accepts exactly the key with the tab, so a shell that passed it on would be seen.
  await servers.stop();
  servers = await startServers({ ownerKey: TAB_KEY });
  await withKeyFile('owner-tab', `${TAB_KEY}\n`, async (s) => {
    await appBooted(s);
    await sleep(SETTLE_MS);
    assert.deepEqual(await s.execute(OWNER_STATE), { unlocked: null, key: null, pending: 'undefined' });
    await handOverByHand(s, TAB_KEY);
  });
});
