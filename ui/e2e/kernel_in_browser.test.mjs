// The kernel as WebAssembly in each profile's "nodra-core" worker, driven through the development
// page in Chromium against the local network: two profiles exchange messages, a second tab waits for the
// first, and locking replaces the kernel with a locked one.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

async function openProfile(context) {
  const page = await context.newPage();
  const started = Date.now();
  await page.goto(`${shared.servers.address}dev.html`);
  await page.getByTestId('about').getByText('The kernel answers: 0.1.0-web on web').waitFor();
  return { page, coldStartMs: Date.now() - started };
}

async function createAccount(page) {
  await page.getByTestId('create-account').click();
  const link = page.getByTestId('account-link');
  await link.waitFor();
  return (await link.textContent()).trim();
}

async function addContact(page, link) {
  await page.getByTestId('contact-link').fill(link);
  await page.getByTestId('add-contact').click();
  await page.getByTestId('contacts').locator('li').first().waitFor();
}

async function send(page, text) {
  await page.getByTestId('message-text').fill(text);
  await page.getByTestId('send').click();
  await page.getByTestId('messages').getByText(`Sent: ${text}`).waitFor();
}

const received = (page, text) =>
  page.getByTestId('messages').getByText(`Received: ${text}`).waitFor({ timeout: 60000 });

test('two profiles exchange messages through their kernels', { timeout: 180000 }, async () => {
  const ada = await shared.chromium.browser.newContext();
  const bo = await shared.chromium.browser.newContext();
  const a = await openProfile(ada);
  const b = await openProfile(bo);
  console.log(`cold start to the first answered call: ${a.coldStartMs} ms, ${b.coldStartMs} ms`);

  const adaLink = await createAccount(a.page);
  const boLink = await createAccount(b.page);
  assert.notEqual(adaLink, boLink);
  await addContact(a.page, boLink);
  await addContact(b.page, adaLink);

  const sentAt = Date.now();
  await send(a.page, 'Hello Bo, this is Ada.');
  await received(b.page, 'Hello Bo, this is Ada.');
  console.log(`Ada → Bo arrived after ${Date.now() - sentAt} ms`);
  await send(b.page, 'Hello Ada!');
  await received(a.page, 'Hello Ada!');
  await a.page.getByTestId('net').getByText('Network: online').waitFor();
  await ada.close();
  await bo.close();
});

test('a second tab waits for the first and takes over when it closes', { timeout: 120000 }, async () => {
  const profile = await shared.chromium.browser.newContext();
  const first = await openProfile(profile);
  const link = await createAccount(first.page);

  const second = await profile.newPage();
  await second.goto(`${shared.servers.address}dev.html`);
  await second.getByTestId('waiting-screen').getByText('kestrix is open in another tab').waitFor();
  await second.getByText('Close the other tab and kestrix opens here by itself.').waitFor();
  assert.equal(await second.getByTestId('about').count(), 0, 'no kernel runs in the waiting tab');

  await first.page.close();
  await second.getByTestId('account-link').getByText(link).waitFor({ timeout: 30000 });
  assert.equal(await second.getByTestId('waiting-screen').count(), 0);
  await profile.close();
});

test('locking replaces the kernel with one that starts locked', { timeout: 120000 }, async () => {
  const profile = await shared.chromium.browser.newContext();
  const { page } = await openProfile(profile);
  const console = [];
  page.on('console', (m) => console.push(m.text()));
  const link = await createAccount(page);
  let workers = 0;
  page.on('worker', () => (workers += 1));

  await page.getByTestId('lock-code').fill('kestrel-2468');
  await page.getByTestId('set-lock').click();
  await page.getByTestId('lock-state').getByText('Code lock: on').waitFor();
  assert.ok(workers >= 1, 'the code was derived in a worker of its own');

  const before = workers;
  await page.getByTestId('lock-now').click();
  await page.getByTestId('lock-screen').getByText('kestrix is locked').waitFor();
  await page.waitForFunction(() => document.title === 'kestrix');
  assert.ok(workers > before, 'a new kernel worker replaced the old one');

  await page.getByLabel('Your code').fill('wrong-code');
  await page.getByRole('button', { name: 'Unlock' }).click();
  await page.getByTestId('lock-message').getByText('Wrong code.').waitFor();
  assert.equal(await page.getByLabel('Your code').inputValue(), '', 'a refused code is cleared');
  await page.getByLabel('Your code').fill('kestrel-2468');
  await page.getByLabel('Your code').press('Enter');
  await page.getByTestId('account-link').getByText(link).waitFor({ timeout: 30000 });
  assert.deepEqual(console.filter((text) => /kestrel-2468|wrong-code/.test(text)), [], 'no code reaches the console');
  await profile.close();
});
