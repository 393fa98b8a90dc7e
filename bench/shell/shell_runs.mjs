// Starts of the desktop shell as a person starts it (no WebDriver: the test build's script
// channel reads the page): from the shell process's own start (as the kernel of the machine
// recorded it) to the welcome heading, and the memory of the shell with its web and network
// processes once the window has settled.
import { realpathSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startScriptedShell } from '../../shell/e2e/script_channel.mjs';
import { newProfile } from '../../shell/e2e/shell_session.mjs';
import { startEpochMs, treeMemoryMiB } from './process_tree.mjs';
import { SETTLE_MS, WELCOME_HEADING, WELCOME_TEXT, WELCOME_TIMEOUT_MS, welcomeShownAt } from './welcome.mjs';

const START_ADDRESS = 'kestrix://localhost/index.html';
// A script sent while the page is still loading is never answered: ask again after this long.
const EARLY_SCRIPT_MS = 250;
const EXIT_WAIT_MS = 5000;

const WATCH_SCRIPT = `const [selector, text, done] = arguments;
(${welcomeShownAt})(selector, text).then(done);`;

// First, in short turns, until the page is there; then one watch for the heading.
async function welcomeInShell(session) {
  session.scriptLimitMs = EARLY_SCRIPT_MS;
  await session.waitFor(
    () => session.execute('return location.href === arguments[0] && document.readyState !== "loading";', START_ADDRESS).catch(() => false),
    { timeout: WELCOME_TIMEOUT_MS, what: 'the app page' },
  );
  session.scriptLimitMs = WELCOME_TIMEOUT_MS;
  return session.executeAsync(WATCH_SCRIPT, WELCOME_HEADING, WELCOME_TEXT);
}

async function startOnce(profile, binary) {
  const shell = startScriptedShell({ profile, binary });
  try {
    const started = startEpochMs(shell.pid);
    const shown = await welcomeInShell(shell.session);
    await sleep(SETTLE_MS);
    return { startMs: shown.at - started, upperBound: shown.alreadyShown, memory: treeMemoryMiB(shell.pid) };
  } finally {
    const exit = await Promise.race([shell.close(), sleep(EXIT_WAIT_MS).then(() => 'running')]);
    if (exit === 'running') {
      await shell.stop();
      throw new Error(`the shell ${shell.pid} did not close on SIGTERM`);
    }
  }
}

// `runs` fresh profiles, each started twice: the first start is cold (nothing in the profile),
// the second warm (the profile and the page cache as the first start left them; no account was
// made, so the welcome screen shows again).
export async function shellStarts(binary, runs) {
  const real = realpathSync(binary);
  const cold = [];
  const warm = [];
  for (let i = 0; i < runs; i++) {
    const profile = await newProfile();
    try {
      cold.push(await startOnce(profile, real));
      warm.push(await startOnce(profile, real));
    } finally {
      await profile.remove();
    }
  }
  return { cold, warm };
}
