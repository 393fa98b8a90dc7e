// Nothing secret reaches a console, in Chromium against the local network: two people create
// their accounts with a code (one also a panic code), write to each other, one logs in on a third
// profile by typing the 25 words, and the panic code is used at the lock screen. Every console
// message of every page and worker, every page error and the servers' own output is then searched
// for the seeds (hexadecimal and Base64), the words (any three in a row), the codes and the texts.
import assert from 'node:assert/strict';
import { createHash, createPrivateKey, createPublicKey } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { test } from 'node:test';
import { addEachOther, createThroughOnboarding, english, ownId, unlock } from './onboarding_flow.mjs';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

const DELIVERY = 60000;
const WORD_RUN = 3;
// Chosen so that no output could hold them by chance.
const ADA_CODE = 'plover-zx91-unlock';
const BO_CODE = 'gull-wp26-unlock';
const RESTORED_CODE = 'heron-qj58-unlock';
const PANIC_CODE = 'ember-vk37-panic';
const TO_BO = 'plover-zx91-secret for Bo';
const TO_ADA = 'kite-qv47-secret for Ada';

const wordsFile = resolve(import.meta.dirname, '../../kernel/identity/recovery_words/english_words.inc');
// The digest the list's provenance note records (one word per line, newline-terminated).
const WORDS_SHA256 = 'eaa6bce7dd92f4d6dd74f224264e0ef4ad21095d68ec77616b26ceb599baf4f7';

// The kernel's own word list, checked against its recorded digest.
async function wordList() {
  const text = await readFile(wordsFile, 'utf8');
  const list = [...text.matchAll(/^"([a-z]+)",?$/gm)].map((m) => m[1]);
  const digest = createHash('sha256').update(list.map((w) => `${w}\n`).join('')).digest('hex');
  assert.equal(digest, WORDS_SHA256, 'the word list read is the kernel\'s');
  return list;
}

// The seed the words stand for: three words per 4-byte group, little-endian, each word known by
// its first three letters; the 25th word only checks the others.
function seedOf(words, list) {
  const n = list.length;
  const index = new Map(list.map((w, i) => [w.slice(0, 3), i]));
  const seed = Buffer.alloc(32);
  for (let g = 0; g < 8; g++) {
    const [a, b, c] = words.slice(3 * g, 3 * g + 3).map((w) => index.get(w.slice(0, 3)));
    seed.writeUInt32LE(a + n * ((b + n - a) % n) + n * n * ((c + n - b) % n), 4 * g);
  }
  return seed;
}

// PKCS #8 wrapping of a raw X25519 private key (RFC 8410), so that OpenSSL derives the public key.
const X25519_PKCS8_PREFIX = Buffer.from('302e020100300506032b656e04220420', 'hex');

// The account's X25519 private key (the hashed, clamped seed) and the ID its public key makes:
// matching the ID the app shows proves the seed decoded is the account's.
function keysOf(seed) {
  const scalar = createHash('sha512').update(seed).digest().subarray(0, 32);
  scalar[0] &= 248;
  scalar[31] &= 127;
  scalar[31] |= 64;
  const privateKey = createPrivateKey({ key: Buffer.concat([X25519_PKCS8_PREFIX, scalar]), format: 'der', type: 'pkcs8' });
  const publicKey = createPublicKey(privateKey).export({ format: 'der', type: 'spki' }).subarray(-32);
  return { privateKey: Buffer.from(scalar), id: `05${publicKey.toString('hex')}` };
}

// Hexadecimal in both cases and Base64 (standard and URL): alone, and inside a longer byte
// string, where only the whole 3-byte groups keep their letters whatever the key's offset.
function printedForms(key) {
  const hex = key.toString('hex');
  const forms = [hex, hex.toUpperCase(), key.toString('base64')];
  for (let skip = 0; skip < 3; skip++) {
    const groups = key.subarray(skip, skip + Math.floor((key.length - skip) / 3) * 3);
    forms.push(groups.toString('base64').replace(/=+$/, ''), groups.toString('base64url'));
  }
  return forms;
}

const lettersOf = (text) => text.toLowerCase().split(/[^a-z]+/).filter(Boolean);

function holdsWordRun(words, text) {
  const seen = lettersOf(text);
  for (let at = 0; at + WORD_RUN <= seen.length; at++) {
    for (let from = 0; from + WORD_RUN <= words.length; from++) {
      if (words.slice(from, from + WORD_RUN).every((w, k) => seen[at + k] === w)) return true;
    }
  }
  return false;
}

