// The chat list as a person with several chats uses it, in Chromium: pinning up to five and the
// sixth refused, muting with the keyboard, archiving with the focus kept, the unread filter, and
// a draft shown on its row once the chat is left.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { createThroughOnboarding, english, unlock } from './onboarding_flow.mjs';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

const peerId = (n) => `05${n.toString(16).padStart(2, '0').repeat(32)}`;

// Adds each ID as a contact through the add-contact sheet, named with the prefix and its number.
async function addContacts(page, peers, prefix) {
  for (const [i, peer] of peers.entries()) {
    await page.getByTestId('list-add').click();
    await page.getByTestId('add-link').fill(peer);
    await page.getByTestId('add-name').fill(`${prefix} ${i + 1}`);
    await page.getByTestId('add-link').press('Enter');
    await page.getByTestId('add-contact-sheet').waitFor({ state: 'detached', timeout: 30000 });
  }
}

test('pin, mute, archive and filter the chats, and see a draft on its row', { timeout: 240000 }, async () => {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'plover-2468', name: 'Lists', texts: english, prefix: 'lists', address: shared.servers.address });
  const peers = [1, 2, 3, 4, 5, 6].map(peerId);
  await addContacts(page, peers, 'Friend');
  const row = (peer) => page.locator(`[data-peer="${peer}"]`);
  // With contacts the home pane only invites a choice; the sidebar carries the ways to a new one,
  // my own name and the network line.
  assert.equal(await page.getByTestId('home-add').count(), 0);
  await page.getByTestId('list-foot').getByText('Lists').waitFor();
  await page.getByTestId('network-line').getByText('Network: the Session network').waitFor();
  await page.getByTestId('filter-all').getByText('All (6)').waitFor();

  // Five pins; the sixth is refused with the reason, and nothing changes.
  for (const peer of peers.slice(0, 5)) {
    await row(peer).getByTestId('row-pin').click();
    await row(peer).getByTestId('row-pin').getByText('Unpin chat').waitFor();
  }
  // The sixth pin stays reachable (aria-disabled, not disabled) so that it can say why.
  await row(peers[5]).getByTestId('row-pin').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('list-note').getByText('At most 5 chats can be pinned at once').waitFor();
  assert.equal(await row(peers[5]).getByTestId('row-pin').getAttribute('aria-pressed'), 'false');

  // Muting with the keyboard alone: the menu opens, the arrows move, Enter picks.
  await row(peers[1]).getByTestId('row-mute').focus();
  await page.keyboard.press('Enter');
  await page.getByRole('menu').waitFor();
  // The menu puts the focus on its first choice once drawn; the keys go there.
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'mute-hour', null, { timeout: 5000 });
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'mute-always');
  await accessible(page, 'the chat list with the mute menu open');
  await page.keyboard.press('Enter');
  await row(peers[1]).getByTestId('muted-mark').waitFor({ timeout: 15000 });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'row-mute');

  // Archiving: the chat folds away, and the focus goes to the archived row, not to the page.
  await row(peers[5]).getByTestId('row-archive').click();
  await page.getByTestId('archived-toggle').getByText('Archived (1)').waitFor({ timeout: 15000 });
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'archived-toggle', null, { timeout: 5000 });

  // Nothing is unread: the unread tab says so; the arrow keys move between the tabs.
  await page.getByTestId('filter-all').focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getByTestId('filter-unread').getAttribute('aria-selected'), 'true');
  await page.getByText('No unread chats.').waitFor();
  await page.keyboard.press('Home');
  assert.equal(await page.getByTestId('filter-all').getAttribute('aria-selected'), 'true');

  // A draft left in a chat shows on its row.
  await page.getByTestId(`chat-row-${peers[2]}`).click();
  await page.getByTestId('composer').fill('half a thought');
  await page.getByTestId('chat-view').getByRole('button', { name: 'Back to chats' }).click();
  await row(peers[2]).getByText('half a thought').waitFor({ timeout: 15000 });
  await row(peers[2]).locator('.draft-mark').getByText('Draft:').waitFor();
  await context.close();
});

