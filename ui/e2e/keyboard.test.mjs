// Every sheet and dialog with the keyboard alone, in both languages: focus starts inside and
// stays there going forwards and backwards, Escape closes from wherever focus is, and focus goes
// back to what opened it. The disappearing-messages choices move with the arrow keys without
// choosing; Ctrl+Enter sends and Ctrl+[ goes back; Ctrl+/ shows the shortcuts; locking while
// typing keeps the draft; a command from the command centre says how it ended; an emoji is drawn
// from the app's own font. The phrase field offers every suggestion to the keyboard.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { createThroughOnboarding, danish, english } from './onboarding_flow.mjs';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

const MODAL = '[role="dialog"][aria-modal="true"]';

const focusInside = (page) =>
  page.evaluate((modal) => {
    const box = document.querySelector(modal);
    return Boolean(box && box.contains(document.activeElement));
  }, MODAL);

const focusedTestId = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName);

// Opens a modal by pressing `key` on the element `opener` (or anywhere, for a shortcut), walks it
// with Tab and Shift+Tab, closes it with Escape and checks where focus lands.
async function walk(page, name, { opener, key = 'Enter', returnsTo = opener }) {
  if (opener) await page.getByTestId(opener).focus();
  await page.keyboard.press(key);
  await page.locator(MODAL).waitFor();
  // Focus moves in once the modal has been drawn.
  await page.waitForFunction((modal) => document.querySelector(modal)?.contains(document.activeElement), MODAL, { timeout: 5000 })
    .catch(() => assert.fail(`${name}: focus starts inside`));
  for (let i = 1; i <= 3; i++) {
    await page.keyboard.press('Shift+Tab');
    assert.ok(await focusInside(page), `${name}: Shift+Tab no. ${i} stays inside (at ${await focusedTestId(page)})`);
  }
  for (let i = 1; i <= 40; i++) {
    await page.keyboard.press('Tab');
    assert.ok(await focusInside(page), `${name}: Tab no. ${i} stays inside (at ${await focusedTestId(page)})`);
  }
  await page.keyboard.press('Escape');
  await page.locator(MODAL).waitFor({ state: 'detached' });
  if (returnsTo) assert.equal(await focusedTestId(page), returnsTo, `${name}: focus returns to what opened it`);
}

const renewed = { english: 'The keys have been renewed.', danish: 'Nøglerne er fornyet.' };
const findInChat = { english: 'Find in chat', danish: 'Find i chat' };
const noName = { english: 'No name', danish: 'Intet navn' };

