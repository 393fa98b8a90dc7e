// A small W3C WebDriver client for WebKit's driver (WebKitWebDriver), enough to drive the desktop
// shell's one window: sessions, elements, scripts, waiting and screenshots. The driver starts the
// shell itself and hands it the driver's own environment, so a test's profile and update settings
// go into the driver's environment. Input commands the browser cannot simulate are done in the
// page instead (scripted_input.mjs).
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort } from '../../ui/e2e/servers.mjs';
import { processes } from './processes.mjs';
import { SCRIPTED_CLEAR, SCRIPTED_CLICK, SCRIPTED_TYPE } from './scripted_input.mjs';

export { freePort };

const DRIVER = process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
// The key under which W3C WebDriver returns an element reference.
export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const DRIVER_READY_MS = 10000;
const COMMAND_MS = 60000;
const DEFAULT_WAIT_MS = 15000;
const POLL_MS = 100;
const SCRIPT_TIMEOUT_MS = 30000;
const EXIT_GRACE_MS = 3000;

export class WebDriverError extends Error {
  constructor(command, error, message) {
    super(`${command}: ${error}: ${message}`);
    this.error = error;
  }
}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(COMMAND_MS),
  });
  const text = await response.text();
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}`, `status ${response.status}`, text.slice(0, 200));
  }
  const value = answer?.value;
  if (!response.ok || (value && typeof value === 'object' && typeof value.error === 'string')) {
    throw new WebDriverError(`${method} ${path}`, value?.error ?? `status ${response.status}`, value?.message ?? text.slice(0, 200));
  }
  return value;
}

// Processes whose program (or script, for an interpreter) is `binary`: what must not outlive a test.
export function processesRunning(binary) {
  return processes()
    .filter((p) => p.pid !== process.pid && (p.exe === binary || p.argv[0] === binary || p.argv[1] === binary))
    .map((p) => p.pid);
}

function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends the process group `pgid`: a polite signal, then a forceful one.
export async function endProcessGroup(pgid) {
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    try {
      process.kill(-pgid, signal);
    } catch {
      return;
    }
    const until = Date.now() + EXIT_GRACE_MS;
    while (Date.now() < until && groupAlive(pgid)) await sleep(POLL_MS);
    if (!groupAlive(pgid)) return;
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  #path(suffix) {
    return `/element/${this.id}${suffix}`;
  }

  async click() {
    await this.session.interact('click', () => this.session.command('POST', this.#path('/click'), {}), SCRIPTED_CLICK, this);
  }

  async clear() {
    await this.session.interact('clear', () => this.session.command('POST', this.#path('/clear'), {}), SCRIPTED_CLEAR, this);
  }

  // Types `text` into the element as key presses ("\uE007" is Enter).
  async type(text) {
    await this.session.interact('type', () => this.session.command('POST', this.#path('/value'), { text }), SCRIPTED_TYPE, this, text);
  }

  async text() {
    return this.session.command('GET', this.#path('/text'));
  }

  async attribute(name) {
    return this.session.command('GET', this.#path(`/attribute/${encodeURIComponent(name)}`));
  }

  // The reference a script receives as a DOM element.
  toJSON() {
    return { [ELEMENT_KEY]: this.id };
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
    // The input commands this browser answered "unsupported operation" to.
    this.scripted = new Set();
  }

  async command(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  // Runs an input command natively until the browser says it cannot, then its scripted form.
  async interact(kind, native, script, ...args) {
    if (!this.scripted.has(kind)) {
      try {
        await native();
        return;
      } catch (e) {
        if (!(e instanceof WebDriverError && e.error === 'unsupported operation')) throw e;
        this.scripted.add(kind);
      }
    }
    await this.execute(script, ...args);
  }

  async find(css) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: css });
    return new Element(this, value[ELEMENT_KEY]);
  }

  async findAll(css) {
    const values = await this.command('POST', '/elements', { using: 'css selector', value: css });
    return values.map((v) => new Element(this, v[ELEMENT_KEY]));
  }

  // Runs `script` (a function body; `arguments` holds `args`) in the page and answers its return.
  async execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // As execute, but the answer is what the script passes to its last argument, the callback.
  async executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
  }

  async url() {
    return this.command('GET', '/url');
  }

  async navigate(url) {
    await this.command('POST', '/url', { url });
  }

  async setScriptTimeout(ms) {
    await this.command('POST', '/timeouts', { script: ms });
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  // Polls until `condition` holds and answers what it gave: a CSS selector waits for a matching
  // element; a function's errors (an element gone stale, a page between loads) count as "not yet".
  async waitFor(condition, { timeout = DEFAULT_WAIT_MS, what } = {}) {
    const check = typeof condition === 'string' ? () => this.find(condition).catch(() => null) : condition;
    const label = what ?? (typeof condition === 'string' ? `an element ${condition}` : 'a condition');
    const until = Date.now() + timeout;
    let lastError = null;
    for (;;) {
      try {
        const value = await check();
        if (value) return value;
      } catch (e) {
        lastError = e;
      }
      if (Date.now() >= until) {
        throw new Error(`waited ${timeout} ms for ${label}${lastError ? ` (last error: ${lastError.message})` : ''}`);
      }
      await sleep(POLL_MS);
    }
  }

  async delete() {
    await call(this.base, 'DELETE', `/session/${this.id}`);
  }
}

// Starts WebKitWebDriver on a free loopback port with `env` as its whole environment, in a process
// group of its own (the shell it starts joins it, so one signal ends both).
export async function startDriver({ env }) {
  const port = await freePort();
  const child = spawn(DRIVER, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const exited = new Promise((done) => child.once('exit', done));
  const base = `http://127.0.0.1:${port}`;
  const until = Date.now() + DRIVER_READY_MS;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended (${child.exitCode}):\n${output}`);
    const ready = await call(base, 'GET', '/status').then((v) => v?.ready === true, () => false);
    if (ready) break;
    if (Date.now() >= until) {
      await endProcessGroup(child.pid);
      throw new Error(`WebKitWebDriver did not answer on ${base}:\n${output}`);
    }
    await sleep(POLL_MS);
  }

  let session = null;
  let stopped = false;
  return {
    base,
    output: () => output,
    // Starts the browser `binary` with `args` and opens an automation session on its window.
    async newSession({ binary, args = [] }) {
      const value = await call(base, 'POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      });
      session = new Session(base, value.sessionId);
      await session.setScriptTimeout(SCRIPT_TIMEOUT_MS);
      return session;
    },
    // Ends the session (the driver closes the shell), then the driver; whatever is left of the
    // group is killed.
    async stop() {
      if (stopped) return;
      stopped = true;
      if (session) await Promise.race([session.delete().catch(() => {}), sleep(EXIT_GRACE_MS)]);
      await endProcessGroup(child.pid);
      await Promise.race([exited, sleep(EXIT_GRACE_MS)]);
    },
  };
}