test('chat tools: a colour for one chat, contact groups that filter the list, and a block', { timeout: 240000 }, async () => {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'curlew-1357', name: 'Tools', texts: english, prefix: 'tools', address: shared.servers.address });
  const peers = [7, 8, 9].map(peerId);
  await addContacts(page, peers, 'Mate');
  const bubbleColour = () => page.getByTestId('thread').evaluate((e) => getComputedStyle(e).getPropertyValue('--chat-bubble').trim());
  const openTools = async (peer, tool) => {
    await page.getByTestId(`chat-row-${peer}`).click();
    await page.getByTestId('chat-tools-open').click();
    await page.getByTestId(`tool-${tool}`).click();
  };

  // A colour for the first chat only.
  await openTools(peers[0], 'colour');
  assert.equal(await page.getByTestId('colour-guld').getAttribute('aria-pressed'), 'true');
  await page.getByTestId('colour-rav').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="colour-rav"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 15000 });
  await accessible(page, 'the chat colours');
  await page.keyboard.press('Escape');
  assert.equal(await bubbleColour(), '#221806');
  await page.getByTestId(`chat-row-${peers[1]}`).click();
  assert.equal(await bubbleColour(), '#1a1608');

  // Two chats in a group: the list can show only them; a new empty group says so.
  for (const peer of [peers[0], peers[1]]) {
    await openTools(peer, 'groups');
    if (peer === peers[0]) {
      await page.getByTestId('group-new-name').fill('Family');
      await page.getByTestId('group-add').click();
      await page.getByTestId('group-row').getByText('Family').waitFor({ timeout: 15000 });
      await page.getByTestId('group-new-name').fill('family ');
      await page.getByTestId('group-add').click();
      await page.getByTestId('group-note').getByText('A group with that name already exists').waitFor();
      await page.getByTestId('group-new-name').fill('Empty');
      await page.getByTestId('group-add').click();
      await page.getByTestId('group-row').getByText('Empty').waitFor({ timeout: 15000 });
      await accessible(page, 'the contact groups');
    }
    await page.getByTestId('group-row').filter({ hasText: 'Family' }).getByTestId('group-member').check();
    await page.getByTestId('group-row').filter({ hasText: 'Family' }).getByText(peer === peers[0] ? '(1)' : '(2)').waitFor({ timeout: 15000 });
    await page.keyboard.press('Escape');
  }
  await page.getByTestId('chat-view').getByRole('button', { name: 'Back to chats' }).click();
  await page.getByTestId('group-filter').selectOption({ label: 'Family' });
  await page.getByTestId('filter-all').getByText('All (2)').waitFor({ timeout: 15000 });
  assert.equal(await page.locator(`[data-peer="${peers[2]}"]`).count(), 0);
  await page.getByTestId('group-filter').selectOption({ label: 'Empty' });
  await page.getByTestId('group-empty').getByText('There are no chats in the group').waitFor();
  await page.getByTestId('group-filter').selectOption({ label: 'All contacts' });

  // Blocking hides the chat and closes it; taking the block back is done from the same tools
  // once the contact is only muted.
  await openTools(peers[2], 'block');
  await page.getByTestId('block-start').click();
  await accessible(page, 'the block confirmation');
  await page.getByTestId('block-confirm').click();
  await page.getByTestId('home-pane').waitFor({ timeout: 15000 });
  assert.equal(await page.locator(`[data-peer="${peers[2]}"]`).count(), 0);
  await context.close();
});

