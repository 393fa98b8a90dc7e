// The desktop update channel end to end: a local update server offers a release signed with a
// throw-away key; the shell's first check announces it to the app, which shows "New version
// ready"; "Restart" makes the shell download, verify and install it beside itself and start it
// with the same arguments. A release whose bytes do not match their signature, or an older signed
// release offered under a newer number, is downloaded and refused: the program stays as it was
// and the shell runs on. A version the app does not believe is announced but never shown.
//
// Each case needs a shell run of its own: the first check is 8 s after start and the next one
// 6 hours later, and a refused install empties the pending slot. The other refusals (a changed
// trusted comment, a wrong key, a failed download) are the update rules' unit tests.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { copyFile, mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServers } from '../../ui/e2e/servers.mjs';
import { createThroughOnboarding, waitForTestId } from './onboarding.mjs';
import { makeSigningKey, releaseManifest, signRelease, startReleaseServer, writeStandInRelease } from './releases.mjs';
import { launchShell, newProfile, shellBinary } from './shell_session.mjs';

const START_ADDRESS = 'kestrix://localhost/index.html';
const RELEASE_PATH = '/kestrix-0.2.2';
// The shell's first check is 8 s after it starts; the launch began before the shell did.
const FIRST_CHECK_MS = 8000;
const NOTICE_MS = 30000;
const INSTALLED_MS = 20000;
// A refused install is over within milliseconds of the download; this is ample.
const REFUSAL_SETTLES_MS = 1500;

const sha256 = async (file) => createHash('sha256').update(await readFile(file)).digest('hex');

let servers;
let releases;
let work;
let key;
let originalHash;
before(async () => {
  servers = await startServers();
  releases = await startReleaseServer();
  work = await newProfile();
  key = makeSigningKey(work.root);
  originalHash = await sha256(shellBinary());
});
after(async () => {
  await releases?.stop();
  await servers?.stop();
  await work?.remove();
});

// A stand-in release at `file`, signed as `signedVersion`; answers its bytes and signature text.
async function release(name, signedVersion, marker) {
  const file = join(work.root, name);
  await writeStandInRelease(file, marker);
  return { bytes: await readFile(file), signatureText: signRelease(key, file, `version:${signedVersion}`) };
}

// A shell run from a copy of the program (an update replaces the program it runs from), with
// the update settings pointing at the local server, onboarded to the main frame where the notice
// shows. Answers what the steps need.
async function withUpdatingShell(name, steps) {
  const profile = await newProfile();
  const bin = join(profile.root, 'bin');
  await mkdir(bin);
  const program = join(bin, 'kestrix');
  await copyFile(shellBinary(), program);
  const args = ['--owner-unlock-file', join(profile.root, 'no-such-key-file')];
  const launchedAt = Date.now();
  const shell = await launchShell({
    profile,
    name,
    binary: program,
    args,
    env: { KESTRIX_TEST_UPDATE_ENDPOINT: releases.endpoint, KESTRIX_TEST_UPDATE_KEY: key.setting },
  });
  try {
    await shell.run(async (s) => {
      // Every announcement the page receives, believed or not.
      await s.execute("window.__announced = []; window.addEventListener('kestrix-desktop-update', (e) => window.__announced.push(e.detail));");
      await createThroughOnboarding(s, { code: 'osprey-2580', name: '' });
      await steps(s, { program, bin, args, launchedAt });
    });
  } finally {
    await shell.stop();
    await profile.remove();
  }
}

async function pressRestart(s) {
  await waitForTestId(s, 'desktop-update-bar', NOTICE_MS);
  const button = await s.find('[data-testid="desktop-update-bar"] button');
  assert.match(await s.execute('return document.querySelector(\'[data-testid="desktop-update-bar"]\').textContent;'), /^New version ready/);
  assert.equal((await button.text()).trim(), 'Restart');
  await button.click();
}

// After a refused install: the program is the one that was started, nothing was put beside it,
// the page answers where it was, and the refused release is no longer pending.
async function assertRefused(s, { program, bin, marker }) {
  await s.waitFor(async () => releases.asked(RELEASE_PATH).length === 1, { timeout: INSTALLED_MS, what: 'the release download' });
  await sleep(REFUSAL_SETTLES_MS);
  assert.equal(await sha256(program), originalHash, 'the program is untouched');
  assert.equal(existsSync(join(bin, 'kestrix.previous')), false, 'nothing was moved aside');
  assert.equal(existsSync(join(bin, '.kestrix.update')), false, 'no staged file is left');
  assert.equal(existsSync(marker), false, 'the refused release never ran');
  assert.equal(await s.execute('return location.href;'), START_ADDRESS, 'the shell runs on, on its page');
  await (await s.find('[data-testid="desktop-update-bar"] button')).click();
  await sleep(REFUSAL_SETTLES_MS);
  assert.equal(releases.asked(RELEASE_PATH).length, 1, 'a second press finds nothing pending');
}

