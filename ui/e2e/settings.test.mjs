// Settings as two people use them, in Chromium: a text size chosen in one window is followed by
// another, and quiet hours make a notification arrive without sound while a chat's own sound
// plays once they are over.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { addContactById, createThroughOnboarding, english, ownId } from './onboarding_flow.mjs';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

// Notifications and tones are recorded instead of shown and played; `away()` makes the window
// lose the focus, as when the user works in another window.
const recordNotifications = () => {
  let away = false;
  const focused = Document.prototype.hasFocus;
  Document.prototype.hasFocus = function hasFocus() {
    return away ? false : focused.call(this);
  };
  window.away = (on) => {
    away = on;
    window.dispatchEvent(new Event(on ? 'blur' : 'focus'));
  };
  window.shown = [];
  window.tones = 0;
  window.Notification = class {
    static permission = 'granted';
    static requestPermission = async () => 'granted';
    constructor(title, options) {
      window.shown.push({ title, silent: options?.silent === true });
    }
    close() {}
  };
  window.AudioContext = class {
    state = 'running';
    currentTime = 0;
    destination = {};
    async resume() {}
    createOscillator() {
      window.tones += 1;
      return { frequency: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {}, start() {}, stop() {} };
    }
    createGain() {
      return { gain: { setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} };
    }
  };
};

async function person(name, code, init) {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  await createThroughOnboarding(page, { code, name, texts: english, prefix: `settings-${name}`, address: shared.servers.address });
  return { context, page, id: await ownId(page) };
}

const add = addContactById;

test('a text size chosen in one window is followed by another', { timeout: 240000 }, async () => {
  const me = await person('Reader', 'wren-2468');
  const other = await me.context.newPage();
  await other.goto(shared.servers.address);
  const font = (page) => page.evaluate(() => document.documentElement.style.getPropertyValue('--message-font'));
  assert.equal(await font(other), '14.5px');

  await me.page.getByTestId('settings-button').click();
  await me.page.getByTestId('size-large').check();
  await me.page.getByTestId('size-larger').click();
  assert.equal(await font(me.page), '20px');
  // Extra large is the largest: the button can go no further.
  assert.equal(await me.page.getByTestId('size-larger').isDisabled(), true);
  await other.waitForFunction(() => document.documentElement.style.getPropertyValue('--message-font') === '20px', null, { timeout: 10000 });
  await me.page.getByTestId('reduce-motion').check();
  await other.waitForFunction(() => document.documentElement.hasAttribute('data-still'), null, { timeout: 10000 });
  await accessible(me.page, 'the settings with display, blocked contacts, sounds and quiet hours');
  await me.context.close();
});

test('quiet hours keep a notification silent; afterwards the chat\'s own sound plays', { timeout: 300000 }, async () => {
  const ada = await person('Ada', 'ibis-1357');
  const bo = await person('Bo', 'crane-2468', recordNotifications);
  await add(ada.page, bo.id, 'Bo');
  await add(bo.page, ada.id, 'Ada');
  const send = async (text) => {
    await ada.page.getByTestId('composer').fill(text);
    await ada.page.getByTestId('composer').press('Enter');
  };
  await ada.page.getByTestId(`chat-row-${bo.id}`).click();

  // Bo: notifications on; quiet all of today.
  await bo.page.getByTestId('settings-button').click();
  await bo.page.getByTestId('settings-notifications').check();
  const today = (new Date().getDay() + 6) % 7;
  await bo.page.getByTestId(`quiet-day-${today}`).check();
  await bo.page.getByTestId(`quiet-start-${today}`).fill('00:00');
  await bo.page.getByTestId(`quiet-end-${today}`).fill('00:00');
  await bo.page.getByTestId('quiet-state').getByText('It is quiet now.').waitFor();
  await bo.page.getByTestId('settings-done').click();

  await bo.page.evaluate(() => window.away(true));
  await send('while it is quiet');
  await bo.page.waitForFunction(() => window.shown.length === 1, null, { timeout: 90000 });
  assert.deepEqual(await bo.page.evaluate(() => [window.shown[0].silent, window.tones]), [true, 0]);

  // Quiet over, and this chat has its own sound: the next notification sounds.
  await bo.page.evaluate(() => window.away(false));
  await bo.page.getByTestId('settings-button').click();
  await bo.page.getByTestId(`quiet-day-${today}`).uncheck();
  await bo.page.getByTestId('quiet-state').getByText('It is not quiet now.').waitFor();
  await bo.page.getByTestId('settings-done').click();
  await bo.page.getByTestId(`chat-row-${ada.id}`).click();
  await bo.page.getByTestId('chat-tools-open').click();
  await bo.page.getByTestId('tool-sound').click();
  await bo.page.getByTestId('sound-bell').check();
  await bo.page.waitForFunction(() => document.querySelector('[data-testid="sound-bell"]')?.checked === true, null, { timeout: 15000 });
  await bo.page.keyboard.press('Escape');
  await bo.page.getByTestId('chat-view').getByRole('button', { name: 'Back to chats' }).click();
  const tonesBefore = await bo.page.evaluate(() => window.tones);
  await bo.page.evaluate(() => window.away(true));
  await send('after the quiet');
  await bo.page.waitForFunction(() => window.shown.length === 2, null, { timeout: 90000 });
  assert.equal(await bo.page.evaluate(() => window.shown[1].silent), false);
  // The bell is two notes.
  assert.equal(await bo.page.evaluate(() => window.tones) - tonesBefore, 2);
  await ada.context.close();
  await bo.context.close();
});