test('chat tools: labels, a checklist moved with the keyboard, a marked day, a background and a sound', { timeout: 240000 }, async () => {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'dunlin-2468', name: 'Organiser', texts: english, prefix: 'organise', address: shared.servers.address });
  const [peer] = [10].map(peerId);
  await addContacts(page, [peer], 'Pal');
  await page.getByTestId(`chat-row-${peer}`).click();
  const openTool = async (tool) => {
    await page.getByTestId('chat-tools-open').click();
    await page.getByTestId(`tool-${tool}`).click();
  };
  const close = () => page.keyboard.press('Escape');

  // A label made, put on the contact, and a second one with the same name refused.
  await openTool('labels');
  await page.getByText('No labels yet').waitFor();
  await page.getByTestId('label-name').fill('Work');
  await page.getByTestId('label-add').click();
  await page.getByTestId('label-row').getByText('Work').waitFor({ timeout: 15000 });
  await page.getByTestId('label-on').check();
  await page.waitForFunction(() => document.querySelector('[data-testid="label-on"]')?.checked === true, null, { timeout: 15000 });
  await page.getByTestId('label-name').fill(' work ');
  await page.getByTestId('label-add').click();
  await page.getByTestId('labels-note').getByText('A label with that name already exists').waitFor();
  await accessible(page, 'the labels');
  await close();

  // Three items; Alt+Arrow Up moves the last one to the top and keeps the focus on it.
  await openTool('checklist');
  for (const item of ['bread', 'milk', 'eggs']) {
    await page.getByTestId('checklist-input').fill(item);
    await page.getByTestId('checklist-add').click();
    await page.getByTestId('checklist-item').getByText(item).waitFor({ timeout: 15000 });
  }
  await page.getByTestId('checklist-done').nth(2).focus();
  await page.keyboard.press('Alt+ArrowUp');
  await page.keyboard.press('Alt+ArrowUp');
  await page.waitForFunction(() => document.querySelector('[data-testid="checklist-item"]')?.textContent?.includes('eggs'), null, { timeout: 15000 });
  await page.getByTestId('checklist-done').first().check();
  await page.getByText('Open 2 and done 1').waitFor({ timeout: 15000 });
  await accessible(page, 'the checklist');
  await close();

  // A marked day today is announced as today; 31 April is refused.
  await openTool('marked-day');
  const today = new Date();
  await page.getByTestId('marked-day').fill('31');
  await page.getByTestId('marked-month').selectOption('4');
  await page.getByTestId('marked-save').click();
  await page.getByTestId('marked-note').getByText('No such date').waitFor();
  await page.getByTestId('marked-day').fill(String(today.getDate()));
  await page.getByTestId('marked-month').selectOption(String(today.getMonth() + 1));
  await page.getByLabel('Label').fill('the birthday');
  await page.getByTestId('marked-save').click();
  await page.getByTestId('marked-upcoming').getByText('Today is the birthday').waitFor({ timeout: 15000 });
  await accessible(page, 'the marked days');
  await close();

  // A light background warns about contrast until it is dimmed; the thread wears it.
  await openTool('backdrop');
  await page.getByTestId('backdrop-sand').click();
  await page.getByTestId('backdrop-contrast').waitFor({ timeout: 15000 });
  for (let i = 0; i < 12; i++) await page.getByRole('button', { name: 'More' }).click();
  await page.getByTestId('backdrop-dim').getByText('60 percent').waitFor({ timeout: 15000 });
  assert.equal(await page.getByTestId('backdrop-contrast').count(), 0);
  await accessible(page, 'the background');
  await close();
  assert.equal(await page.getByTestId('thread').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(74, 66, 48)');

  // This chat's own sound, the rest as all chats.
  await openTool('sound');
  await page.getByTestId('sound-pop').check();
  await page.waitForFunction(() => document.querySelector('[data-testid="sound-pop"]')?.checked === true, null, { timeout: 15000 });
  await accessible(page, 'the notification sound');
  await close();

  // The links, reading list and reply-later sections of a chat without messages say so.
  await openTool('links');
  await page.getByText('No links in this chat yet').waitFor();
  await page.getByTestId('tool-back').click();
  await page.getByTestId('tool-reading').click();
  await page.getByText('No links here yet').waitFor();
  await accessible(page, 'the reading list');
  await page.getByTestId('tool-back').click();
  await page.getByTestId('tool-later').click();
  await page.getByText('No unanswered here yet').waitFor();
  await context.close();
});