test('a signed newer release is offered, and Restart installs it and starts it with the same arguments', { timeout: 120000 }, async () => {
  const marker = join(work.root, 'good.started');
  const good = await release('good', '0.2.2', marker);
  releases.offer(releaseManifest({ version: '0.2.2', url: releases.origin + RELEASE_PATH, signatureText: good.signatureText }), { [RELEASE_PATH]: good.bytes });
  await withUpdatingShell('update-good', async (s, { program, bin, args, launchedAt }) => {
    // The page is asked before Restart: once it is pressed the shell installs and quits at once,
    // and on a slow machine a question after the press can reach a shell that is going away.
    await waitForTestId(s, 'desktop-update-bar', NOTICE_MS);
    assert.deepEqual(await s.execute('return window.__announced;'), [{ version: '0.2.2' }]);
    await pressRestart(s);
    const [check] = releases.asked('/desktop/latest.json');
    assert.ok(check.at - launchedAt >= FIRST_CHECK_MS, `the first check came ${check.at - launchedAt} ms after the launch`);

    await s.waitFor(async () => existsSync(marker), { timeout: INSTALLED_MS, what: 'the new program to start' });
    assert.equal(await readFile(marker, 'utf8'), args.map((a) => `${a}\n`).join(''), 'started with the arguments the shell had');
    assert.deepEqual(await readFile(program), good.bytes, 'the new program is in place');
    assert.equal(await sha256(join(bin, 'kestrix.previous')), originalHash, 'the old program is kept beside it');
    assert.equal(existsSync(join(bin, '.kestrix.update')), false);
    assert.equal(releases.asked(RELEASE_PATH).length, 1);
    assert.equal(releases.asked('/desktop/latest.json').length, 1, 'one check until the next is due');
  });
});

test('a release whose bytes are not the signed ones is refused and the shell runs on', { timeout: 120000 }, async () => {
  const marker = join(work.root, 'tampered.started');
  const signed = await release('tampered', '0.2.2', marker);
  const tampered = Buffer.concat([signed.bytes, Buffer.from('# one line more\n')]);
  releases.offer(releaseManifest({ version: '0.2.2', url: releases.origin + RELEASE_PATH, signatureText: signed.signatureText }), { [RELEASE_PATH]: tampered });
  await withUpdatingShell('update-tampered', async (s, paths) => {
    await pressRestart(s);
    await assertRefused(s, { ...paths, marker });
  });
});

test('an older signed release offered as a newer version is refused and the shell runs on', { timeout: 120000 }, async () => {
  const marker = join(work.root, 'replayed.started');
  const old = await release('replayed', '0.2.0', marker);
  releases.offer(releaseManifest({ version: '0.2.2', url: releases.origin + RELEASE_PATH, signatureText: old.signatureText }), { [RELEASE_PATH]: old.bytes });
  await withUpdatingShell('update-replayed', async (s, paths) => {
    await pressRestart(s);
    await assertRefused(s, { ...paths, marker });
  });
});

test('a version of five parts is announced by the shell but not shown by the app', { timeout: 120000 }, async () => {
  const marker = join(work.root, 'five-parts.started');
  const signed = await release('five-parts', '0.2.2.1.5', marker);
  releases.offer(releaseManifest({ version: '0.2.2.1.5', url: releases.origin + RELEASE_PATH, signatureText: signed.signatureText }), { [RELEASE_PATH]: signed.bytes });
  await withUpdatingShell('update-five-parts', async (s) => {
    await s.waitFor(() => s.execute('return window.__announced.length > 0;'), { timeout: NOTICE_MS, what: 'the announcement' });
    assert.deepEqual(await s.execute('return window.__announced;'), [{ version: '0.2.2.1.5' }]);
    await sleep(REFUSAL_SETTLES_MS);
    const shown = await s.execute(`return {
      mainFrame: !!document.querySelector('[data-testid="main-frame"]'),
      notice: !!document.querySelector('[data-testid="desktop-update-bar"]'),
    };`);
    assert.deepEqual(shown, { mainFrame: true, notice: false });
  });
});