test('a starred message opens from the starred sheet; a message scheduled for later waits and can be cancelled', { timeout: 300000 }, async () => {
  const ada = await person('Stella', 'lark-1357');
  const bo = await person('Sam', 'swift-2468');
  await add(ada.page, bo.id, 'Sam');
  await add(bo.page, ada.id, 'Stella');
  await bo.page.getByTestId(`chat-row-${ada.id}`).click();
  await bo.page.getByTestId('composer').fill('remember the keys');
  await bo.page.getByTestId('composer').press('Enter');
  await ada.page.getByTestId(`chat-row-${bo.id}`).click();
  const bubble = ada.page.getByTestId('thread').locator('.bubble.in').filter({ hasText: 'remember the keys' });
  await bubble.waitFor({ timeout: 90000 });

  await bubble.getByTestId('star-toggle').click();
  await ada.page.waitForFunction(() => document.querySelector('.bubble.in [data-testid="star-toggle"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 15000 });
  await ada.page.getByTestId('chat-view').getByRole('button', { name: 'Back to chats' }).click();
  await ada.page.getByTestId('list-starred').click();
  await ada.page.getByTestId('starred-row').getByText('remember the keys').waitFor({ timeout: 15000 });
  await accessible(ada.page, 'the starred messages');
  await ada.page.getByTestId('starred-open').click();
  await ada.page.locator('.bubble.in.found').filter({ hasText: 'remember the keys' }).waitFor({ timeout: 15000 });

  // Send later: nothing to send yet, then a text scheduled in an hour waits here, and is cancelled.
  await ada.page.getByTestId('send-later-toggle').click();
  await ada.page.getByTestId('send-later-in-hour-why').getByText('Write a message first').waitFor();
  await accessible(ada.page, 'the send-later menu');
  await ada.page.getByTestId('composer').fill('see you soon');
  await ada.page.getByTestId('send-later-in-hour').click();
  await ada.page.getByTestId('composer-note').getByText(/The message will be sent/).waitFor({ timeout: 15000 });
  assert.equal(await ada.page.getByTestId('composer').inputValue(), '');
  await ada.page.getByTestId('send-later-toggle').click();
  await ada.page.getByTestId('send-later-item').getByText('see you soon').waitFor({ timeout: 15000 });
  await ada.page.getByTestId('send-later-item').getByRole('button', { name: 'Cancel' }).click();
  await ada.page.getByTestId('send-later-menu').getByText('No scheduled messages').waitFor({ timeout: 15000 });

  // A note about the contact survives closing the tools.
  await ada.page.getByTestId('chat-tools-open').click();
  await ada.page.getByTestId('tool-note').click();
  await ada.page.getByTestId('contact-note').fill('met at the harbour');
  await ada.page.getByTestId('contact-note-save').click();
  await ada.page.getByTestId('contact-note-status').getByText('The note is saved').waitFor({ timeout: 15000 });
  await ada.page.keyboard.press('Escape');
  await ada.page.getByTestId('chat-tools-open').click();
  await ada.page.getByTestId('tool-note').click();
  assert.equal(await ada.page.getByTestId('contact-note').inputValue(), 'met at the harbour');
  await ada.context.close();
  await bo.context.close();
});
