// One desktop shell under WebDriver on a throw-away profile: its data and cache folders, the
// environment the shell reads, and a screenshot in out/test-shell/ when a step fails.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { endProcessGroup, processesRunning, startDriver } from './webdriver.mjs';

export const shots = resolve(import.meta.dirname, '../../out/test-shell');

export function shellBinary() {
  const binary = process.env.SHELL_BIN;
  if (!binary) throw new Error('SHELL_BIN names the shell under test (out/build/shell-e2e/shell/app/kestrix)');
  return binary;
}

// A profile of its own: the shell keeps its data (and instance lock) in $XDG_DATA_HOME/kestrix
// and its cache in $XDG_CACHE_HOME/kestrix.
export async function newProfile() {
  const root = await mkdtemp(join(tmpdir(), 'kestrix-shell-e2e-'));
  return {
    root,
    dataDir: join(root, 'data', 'kestrix'),
    env: { XDG_DATA_HOME: join(root, 'data'), XDG_CACHE_HOME: join(root, 'cache'), XDG_CONFIG_HOME: join(root, 'config') },
    remove: () => rm(root, { recursive: true, force: true }),
  };
}

// The environment the shell runs with: this one minus any test settings from outside, plus the
// profile's folders and `extra` (the update settings).
export function shellEnvironment(profile, extra = {}) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) if (name.startsWith('KESTRIX_TEST_') || name === 'WEBKIT_INSPECTOR_SERVER') delete env[name];
  return { ...env, ...profile.env, ...extra };
}

export function saveScreenshot(name, png) {
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, `${name}.png`), png);
}

// Starts the shell `binary` (the test build by default) through WebKitWebDriver with `args` on
// `profile`. `run(fn)` runs a step with the session and keeps a screenshot named `name` if it
// throws; `stop()` ends the session, the driver and anything of the shell left running.
export async function launchShell({ profile, name, binary = shellBinary(), args = [], env = {} }) {
  const driver = await startDriver({ env: shellEnvironment(profile, env) });
  let session;
  try {
    session = await driver.newSession({ binary, args });
  } catch (e) {
    await driver.stop();
    throw e;
  }
  let stopped = false;
  const shell = {
    session,
    binary,
    async run(fn) {
      try {
        return await fn(session);
      } catch (e) {
        const png = await session.screenshot().catch(() => null);
        if (png) saveScreenshot(`${name}-failure`, png);
        throw e;
      }
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      await driver.stop();
      const left = processesRunning(binary);
      for (const pid of left) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      assert.deepEqual(left, [], `no process of ${binary} outlives its test`);
    },
  };
  return shell;
}

// The shell started as a person starts it, without WebDriver, in a process group of its own.
// `exit` settles with the exit code; `stop()` ends the group.
export function startShellDirectly(profile, { binary = shellBinary(), args = [] } = {}) {
  const child = spawn(binary, args, { env: shellEnvironment(profile), stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exit = new Promise((done) => child.once('exit', (code, signal) => done(code ?? signal)));
  return { child, exit, stderr: () => stderr, stop: () => endProcessGroup(child.pid) };
}