// The settings file made unreadable under a running profile: after a reload the chat tools say
// the preferences cannot be read (not "no groups yet"), a change is refused and the file is left
// as it was; once it reads again (a message sent tries it) the group is back.
test('preferences that cannot be read say so in the chat tools and lose nothing', { timeout: 240000 }, async () => {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  const { words } = await createThroughOnboarding(page, { code: 'tern-1357', name: 'Frozen', texts: english, prefix: 'frozen', address: shared.servers.address });
  const peer = peerId(7);
  await addContacts(page, [peer], 'Kept');
  await page.getByTestId(`chat-row-${peer}`).click();
  await page.getByTestId('chat-tools-open').click();
  await page.getByTestId('tool-groups').click();
  await page.getByTestId('group-new-name').fill('Neighbours');
  await page.getByTestId('group-add').click();
  await page.getByTestId('group-row').getByText('Neighbours').waitFor({ timeout: 15000 });
  await page.keyboard.press('Escape');

  // One character of the sealed settings (stored as the kernel's text, the sealed bytes in
  // base64) turned, the original kept aside. `write` puts a stored text back; `turn` changes one
  // letter of the sealed bytes in place; either way the stored text is answered.
  const settingsRecord = ({ write = null, turn = false } = {}) => page.evaluate(async ({ write, turn }) => {
    const db = await new Promise((done, fail) => {
      const open = indexedDB.open('nodra');
      open.onsuccess = () => done(open.result);
      open.onerror = () => fail(open.error);
    });
    const ask = (r) => new Promise((done, fail) => {
      r.onsuccess = () => done(r.result);
      r.onerror = () => fail(r.error);
    });
    const key = 'nodra/settings.bin';
    try {
      let text = write ?? await ask(db.transaction('files', 'readonly').objectStore('files').get(key));
      if (turn) {
        const at = text.indexOf('"$bytes":"') + 10 + 20;
        text = text.slice(0, at) + (text[at] === 'A' ? 'B' : 'A') + text.slice(at + 1);
      }
      if (write || turn) await ask(db.transaction('files', 'readwrite').objectStore('files').put(text, key));
      return text;
    } finally {
      db.close();
    }
  }, { write, turn });
  const original = await settingsRecord();
  assert.match(original, /"\$bytes":"/);
  await settingsRecord({ turn: true });
  await page.reload();
  await unlock(page, 'tern-1357', english.yourCode);
  // Settings that cannot be read cannot tell that the key card was confirmed: it is asked again.
  await page.getByText('The settings could not be read, so nothing you change now is saved. Your key is safe.').waitFor({ timeout: 30000 });
  await page.getByTestId('keycard-code').fill('tern-1357');
  await page.getByTestId('keycard-show').click();
  await page.getByTestId('keycard-words').waitFor();
  await page.getByTestId('saved-them').click();
  const fields = page.locator('[data-testid^="confirm-word-"]');
  await fields.first().waitFor();
  for (const [i, id] of (await fields.evaluateAll((els) => els.map((e) => e.dataset.testid))).entries()) {
    await fields.nth(i).fill(words[Number(id.split('-').pop()) - 1]);
  }
  await page.getByTestId('confirm').click();
  // The code is already set: no new one is asked for.
  await page.getByTestId('continue').click();
  await page.getByTestId('main-frame').waitFor({ timeout: 30000 });

  await page.getByTestId('settings-button').click();
  await page.getByTestId('settings-sheet').getByText('Your preferences cannot be saved right now.', { exact: false }).waitFor({ timeout: 15000 });
  await page.keyboard.press('Escape');
  await page.getByTestId(`chat-row-${peer}`).click();
  await page.getByTestId('chat-tools-open').click();
  await page.getByTestId('tool-groups').click();
  await page.getByTestId('tool-unreadable').getByText('The groups cannot be read right now').waitFor({ timeout: 15000 });
  await page.getByTestId('tool-back').click();
  await page.getByTestId('tool-colour').click();
  await page.getByTestId('tool-unreadable').waitFor();
  await page.keyboard.press('Escape');
  // A change the kernel cannot keep says so, and the stored file is as it was.
  await page.getByTestId('row-pin').first().click();
  await page.getByText('That change was not saved. Nothing has changed, try again in a moment.').waitFor({ timeout: 15000 });
  const stillTurned = await settingsRecord();
  assert.notDeepEqual(stillTurned, original);
  assert.equal(stillTurned.length, original.length);

  // Readable again: sending tries the file, and the group is back in the tools.
  await settingsRecord({ write: original });
  await page.getByTestId('composer').fill('are you there?');
  await page.getByTestId('composer').press('Enter');
  await page.getByTestId('chat-tools-open').click();
  await page.getByTestId('tool-groups').click();
  await page.getByTestId('group-row').getByText('Neighbours').waitFor({ timeout: 15000 });
  await context.close();
});

test('a long chat list draws the rows in view and still reaches every chat by scrolling and by Tab', { timeout: 300000 }, async () => {
  const count = 120;
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  let page = await context.newPage();
  await createThroughOnboarding(page, { code: 'curlew-2468', name: 'Many', texts: english, prefix: 'long-list', address: shared.servers.address });
  // The contacts go in through the development page, which runs the same profile's kernel once the
  // app's window has let go of it.
  await page.close();
  const dev = await context.newPage();
  await dev.goto(`${shared.servers.address}dev.html`);
  await unlock(dev, 'curlew-2468', english.yourCode);
  for (let n = 1; n <= count; n++) {
    await dev.getByTestId('contact-link').fill(peerId(n));
    await dev.getByTestId('add-contact').click();
    await dev.getByTestId('contacts').locator('li').nth(n - 1).waitFor({ timeout: 30000 });
  }
  await dev.close();
  page = await context.newPage();
  await page.goto(shared.servers.address);
  await unlock(page, 'curlew-2468', english.yourCode);
  const rows = page.locator('[data-testid="chat-rows"] > li');
  await rows.first().waitFor({ timeout: 30000 });
  const drawn = await rows.count();
  assert.ok(drawn > 3 && drawn < count / 2, `${drawn} of ${count} rows drawn at the top`);
  assert.equal(await rows.first().getAttribute('aria-setsize'), String(count));
  assert.equal(await rows.first().getAttribute('aria-posinset'), '1');

  // The page is as tall as the whole list: scrolled to its end, the last chat is there.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.locator(`[data-testid="chat-rows"] > li[aria-posinset="${count}"]`).waitFor();
  assert.ok(await page.locator('[data-testid="chat-rows"] > li[aria-posinset="1"]').count() === 0, 'the first row is no longer drawn');

  // Back at the top, Tab walks through every chat in order: none is skipped for not being drawn.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.locator('[data-testid="chat-rows"] > li[aria-posinset="1"] .chat-row').focus();
  const visited = [];
  for (let presses = 0; presses < count * 6; presses++) {
    const at = await page.evaluate(() => document.activeElement?.closest('[data-testid="chat-rows"] > li')?.getAttribute('aria-posinset') ?? null);
    if (at === null) break;
    if (visited.at(-1) !== Number(at)) visited.push(Number(at));
    await page.keyboard.press('Tab');
  }
  assert.deepEqual(visited, Array.from({ length: count }, (_, i) => i + 1));
  await accessible(page, 'a long chat list scrolled by the keyboard');
  await context.close();
});
