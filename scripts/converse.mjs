// Two kernels talking by hand: starts the local Session network and the relay, two kestrix-kernel
// processes with fresh profiles, lets Ada add Bo and say hello, lets Bo answer, and prints the
// conversation as each side stores it. Usage: node scripts/converse.mjs [out/bin]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const bin = process.argv[2] || 'out/bin';
const children = [];
const dirs = [];
function cleanUp() {
  for (const c of children) c.kill('SIGTERM');
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
}
process.on('exit', cleanUp);
process.on('SIGINT', () => process.exit(130));

function lines(child) {
  const queue = [];
  let waiting = null;
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (waiting) {
      const w = waiting;
      waiting = null;
      w(line);
    } else queue.push(line);
  });
  return () => new Promise((resolve, reject) => {
    if (queue.length) return resolve(queue.shift());
    const timer = setTimeout(() => reject(new Error('no answer within 60 s')), 60000);
    waiting = (line) => { clearTimeout(timer); resolve(line); };
  });
}

async function startNetwork() {
  const net = spawn(join(bin, 'kestrix-localnet'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(net);
  const next = lines(net);
  const relay = (await next()).replace(/^relay=/, '');
  await next();
  await next();
  return relay;
}

function kernel(name, relay) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrix-converse-'));
  dirs.push(dir);
  const child = spawn(join(bin, 'kestrix-kernel'), ['--profile', dir, '--relay', relay],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(child);
  const next = lines(child);
  const events = [];
  let id = 0;
  return {
    name,
    async call(method, ...args) {
      const mine = ++id;
      child.stdin.write(JSON.stringify({ id: mine, method, args }) + '\n');
      for (;;) {
        const m = JSON.parse(await next());
        if (m.t === 'ev') events.push(m);
        else if (m.id === mine) {
          if (!m.ok) throw new Error(`${name}.${method}: ${m.error}`);
          return m.value;
        }
      }
    },
    async waitFor(channel, accept) {
      for (;;) {
        const found = events.findIndex((e) => e.channel === channel && accept(e.value));
        if (found >= 0) return events.splice(found, 1)[0].value;
        const m = JSON.parse(await next());
        if (m.t === 'ev') events.push(m);
      }
    },
  };
}

const relay = await startNetwork();
console.log(`local network behind ${relay}`);
const ada = kernel('Ada', relay);
const bo = kernel('Bo', relay);
const adaId = (await ada.call('createAccount')).account.id;
const boId = (await bo.call('createAccount')).account.id;
await ada.call('setName', 'Ada');
await bo.call('setName', 'Bo');
await bo.call('rotateKeys');
console.log(`Ada is ${adaId}\nBo  is ${boId}`);

await ada.call('addContact', boId, 'Bo');
const started = Date.now();
await ada.call('send', boId, 'hello');
const hello = await bo.waitFor('api:message', (m) => m.text === 'hello');
console.log(`Bo received "${hello.text}" after ${Date.now() - started} ms (${hello.security})`);
await bo.call('addContact', adaId, 'Ada');
await bo.call('send', adaId, 'hello Ada, Bo here');
const answer = await ada.waitFor('api:message', (m) => m.text === 'hello Ada, Bo here');
console.log(`Ada received "${answer.text}"`);

for (const [who, peer] of [[ada, boId], [bo, adaId]]) {
  console.log(`\n${who.name}'s conversation:`);
  for (const m of await who.call('listMessages', peer)) {
    console.log(`  ${new Date(m.ts).toISOString()}  ${m.out ? who.name : (who === ada ? 'Bo' : 'Ada')}: ${m.text}`);
  }
}
process.exit(0);
