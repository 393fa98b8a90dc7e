// Personal organisation as a user meets it, in Chromium: a chat filed in a folder narrows the
// list to it, the notes book keeps a note across a reload and finds it, the recent-emoji strip
// offers what was used and keeps a favourite first; and a message scheduled for later goes out
// exactly once, with the page reloaded before and after it is due.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { addContactById, createThroughOnboarding, english, ownId, unlock } from './onboarding_flow.mjs';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

async function person(name, code) {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code, name, texts: english, prefix: `organisation-${name}`, address: shared.servers.address });
  return { context, page, code, id: await ownId(page) };
}

async function reopen(p) {
  await p.page.reload();
  await unlock(p.page, p.code, english.yourCode);
  await p.page.getByTestId('main-frame').waitFor({ timeout: 30000 });
}

test('a chat filed in a folder, a note in the notes book, and the recent emoji', { timeout: 300000 }, async () => {
  const me = await person('Folders', 'otter-1357');
  const { page } = me;
  const first = `05${'d'.repeat(64)}`;
  const second = `05${'e'.repeat(64)}`;
  await addContactById(page, first, 'Dina');
  await addContactById(page, second, 'Emil');

  // Dina's chat goes into a new folder "Work"; the list then narrows to it.
  await page.getByTestId(`chat-row-${first}`).click();
  await page.getByTestId('chat-tools-open').click();
  await page.getByTestId('tool-folder').click();
  await page.getByTestId('folder-input').fill('  ');
  await page.getByTestId('folder-add').click();
  await page.getByTestId('folder-note').getByText('The name must not be empty').waitFor();
  await page.getByTestId('folder-input').fill('Work');
  await page.getByTestId('folder-add').click();
  await page.getByTestId('folder-row').getByText('1 chat').waitFor({ timeout: 15000 });
  assert.equal(await page.getByTestId('folder-choice').inputValue(), 'f1');
  await page.getByTestId('folder-input').fill('work');
  await page.getByTestId('folder-add').click();
  await page.getByTestId('folder-note').getByText('A folder with that name already exists').waitFor();
  await accessible(page, 'the folder tool');
  await page.keyboard.press('Escape');
  await page.getByTestId('chat-tools').waitFor({ state: 'detached' });
  await page.getByTestId('group-filter').selectOption({ label: 'Work' });
  await page.getByTestId(`chat-row-${second}`).waitFor({ state: 'detached' });
  await page.getByTestId(`chat-row-${first}`).waitFor();

  // The recent-emoji strip: nothing until an emoji is used; then it is offered, and a favourite
  // stays first.
  assert.equal(await page.getByTestId('emoji-strip').count(), 0);
  await page.getByTestId('composer').pressSequentially('yes :thumbsu');
  await page.getByTestId('shortcode-list').getByText(':thumbsup:').waitFor();
  await page.getByTestId('composer').press('Enter');
  await page.getByTestId('composer').pressSequentially(':fir');
  await page.getByTestId('shortcode-list').getByText(':fire:').waitFor();
  await page.getByTestId('composer').press('Enter');
  await page.getByTestId('emoji-strip').waitFor({ timeout: 15000 });
  await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="strip-emoji"]')].map((b) => b.textContent).join('') === '🔥👍',
    null, { timeout: 15000 });
  await page.getByTestId('strip-favourites').click();
  await page.getByTestId('strip-emoji').filter({ hasText: '👍' }).click();
  await page.waitForFunction(() => document.querySelector('[data-testid="strip-emoji"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 15000 });
  await page.getByTestId('strip-favourites').click();
  await page.getByTestId('composer').fill('');
  await page.getByTestId('strip-emoji').first().click();
  assert.equal(await page.getByTestId('composer').inputValue(), '👍');
  await accessible(page, 'the composer with the recent-emoji strip');

  // A note written in the notes book is kept, found by a word of its body, and survives a reload.
  await page.getByTestId('list-notes').click();
  await page.getByTestId('notes-sheet').getByText('No notes yet').waitFor();
  await page.getByTestId('note-new').click();
  await page.getByTestId('note-title').fill('Harbour plan');
  await page.getByTestId('note-body').fill('Boats leave at nine.\nBring rope.');
  await page.getByTestId('note-save').click();
  await page.getByTestId('notes-note').getByText('Saved').waitFor({ timeout: 15000 });
  await accessible(page, 'a note being written');
  await page.getByTestId('note-back').click();
  await page.getByTestId('note-new').click();
  await page.getByTestId('note-body').fill('An untitled thought, kept by leaving');
  await page.keyboard.press('Escape');
  await page.getByTestId('notes-sheet').waitFor({ state: 'detached', timeout: 15000 });

  await reopen(me);
  await page.getByTestId('list-notes').click();
  await page.getByTestId('note-row').nth(1).waitFor({ timeout: 15000 });
  await page.getByTestId('notes-search').fill('rope');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="note-row"]').length === 1);
  await page.getByTestId('note-row').getByText('Harbour plan').click();
  assert.equal(await page.getByTestId('note-body').inputValue(), 'Boats leave at nine.\nBring rope.');
  await accessible(page, 'the notes book');
  await page.keyboard.press('Escape');
  await page.getByTestId('notes-sheet').waitFor({ state: 'detached' });
  // The folder and the favourite outlived the reload too.
  await page.getByTestId('group-filter').selectOption({ label: 'Work' });
  await page.getByTestId(`chat-row-${second}`).waitFor({ state: 'detached' });
  await page.getByTestId(`chat-row-${first}`).click();
  await page.getByTestId('strip-emoji').first().filter({ hasText: '👍' }).waitFor({ timeout: 15000 });
  await me.context.close();
});

