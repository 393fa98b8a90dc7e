// Group chats between two people who are each other's contacts, in Chromium through the kernel
// in each profile and the local network: making a group, writing both ways (each message arriving
// once), the unread count, renaming, the message timer and leaving; then a member the admin
// removed, whose messages the admin's kernel no longer takes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { addEachOther, newPerson } from './onboarding_flow.mjs';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

// A group message travels with the receiver's next poll: a few seconds while the user is active,
// longer once idle.
const DELIVERY = 30000;

// Ada and Bo, made once for the file, so either test also runs alone.
let people = null;
async function adaAndBo() {
  if (people) return people;
  const make = (name, code) => newPerson(shared.chromium.browser, shared.servers.address, { name, code, prefix: `groups-${name}` });
  const [ada, bo] = await Promise.all([make('Ada', 'puffin-2468'), make('Bo', 'avocet-1357')]);
  await addEachOther(ada, bo);
  people = { ada, bo };
  return people;
}

const row = (page, gid) => page.locator(`[data-testid="chat-group-row"][data-gid="${gid}"]`);
const bubbles = (page, text) => page.getByTestId('group-bubble').filter({ hasText: text });
// `locator` once its whole text is `text`.
const reading = (locator, text) => locator.filter({ hasText: new RegExp(`^${text}$`) });

// Makes a group with the one contact `member` through the dialog and answers its gid (the group
// opens for its maker).
async function makeGroup(page, name, member, { check } = {}) {
  await page.getByTestId('make-group').click();
  const dialog = page.getByTestId('make-group-dialog');
  await dialog.waitFor();
  await page.getByTestId('make-group-name').fill(name);
  await dialog.getByLabel(member, { exact: true }).check();
  await reading(dialog.getByTestId('make-group-count'), '1 chosen').waitFor();
  if (check) await check();
  await page.getByTestId('make-group-submit').click();
  await dialog.waitFor({ state: 'detached', timeout: 15000 });
  await reading(page.getByTestId('group-name'), name).waitFor({ timeout: 15000 });
  const gid = await page.locator('[data-testid="chat-group-row"][aria-current="true"]').getAttribute('data-gid');
  assert.match(gid, /^[0-9a-f]{32}$/);
  return gid;
}

async function write(page, text) {
  await page.getByTestId('group-composer').fill(text);
  await page.getByTestId('group-composer').press('Enter');
  await page.getByTestId('group-messages').locator('.bubble.out').filter({ hasText: text }).waitFor({ timeout: 15000 });
  assert.equal(await page.getByTestId('group-composer-note').textContent(), '', `"${text}" was sent`);
}

async function openAbout(page) {
  await page.getByTestId('group-thread').getByTestId('group-name').click();
  await page.getByTestId('about-group-sheet').waitFor();
}

async function closeAbout(page) {
  await page.getByTestId('about-group-sheet').getByTestId('sheet-close').click();
  await page.getByTestId('about-group-sheet').waitFor({ state: 'detached' });
}

// Waits until the kernel behind `page` has finished `n` more polls, by the last contact the status
// pop-up shows (to the second; polls are seconds apart).
async function pollsPass(page, n) {
  const lastPoll = () => page.getByTestId('last-contact').evaluate((el) => el.textContent.split(' · ')[0]);
  await page.getByTestId('status-pill').click();
  let seen = await lastPoll();
  for (let i = 0; i < n; i++) {
    await page.waitForFunction((was) => document.querySelector('[data-testid="last-contact"]')?.textContent.split(' · ')[0] !== was, seen,
      { timeout: DELIVERY });
    seen = await lastPoll();
  }
  await page.getByTestId('status-pill').click();
  await page.getByTestId('status-popup').waitFor({ state: 'detached' });
}

// Milliseconds since `start`, for the log of how long each step waited on the network.
const since = (start) => `${Date.now() - start} ms`;