for (const [locale, texts, code] of [
  ['en-GB', { ...english, renewed: renewed.english, findInChat: findInChat.english, noName: noName.english }, 'heron-1357'],
  ['da-DK', { ...danish, renewed: renewed.danish, findInChat: findInChat.danish, noName: noName.danish }, 'hejre-2468'],
]) {
  test(`every sheet and dialog works with the keyboard alone (${locale})`, { timeout: 240000 }, async () => {
    const context = await shared.chromium.browser.newContext({ locale });
    const page = await context.newPage();
    await createThroughOnboarding(page, { code, name: 'Keys', texts, prefix: `keys-${locale}`, address: shared.servers.address });

    await walk(page, 'settings', { opener: 'settings-button' });
    await walk(page, 'share', { opener: 'home-share' });
    await walk(page, 'add contact', { opener: 'home-add' });
    await walk(page, 'command centre', { opener: 'settings-button', key: 'Control+k' });
    await walk(page, 'log-out dialog', { opener: 'logout' });
    await walk(page, 'shortcuts overview', { opener: 'settings-button', key: 'Control+Slash' });
    await page.keyboard.press('Control+Slash');
    await accessible(page, `the shortcuts overview (${locale})`);
    const findRow = page.getByTestId('shortcuts-sheet').getByRole('row', { name: texts.findInChat });
    assert.deepEqual(await findRow.locator('kbd').allTextContents(), ['Ctrl', 'K']);
    await page.keyboard.press('Control+Slash');
    await page.locator(MODAL).waitFor({ state: 'detached' });

    // A command run from the command centre says how it ended once the centre has closed.
    await page.keyboard.press('Control+k');
    await page.getByTestId('command-renew').click();
    await page.getByTestId('command-outcome').getByText(texts.renewed).waitFor({ timeout: 30000 });
    assert.equal(await page.getByTestId('command-outcome').getAttribute('role'), 'status');

    // A chat to open the timer sheet in: a contact added by its ID, then its chat.
    const peer = `05${'c'.repeat(64)}`;
    await page.getByTestId('home-add').click();
    await page.getByTestId('add-link').fill(peer);
    await page.getByTestId('add-link').press('Enter');
    await page.locator(MODAL).waitFor({ state: 'detached', timeout: 30000 });
    await page.getByTestId(`chat-row-${peer}`).click();
    assert.equal((await page.getByTestId('chat-name').textContent()).trim(), texts.noName);
    await walk(page, 'disappearing messages', { opener: 'chat-timer' });

    // Every section of the settings and every chat tool, in this language.
    await page.getByTestId('settings-button').click();
    await page.getByTestId('settings-sheet').waitFor();
    await page.getByTestId('storage-use').waitFor({ timeout: 15000 });
    await accessible(page, `the settings (${locale})`);
    await page.keyboard.press('Escape');
    await page.locator(MODAL).waitFor({ state: 'detached' });
    for (const tool of ['colour', 'sound', 'note', 'links', 'reading', 'later', 'folder', 'labels', 'groups', 'checklist', 'marked-day', 'backdrop', 'block']) {
      await page.getByTestId('chat-tools-open').click();
      await page.getByTestId(`tool-${tool}`).click();
      await page.getByTestId('tool-back').waitFor();
      await accessible(page, `the chat tool "${tool}" (${locale})`);
      await page.keyboard.press('Escape');
      await page.locator(MODAL).waitFor({ state: 'detached' });
    }

    // Arrow keys move between the choices; only a press chooses.
    await page.getByTestId('chat-timer').focus();
    await page.keyboard.press('Enter');
    await page.locator(MODAL).waitFor();
    await page.getByTestId('timer-0').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.ok(await page.locator(MODAL).isVisible(), 'moving through the choices chooses nothing');
    await page.keyboard.press('Enter');
    await page.locator(MODAL).waitFor({ state: 'detached' });

    // Ctrl+Enter sends from the composer; Ctrl+[ goes back to the chats.
    await page.getByTestId('composer').fill('sent with the keyboard 🙂');
    await page.keyboard.press('Control+Enter');
    await page.waitForFunction(() => document.querySelector('[data-testid="composer"]')?.value === '');
    // The machine has no emoji font: the emoji in the message is drawn from the app's own.
    await page.waitForFunction(() => [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Kestrix Emoji' && f.status === 'loaded'),
      null, { timeout: 15000 }).catch(() => assert.fail('an emoji slice of the app\'s font was loaded'));
    // And it draws in colour (a font whose glyphs this engine cannot draw would load and show nothing).
    const coloured = await page.evaluate(async () => {
      await document.fonts.load('40px "Kestrix Emoji"', '🙂');
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 64;
      const g = canvas.getContext('2d');
      g.font = '40px "Kestrix Emoji"';
      g.textBaseline = 'top';
      g.fillText('🙂', 4, 4);
      const d = g.getImageData(0, 0, 64, 64).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && (Math.abs(d[i] - d[i + 1]) > 30 || Math.abs(d[i + 1] - d[i + 2]) > 30)) n++;
      return n;
    });
    assert.ok(coloured > 100, `the emoji is drawn in colour (${coloured} coloured pixels)`);
    // Arrow Up in the empty box takes the waiting message back out of the outbox.
    await page.getByTestId('pending-row').first().waitFor();
    // (While the outbox is handing it to the network it stays where it is; the next press takes it.)
    const recalled = () => page.evaluate(() => document.querySelector('[data-testid="composer"]')?.value === 'sent with the keyboard 🙂');
    for (let i = 0; i < 30 && !(await recalled()); i++) {
      await page.getByTestId('composer').press('ArrowUp');
      await page.waitForTimeout(1000);
    }
    assert.ok(await recalled(), 'Arrow Up brought the waiting message back');
    await page.getByTestId('pending-row').waitFor({ state: 'detached', timeout: 15000 });
    await page.getByTestId('composer').fill('');
    await page.keyboard.press('Control+BracketLeft');
    await page.getByTestId('home-pane').waitFor();

    // Locking while typing keeps what was typed, though the usual save had no time to run.
    await page.getByTestId(`chat-row-${peer}`).click();
    await page.getByTestId('composer').fill('typed just before locking');
    await page.keyboard.press('Control+l');
    await page.getByTestId('lock-screen').waitFor({ timeout: 30000 });
    await page.getByTestId('unlock-code').fill(code);
    await page.getByTestId('unlock-code').press('Enter');
    await page.getByTestId('main-frame').waitFor({ timeout: 30000 });
    await page.getByTestId(`chat-row-${peer}`).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="composer"]')?.value === 'typed just before locking',
      null, { timeout: 10000 });
    await context.close();
  });
}

test('a new step takes the focus, and the phrase field offers every suggestion to the keyboard', { timeout: 120000 }, async () => {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await page.goto(shared.servers.address);
  // Going to the next step with the keyboard leaves the focus on that step, not on the page.
  await page.getByTestId('log-in').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('phrase-field').waitFor();
  await page.waitForFunction(() => document.querySelector('main')?.contains(document.activeElement), null, { timeout: 5000 });
  const first = page.getByTestId('phrase-1');
  await first.fill('ab');
  await page.getByTestId('phrase-suggestion').nth(2).waitFor();
  await first.press('ArrowDown');
  await first.press('ArrowDown');
  const chosenId = await first.getAttribute('aria-activedescendant');
  assert.equal(chosenId, 'phrase-suggestion-2', 'the arrow keys move through the suggestions');
  const chosen = (await page.locator(`#${chosenId}`).textContent()).trim();
  await first.press('Space');
  assert.equal(await first.inputValue(), chosen, 'Space takes the suggestion the keys moved to');
  await context.close();
});
