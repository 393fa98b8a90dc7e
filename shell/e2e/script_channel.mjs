// The shell as a person runs it, driven through the test build's script channel instead of
// WebDriver. WebKit moves a WebDriver-controlled view onto a throw-away network session, so a test
// of what survives a restart cannot use WebDriver; this session answers the same commands (the
// WebDriver endpoints the tests use, element references included) by running scripts in the page
// of an ordinary shell, and shares every helper written for WebDriver sessions.
import { spawn } from 'node:child_process';
import { ELEMENT_KEY, Session, WebDriverError, endProcessGroup } from './webdriver.mjs';
import { shellBinary, shellEnvironment } from './shell_session.mjs';

const ANSWER_PREFIX = 'kestrix-test-script ';
const SCRIPT_MS = 30000;
const LOAD_POLL_MS = 1000;

// Runs `script` as WebDriver would: a function body with the arguments in `arguments`, element
// references turned back into the elements they name.
function wrapped(script, args, { async }) {
  const call = async
    ? `await new Promise((resolve, reject) => { try { (function () { ${script}\n }).apply(null, [...args, resolve]); } catch (e) { reject(e); } })`
    : `await (async function () { ${script}\n }).apply(null, args)`;
  return `const elements = (window.__kestrixTestElements ??= []);
    const revive = (v) => (v && typeof v === 'object' && ${JSON.stringify(ELEMENT_KEY)} in v) ? elements[Number(v[${JSON.stringify(ELEMENT_KEY)}])] : v;
    const args = ${JSON.stringify(args)}.map(revive);
    return ${call};`;
}

const FIND = (all) => `
  const found = [...document.querySelectorAll(arguments[0])];
  if (!${all} && found.length === 0) throw new Error('no such element: ' + arguments[0]);
  const elements = (window.__kestrixTestElements ??= []);
  return (${all} ? found : found.slice(0, 1)).map((el) => String(elements.push(el) - 1));`;

class ScriptChannelSession extends Session {
  constructor(child) {
    super('script-channel', 'local');
    this.child = child;
    // How long a script may go unanswered (one sent while the page is still loading never is).
    this.scriptLimitMs = SCRIPT_MS;
    this.next = 1;
    this.waiting = new Map();
    let buffer = '';
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 1);
        if (!line.startsWith(ANSWER_PREFIX)) continue;
        const answer = JSON.parse(line.slice(ANSWER_PREFIX.length));
        const waiter = this.waiting.get(answer.id);
        if (!waiter) continue;
        this.waiting.delete(answer.id);
        if ('error' in answer) waiter.fail(new WebDriverError('script', 'javascript error', answer.error));
        else waiter.done(answer.value);
      }
    });
  }

  #run(body, limit = this.scriptLimitMs) {
    const id = this.next++;
    return new Promise((done, fail) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        fail(new WebDriverError('script', 'script timeout', `no answer in ${limit} ms`));
      }, limit);
      this.waiting.set(id, { done: (v) => (clearTimeout(timer), done(v)), fail: (e) => (clearTimeout(timer), fail(e)) });
      this.child.stdin.write(`${JSON.stringify({ id, body })}\n`);
    });
  }

  // Waits until the app's page has loaded, asking in short turns.
  async loaded() {
    await this.waitFor(() => this.#run('return document.readyState === "complete" && location.href;', LOAD_POLL_MS).catch(() => null), {
      timeout: SCRIPT_MS,
      what: 'the first page',
    });
  }

  async command(method, path, body) {
    const route = `${method} ${path}`;
    if (route === 'POST /execute/sync') return this.#run(wrapped(body.script, body.args, { async: false }));
    if (route === 'POST /execute/async') return this.#run(wrapped(body.script, body.args, { async: true }));
    if (route === 'POST /element') return { [ELEMENT_KEY]: (await this.#run(wrapped(FIND(false), [body.value], { async: false })))[0] };
    if (route === 'POST /elements') return (await this.#run(wrapped(FIND(true), [body.value], { async: false }))).map((id) => ({ [ELEMENT_KEY]: id }));
    if (route === 'GET /url') return this.#run('return location.href;');
    if (route === 'POST /timeouts') return null;
    const element = /^\/element\/(\d+)\/(text|attribute\/(.+))$/.exec(path);
    if (method === 'GET' && element) {
      const ref = { [ELEMENT_KEY]: element[1] };
      if (element[2] === 'text') return this.#run(wrapped('return arguments[0].innerText;', [ref], { async: false }));
      return this.#run(wrapped('return arguments[0].getAttribute(arguments[1]);', [ref, decodeURIComponent(element[3])], { async: false }));
    }
    // Input goes the scripted way, as it does over WebKitGTK's WebDriver.
    throw new WebDriverError(route, 'unsupported operation', 'not offered by the script channel');
  }
}

// Starts the shell `binary` directly on `profile` with the script channel on; `stop()` ends it.
// Answers at once: the page may not have loaded yet.
export function startScriptedShell({ profile, binary = shellBinary(), args = [] }) {
  const env = { ...shellEnvironment(profile), KESTRIX_TEST_SCRIPTS: '1' };
  const child = spawn(binary, args, { env, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exit = new Promise((done) => child.once('exit', (code, signal) => done(code ?? signal)));
  const session = new ScriptChannelSession(child);
  return {
    session,
    pid: child.pid,
    exit,
    stderr: () => stderr,
    // Asks the shell to close as the desktop does when it shuts down, and waits for it.
    async close() {
      child.kill('SIGTERM');
      return exit;
    },
    stop: () => endProcessGroup(child.pid),
  };
}

// As startScriptedShell, once the app's page has loaded.
export async function launchScriptedShell(options) {
  const shell = startScriptedShell(options);
  await shell.session.loaded().catch(async (e) => {
    await shell.stop();
    throw new Error(`${e.message}\n${shell.stderr()}`);
  });
  return shell;
}