test('a group of two: messages both ways, unread, rename, timer and leaving', { timeout: 300000 }, async () => {
  const { ada, bo } = await adaAndBo();
  const a = ada.page;
  const b = bo.page;

  let start = Date.now();
  const gid = await makeGroup(a, 'Crew', 'Bo', { check: () => accessible(a, 'the Make-a-group dialog') });
  await reading(row(b, gid).locator('.row-name'), 'Crew').waitFor({ timeout: DELIVERY });
  console.log(`the new group reached Bo after ${since(start)}`);
  // Ada looks elsewhere while Bo writes, so the message waits unread.
  await a.getByTestId('group-back').click();
  await a.getByTestId('group-thread').waitFor({ state: 'detached' });

  await row(b, gid).click();
  await b.getByTestId('group-system').filter({ hasText: 'Group created' }).waitFor();
  start = Date.now();
  await write(b, 'hello crew');
  await row(a, gid).locator('.badge').filter({ hasText: '1 unread' }).waitFor({ timeout: DELIVERY });
  console.log(`Bo's message reached Ada after ${since(start)}`);
  await reading(row(a, gid).locator('.row-preview'), 'hello crew').waitFor();
  await row(a, gid).click();
  const hello = bubbles(a, 'hello crew');
  await hello.waitFor();
  assert.equal((await hello.getByTestId('group-sender').innerText()).trim(), 'Bo');
  await row(a, gid).locator('.badge').waitFor({ state: 'detached', timeout: 15000 });

  start = Date.now();
  await write(a, 'hi Bo');
  await bubbles(b, 'hi Bo').waitFor({ timeout: DELIVERY });
  console.log(`Ada's answer reached Bo after ${since(start)}`);
  assert.equal((await bubbles(b, 'hi Bo').getByTestId('group-sender').innerText()).trim(), 'Ada');
  await accessible(a, 'the group thread');

  // Renaming, and the timer, from "About the group".
  await openAbout(a);
  await accessible(a, 'About the group');
  await a.getByTestId('group-rename-name').fill('   ');
  await a.getByTestId('group-rename').click();
  await a.getByTestId('group-rename-note').filter({ hasText: 'The name must be 1 to 30 characters.' }).waitFor();
  await a.getByTestId('group-rename-name').fill('Crew 2');
  await a.getByTestId('group-rename').click();
  await reading(a.getByTestId('about-group-name'), 'Crew 2').waitFor({ timeout: 15000 });
  start = Date.now();
  await reading(row(b, gid).locator('.row-name'), 'Crew 2').waitFor({ timeout: DELIVERY });
  await reading(b.getByTestId('group-name'), 'Crew 2').waitFor();
  console.log(`the new name reached Bo after ${since(start)}`);
  // Both messages had several of the other side's polls by now to come a second time.
  assert.equal(await bubbles(a, 'hello crew').count(), 1, 'Bo\'s message shows once at Ada');
  assert.equal(await bubbles(b, 'hi Bo').count(), 1, 'Ada\'s message shows once at Bo');

  await a.getByTestId('group-timer').selectOption({ label: '1 day' });
  start = Date.now();
  await row(b, gid).getByTestId('group-timer-mark').waitFor({ timeout: DELIVERY });
  console.log(`the timer reached Bo after ${since(start)}`);
  await b.getByTestId('group-thread').getByTestId('group-timer-mark').waitFor();
  await closeAbout(a);

  // Bo is no admin: the name shows, with no way to change it; then Bo leaves.
  await openAbout(b);
  await b.getByTestId('about-group-only-admin').waitFor();
  assert.equal(await b.getByTestId('group-rename-name').count(), 0);
  await b.getByTestId('group-leave').click();
  await b.getByTestId('group-leave-confirm').click();
  await b.getByTestId('group-thread').waitFor({ state: 'detached', timeout: 15000 });
  await row(b, gid).waitFor({ state: 'detached', timeout: 15000 });
  start = Date.now();
  await a.getByTestId('group-system').filter({ hasText: 'A member left the group' }).waitFor({ timeout: DELIVERY });
  console.log(`Bo's leaving reached Ada after ${since(start)}`);
  await openAbout(a);
  await reading(a.getByTestId('about-group-count'), '1 member').waitFor();
  assert.equal(await a.getByTestId('group-member-entry').count(), 1);
  await closeAbout(a);
});

test('a member the admin removed is not heard in the group any more', { timeout: 300000 }, async () => {
  const { ada, bo } = await adaAndBo();
  const a = ada.page;
  const b = bo.page;

  const gid = await makeGroup(a, 'Pair', 'Bo');
  await reading(row(b, gid).locator('.row-name'), 'Pair').waitFor({ timeout: DELIVERY });
  await row(b, gid).click();
  await b.getByTestId('group-system').filter({ hasText: 'Group created' }).waitFor();

  await openAbout(a);
  await reading(a.getByTestId('about-group-count'), '2 members').waitFor();
  await a.getByTestId('group-member-remove').click();
  await reading(a.getByTestId('about-group-count'), '1 member').waitFor({ timeout: 15000 });
  assert.equal(await a.getByTestId('about-group-note').textContent(), '');
  await closeAbout(a);

  // Removed members are not told: Bo still has the group and writes to it.
  await write(b, 'are you there');
  // Two polls of Ada's that began after Bo's send had ended: the post has been in her mailbox for
  // at least one of them.
  await pollsPass(a, 2);
  assert.equal(await bubbles(a, 'are you there').count(), 0, 'Ada\'s kernel took a message from a removed member');
  assert.equal(await row(a, gid).locator('.badge').count(), 0);
  await a.getByTestId('group-system').filter({ hasText: 'Group changed' }).waitFor();
});
