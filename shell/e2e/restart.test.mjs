// What survives a restart of the shell: an account made in one shell opens in the next one with
// its code, on the same profile. Driven through the script channel, because WebKit keeps nothing
// of a view that WebDriver controls.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startServers } from '../../ui/e2e/servers.mjs';
import { createThroughOnboarding, unlock, waitForTestId } from './onboarding.mjs';
import { launchScriptedShell } from './script_channel.mjs';
import { newProfile } from './shell_session.mjs';

const CODE = 'osprey-2604';
const SLOW_MS = 30000;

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

test('an account made in one shell opens with its code in the next', { timeout: 240000 }, async () => {
  shell = await launchScriptedShell({ profile });
  const { id } = await createThroughOnboarding(shell.session, { code: CODE, name: 'Grace' });
  await waitForTestId(shell.session, 'main-frame', SLOW_MS);
  assert.equal(await shell.close(), 0, `the shell closes cleanly on SIGTERM:\n${shell.stderr()}`);
  // The app's database is the profile's, not the cache's.
  assert.ok(existsSync(join(profile.dataDir, 'web')), 'the web data lives in the profile');

  shell = await launchScriptedShell({ profile });
  await unlock(shell.session, CODE);
  await waitForTestId(shell.session, 'main-frame', SLOW_MS).catch(async (e) => {
    throw new Error(`${e.message}; the page shows: ${await shell.session.execute('return document.body.innerText;')}`);
  });
  const shown = await shell.session.execute(
    'return [...document.querySelectorAll("[data-testid]")].map((e) => e.textContent).join(" ");',
  );
  assert.ok(shown.includes(id.slice(0, 6)), `the same account (${id.slice(0, 6)}…) is open after the restart`);
  assert.equal(await shell.close(), 0);
});
