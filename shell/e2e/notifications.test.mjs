// The page's notifications reach the desktop's notification service: a stand-in service on the
// tests' session bus records what the shell hands it. The shell runs as a person runs it (through
// the script channel): a view under WebDriver gets the automation's own permissions.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchScriptedShell } from './script_channel.mjs';
import { newProfile } from './shell_session.mjs';

let profile;
let shell;
let sink;
before(async () => {
  profile = await newProfile();
});
after(async () => {
  await shell?.stop();
  sink?.kill();
  await profile?.remove();
});

// Starts the stand-in service; resolves once it owns the notification service's bus name.
async function startSink(file) {
  const binary = process.env.NOTIFICATION_SINK;
  assert.ok(binary, 'NOTIFICATION_SINK names the stand-in notification service');
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'the tests run on a session bus of their own (dbus-run-session)');
  const child = spawn(binary, [file], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((done, fail) => {
    child.stdout.on('data', (chunk) => String(chunk).includes('ready') && done());
    child.once('exit', (code) => fail(new Error(`the notification sink ended (${code})`)));
  });
  return child;
}

test('a notification from the page is shown through the desktop notification service', { timeout: 60000 }, async () => {
  const file = join(profile.root, 'notifications.jsonl');
  sink = await startSink(file);
  shell = await launchScriptedShell({ profile });
  {
    const s = shell.session;
    // Granted for the app's origin without the app asking. The grant reaches the web process a
    // moment after the page starts (measured: up to about 0.2 s on two busy cores), long before the
    // app first reads it when it notifies.
    await s.waitFor(async () => (await s.execute('return Notification.permission;')) === 'granted', {
      timeout: 5000,
      what: 'notifications granted to the app',
    });
    await s.execute("new Notification('From Ada', { body: 'See you at eight', tag: 'chat-1' });");
    const shown = await s.waitFor(async () => {
      const lines = (await readFile(file, 'utf8').catch(() => '')).split('\n').filter(Boolean);
      return lines.length > 0 && lines.map((l) => JSON.parse(l));
    }, { what: 'a notification at the service' });
    assert.deepEqual(shown, [{ app: 'kestrix', summary: 'From Ada', body: 'See you at eight' }]);
  }
  assert.equal(await shell.close(), 0);
});