test('a message scheduled for later goes out once, with the page reloaded before and after it is due', { timeout: 300000 }, async () => {
  const ada = await person('Later', 'heron-1357');
  const bo = await person('Reader', 'finch-2468');
  await addContactById(ada.page, bo.id, 'Reader');
  await addContactById(bo.page, ada.id, 'Later');
  await ada.page.getByTestId(`chat-row-${bo.id}`).click();

  // The page believes it is almost an hour earlier than it is, so "in 1 hour" falls due a few
  // seconds from now for the kernel (whose clock is the real one) but not yet for the page.
  const ahead = 25_000;
  await ada.page.clock.setFixedTime(Date.now() - 3_600_000 + ahead);
  const scheduledAt = Date.now();
  await ada.page.getByTestId('composer').fill('sent later, once');
  await ada.page.getByTestId('send-later-toggle').click();
  await ada.page.getByTestId('send-later-in-hour').click();
  await ada.page.getByTestId('composer-note').getByText(/The message will be sent/).waitFor({ timeout: 15000 });

  // Reloaded while it waits: still waiting, and not sent.
  await reopen(ada);
  await ada.page.getByTestId(`chat-row-${bo.id}`).click();
  await ada.page.getByTestId('send-later-toggle').click();
  await ada.page.getByTestId('send-later-item').getByText('sent later, once').waitFor({ timeout: 15000 });
  await ada.page.getByTestId('send-later-toggle').click();

  // Once it is due for the kernel too, the page's clock catches up and the next pass sends it.
  await new Promise((done) => setTimeout(done, Math.max(0, scheduledAt + ahead + 2000 - Date.now())));
  await ada.page.clock.setFixedTime(Date.now());
  await bo.page.getByTestId(`chat-row-${ada.id}`).click();
  const arrived = bo.page.getByTestId('thread').locator('.bubble.in').filter({ hasText: 'sent later, once' });
  await arrived.waitFor({ timeout: 90000 });

  // Reloaded after sending, two more passes later nothing went out again and nothing waits.
  await reopen(ada);
  await ada.page.getByTestId(`chat-row-${bo.id}`).click();
  await new Promise((done) => setTimeout(done, 35_000));
  await ada.page.getByTestId('send-later-toggle').click();
  await ada.page.getByTestId('send-later-menu').getByText('No scheduled messages').waitFor({ timeout: 15000 });
  assert.equal(await arrived.count(), 1);
  assert.equal(await ada.page.getByTestId('thread').locator('.bubble.out').filter({ hasText: 'sent later, once' }).count(), 1);
  await ada.context.close();
  await bo.context.close();
});