// Everything a browser profile prints: its pages, their workers (the kernel and its offload
// workers), its service worker, uncaught errors and failed requests.
function listen(context, who, heard) {
  const pending = [];
  const add = (where, text) => heard.push({ where: `${who} ${where}`, text: String(text) });
  const fromConsole = (where) => (message) => {
    add(`${where} console.${message.type()}`, message.text());
    // The arguments as values too: an object's fields are not all in the message's text.
    for (const arg of message.args()) {
      pending.push(arg.jsonValue().then((v) => add(`${where} console argument`, JSON.stringify(v)), () => {}));
    }
  };
  const watched = new WeakSet();
  const watchWorker = (where) => (worker) => {
    if (watched.has(worker)) return;
    watched.add(worker);
    worker.on('console', fromConsole(`${where} worker ${worker.url()}`));
  };
  const watchPage = (page) => {
    if (watched.has(page)) return;
    watched.add(page);
    page.on('console', fromConsole('page'));
    page.on('pageerror', (error) => add('page error', `${error.message}\n${error.stack ?? ''}`));
    page.on('requestfailed', (request) => add('failed request', `${request.url()} ${request.failure()?.errorText ?? ''}`));
    page.on('worker', watchWorker('page'));
  };
  context.on('page', watchPage);
  context.on('console', fromConsole('context'));
  context.on('weberror', (error) => add('web error', `${error.error().message}\n${error.error().stack ?? ''}`));
  context.on('serviceworker', watchWorker('service'));
  return { watchPage, settled: () => Promise.all(pending) };
}

async function person(name, code, panic, heard) {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const ears = listen(context, name, heard);
  const page = await context.newPage();
  ears.watchPage(page);
  const { words } = await createThroughOnboarding(page, {
    code, name, panic, texts: english, prefix: `secrets-${name}`, address: shared.servers.address,
  });
  return { context, page, name, words, ears, id: await ownId(page) };
}

async function write(from, to, text) {
  await from.page.getByTestId(`chat-row-${to.id}`).click();
  await from.page.getByTestId('composer').fill(text);
  await from.page.getByTestId('composer').press('Enter');
  await from.page.getByTestId('thread').locator('.bubble.out:not(.pending)').getByText(text).waitFor({ timeout: DELIVERY });
  await to.page.getByTestId(`chat-row-${from.id}`).click();
  await to.page.getByTestId('thread').locator('.bubble.in').getByText(text).waitFor({ timeout: DELIVERY });
}

test('no seed, word, code or message text appears in any console, page error or server output', { timeout: 300000 }, async () => {
  const heard = [];
  const list = await wordList();
  const ada = await person('Ada', ADA_CODE, null, heard);
  const bo = await person('Bo', BO_CODE, PANIC_CODE, heard);
  await addEachOther(ada, bo);
  await write(ada, bo, TO_BO);
  await write(bo, ada, TO_ADA);

  // Ada logs in on a third profile, typing her words one by one.
  const third = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const thirdEars = listen(third, 'Ada-restored', heard);
  const restored = await third.newPage();
  thirdEars.watchPage(restored);
  await restored.goto(shared.servers.address);
  await restored.getByTestId('log-in').click();
  for (const [i, word] of ada.words.entries()) await restored.getByTestId(`phrase-${i + 1}`).pressSequentially(word);
  await restored.getByTestId('restore').click();
  await restored.getByTestId('new-code').fill(RESTORED_CODE);
  await restored.getByTestId('new-code-again').fill(RESTORED_CODE);
  await restored.getByTestId('lock-and-open').click();
  await restored.getByTestId('main-frame').waitFor({ timeout: 30000 });
  assert.equal(await ownId(restored), ada.id, 'the words restored Ada\'s account');

  // Ada's first profile opens with her code; Bo's panic code empties his.
  await ada.page.reload();
  await unlock(ada.page, ADA_CODE, english.yourCode);
  await ada.page.getByTestId('main-frame').waitFor({ timeout: 30000 });
  await bo.page.reload();
  await unlock(bo.page, PANIC_CODE, english.yourCode);
  await bo.page.getByRole('heading', { name: english.welcome }).waitFor({ timeout: 30000 });

  await Promise.all([ada.ears.settled(), bo.ears.settled(), thirdEars.settled()]);
  for (const context of [ada.context, bo.context, third]) await context.close();
  heard.push(...shared.servers.output().split('\n').map((text) => ({ where: 'servers', text })));

  const secrets = [];
  for (const who of [ada, bo]) {
    const seed = seedOf(who.words, list);
    const keys = keysOf(seed);
    assert.equal(keys.id, who.id, `${who.name}'s words decode to the account's own seed`);
    secrets.push({ name: `${who.name}'s seed`, forms: printedForms(seed) });
    secrets.push({ name: `${who.name}'s private key`, forms: printedForms(keys.privateKey) });
    secrets.push({ name: `${who.name}'s words`, found: (text) => holdsWordRun(who.words, text) });
  }
  for (const [name, value] of [['Ada\'s code', ADA_CODE], ['Bo\'s code', BO_CODE], ['the restored code', RESTORED_CODE],
    ['the panic code', PANIC_CODE], ['Ada\'s message', TO_BO], ['Bo\'s answer', TO_ADA]]) {
    secrets.push({ name, forms: [value, encodeURIComponent(value), JSON.stringify(value).slice(1, -1)] });
  }

  assert.ok(heard.some((h) => h.where === 'servers' && h.text.length > 0), 'the servers\' output was read');
  const leaks = [];
  for (const { where, text } of heard) {
    for (const secret of secrets) {
      const found = secret.found ? secret.found(text) : secret.forms.some((f) => text.includes(f));
      // Where, not the line itself: that holds the secret.
      if (found) leaks.push(`${secret.name} in ${where}`);
    }
  }
  // A page's console also carries its workers', and the context's all of its pages': one line can be heard thrice.
  assert.deepEqual([...new Set(leaks)], [], `searched ${heard.length} lines`);
});
