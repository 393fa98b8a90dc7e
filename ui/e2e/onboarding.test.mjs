// Onboarding and the lock screen as a new user meets them, in Chromium against the local network:
// create an account through every step, reload and unlock; log in elsewhere with the 25 words
// pasted as a numbered list; the wrong-code wait; the same in Danish.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { createThroughOnboarding as createAccount, danish, english, unlock } from './onboarding_flow.mjs';
import { startBrowser, startServers } from './servers.mjs';

const shots = resolve(import.meta.dirname, '../../out/e2e-screens');
const OWNER_KEY = 'owner-statistics-key-0042';
let servers;
let chromium;
before(async () => {
  await mkdir(shots, { recursive: true });
  servers = await startServers({ ownerKey: OWNER_KEY });
  chromium = await startBrowser();
});
after(async () => {
  await chromium?.stop();
  await servers?.stop();
});

let screenCheck = null;
// Keeps a screenshot of the screen, and runs the accessibility check when a test asked for one.
const shot = async (page, name) => {
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
  if (screenCheck) await screenCheck(page, name);
};

// Every step of onboarding, on this test file's servers, keeping a screenshot of each screen.
const createThroughOnboarding = (page, opts) => createAccount(page, { address: servers.address, shot, ...opts });

let adaWords;

test('a new user creates an account through every step, reloads and unlocks', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  const console = [];
  page.on('console', (m) => console.push(m.text()));
  ({ words: adaWords } = await createThroughOnboarding(page, { code: 'falcon-2468', name: 'Ada', texts: english, prefix: 'en' }));
  // The title bar's status: protected once online, with the route and the last contact.
  await page.getByTestId('status-pill').getByText('Protected').waitFor({ timeout: 30000 });
  await page.getByTestId('status-pill').click();
  await page.getByTestId('status-popup').getByText('Hop 3 · active').waitFor();
  await page.getByTestId('last-contact').getByText(/^\d\d:\d\d:\d\d · (just now|\d+ s ago)$/).waitFor();
  await shot(page, 'en-main');
  await page.keyboard.press('Escape');
  await page.getByTestId('status-popup').waitFor({ state: 'detached' });
  // Ctrl+L locks at once.
  await page.keyboard.press('Control+l');
  await unlock(page, 'falcon-2468', english.yourCode);
  await page.getByTestId('main-frame').waitFor({ timeout: 30000 });

  // Losing the network: the offline bar, and the announcer says so; then it says it is back.
  await page.getByTestId('status-pill').getByText('Protected').waitFor({ timeout: 30000 });
  await context.setOffline(true);
  await page.getByTestId('announce-assertive').getByText('the connection is lost').waitFor({ timeout: 60000 });
  await page.getByTestId('offline-bar').waitFor();
  await shot(page, 'en-offline');
  await page.getByTestId('offline-bar').getByRole('button', { name: 'Try now' }).waitFor();
  // The browser's "online" event wakes the kernel; no button press is needed.
  await context.setOffline(false);
  await page.getByTestId('announce-polite').getByText('the connection is back').waitFor({ timeout: 30000 });

  await page.reload();
  await unlock(page, 'falcon-2468', english.yourCode);
  await page.getByTestId('main-frame').waitFor({ timeout: 30000 });
  // Any three words of the card in a row would be a leak; single words are ordinary English.
  const runs = adaWords.slice(0, -2).map((w, i) => `${w} ${adaWords[i + 1]} ${adaWords[i + 2]}`);
  const leaked = console.filter((text) => text.includes('falcon-2468') || runs.some((run) => text.includes(run)));
  assert.deepEqual(leaked, [], 'neither the code nor the words reach the console');
  await context.close();
});

test('five wrong codes start the wait, shown counting down', { timeout: 120000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'merlin-1357', name: '', texts: english, prefix: 'en-wait' });
  await page.reload();
  for (let i = 0; i < 5; i++) {
    await unlock(page, `wrong-${i}`, english.yourCode);
    // A refused code leaves the field enabled and empty again.
    await page.waitForFunction(() => {
      const field = document.querySelector('[data-testid="unlock-code"]');
      return field && !field.disabled && field.value === '';
    });
    await page.getByTestId('lock-message').filter({ hasText: /Wrong code\.|Too many wrong attempts/ }).waitFor();
  }
  await page.getByTestId('lock-message').getByText(/^Too many wrong attempts\. Try again in \d+ s\.$/).waitFor();
  await shot(page, 'en-lock-wait');
  await context.close();
});

test('logging in elsewhere with the 25 words pasted as a numbered list', { timeout: 180000 }, async () => {
  assert.ok(adaWords, 'the account of the first test exists');
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await page.goto(servers.address);
  await page.getByTestId('log-in').click();
  const list = adaWords.map((w, i) => `${i + 1}. ${w}`).join('\n');
  await page.getByTestId('phrase-1').evaluate((el, text) => {
    const data = new DataTransfer();
    data.setData('text', text);
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, list);
  await page.getByTestId('phrase-all-filled').waitFor();
  assert.equal(await page.getByTestId('phrase-25').inputValue(), adaWords[24]);
  await shot(page, 'en-restore');
  await page.getByTestId('restore').click();
  await page.getByTestId('new-code').fill('heron-8642');
  await page.getByTestId('new-code-again').fill('heron-8642');
  await page.getByTestId('lock-and-open').click();
  // A restored account skips the panic step.
  await page.getByTestId('main-frame').waitFor({ timeout: 30000 });
  await context.close();
});

test('the same in Danish', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'da-DK' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'vibe-2468', name: 'Bo', texts: danish, prefix: 'da' });
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'da');
  await page.reload();
  await page.getByRole('heading', { name: 'kestrix er låst' }).waitFor({ timeout: 30000 });
  await shot(page, 'da-lock');
  await unlock(page, 'vibe-2468', 'Din kode');
  await page.getByTestId('main-frame').waitFor({ timeout: 30000 });
  await context.close();
});

test('a forgotten code removes the data on this device and starts over', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'osprey-9753', name: '', texts: english, prefix: 'en-forgot' });
  await page.reload();
  await page.getByTestId('lock-screen').waitFor({ timeout: 30000 });
  await page.getByTestId('forgot-code').click();
  await page.getByTestId('forgot-confirm').getByText('Remove and log in with the 25 words').waitFor();
  await shot(page, 'en-forgot');
  await page.getByTestId('forgot-remove').click();
  // The kernel wipes the profile and the page reloads into a new start.
  await page.getByRole('heading', { name: english.welcome }).waitFor({ timeout: 30000 });
  await context.close();
});

test('a panic code at the lock screen burns the profile and reloads to the welcome step', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'swift-4826', name: 'Cy', texts: english, prefix: 'en-panic', panic: 'ember-7391' });
  await page.reload();
  await unlock(page, 'ember-7391', english.yourCode);
  await page.getByRole('heading', { name: english.welcome }).waitFor({ timeout: 30000 });
  // Nothing of the account is left: the real code opens nothing after another reload.
  await page.reload();
  await page.getByRole('heading', { name: english.welcome }).waitFor({ timeout: 30000 });
  assert.equal(await page.getByTestId('lock-screen').count(), 0);
  await context.close();
});

test('the owner statistics: the chord, a refused key, the badge and sheet, forgetting, then a key in the address', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'kestrel-1984', name: '', texts: english, prefix: 'en-owner' });
  assert.equal(await page.getByTestId('owner-badge').count(), 0);
  await page.keyboard.press('Control+Shift+Alt+KeyO');
  const field = page.getByTestId('owner-prompt').getByLabel('Owner key');
  await field.fill('a-wrong-key-of-enough-length');
  await field.press('Enter');
  await page.getByTestId('owner-prompt').getByText('The relay did not accept this key.').waitFor();
  await field.fill(OWNER_KEY);
  await field.press('Enter');
  await page.getByTestId('owner-prompt').waitFor({ state: 'detached' });
  await page.getByTestId('owner-badge').getByText(/^Downloads \d+$/).waitFor();
  await page.getByTestId('owner-badge').click();
  await page.getByTestId('owner-days').locator('li').first().getByText(/^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) \d{1,2}\/\d{1,2}: \d+$/).waitFor();
  await shot(page, 'en-owner-sheet');
  const stored = await page.evaluate(() => localStorage.getItem('kestrix.owner-count.key'));
  assert.ok(stored && !stored.includes(OWNER_KEY), 'the key is not stored as it is');
  await page.getByTestId('owner-forget').click();
  await page.getByTestId('owner-badge').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('kestrix.owner-count.key')), null);

  await page.goto('about:blank');
  await page.goto(`${servers.address}#owner=${encodeURIComponent(OWNER_KEY)}`);
  await unlock(page, 'kestrel-1984', english.yourCode);
  await page.getByTestId('owner-badge').getByText(/^Downloads \d+$/).waitFor({ timeout: 30000 });
  assert.equal(new URL(page.url()).hash, '', 'the key left the address bar');
  await context.close();
});

test('a message from a new contact is announced to screen readers', { timeout: 180000 }, async () => {
  const adaContext = await chromium.browser.newContext({ locale: 'en-GB' });
  const ada = await adaContext.newPage();
  const { id } = await createThroughOnboarding(ada, { code: 'plover-1357', name: 'Ada', texts: english, prefix: 'en-announce' });
  // Someone else writes from the development page of another profile.
  const boContext = await chromium.browser.newContext();
  const bo = await boContext.newPage();
  await bo.goto(`${servers.address}dev.html`);
  await bo.getByTestId('create-account').click();
  await bo.getByTestId('account-link').waitFor({ timeout: 30000 });
  await bo.getByTestId('contact-link').fill(id);
  await bo.getByTestId('add-contact').click();
  await bo.getByTestId('message-text').fill('hello Ada');
  await bo.getByTestId('send').click();
  await bo.getByTestId('messages').getByText('Sent: hello Ada').waitFor({ timeout: 60000 });
  // The region is visually hidden; what counts is that its text is there for screen readers.
  await ada.waitForFunction(() => document.querySelector('[data-testid="announce-polite"]')?.textContent === 'a new message arrived in a chat',
    null, { timeout: 60000, polling: 50 });
  await boContext.close();
  await adaContext.close();
});

test('settings: the panic mark, Ctrl+comma, the code, the idle lock after a minute, choices kept, the words, new keys, the panic code off and the account deleted', { timeout: 240000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'lark-1357', name: '', texts: english, prefix: 'en-settings', panic: 'dove-9753' });
  await page.getByTestId('panic-mark').waitFor();
  assert.equal(await page.getByTestId('settings-button').getAttribute('title'), 'Panic mode');
  await page.keyboard.press('Control+Comma');
  await page.getByTestId('settings-sheet').waitFor();
  await page.keyboard.press('Escape');
  await page.getByTestId('settings-sheet').waitFor({ state: 'detached' });

  await page.getByTestId('settings-button').click();
  await page.getByTestId('settings-change-code').click();
  await page.getByLabel('Current code').fill('lark-1357');
  await page.getByLabel('New code', { exact: true }).fill('owl-8642');
  await page.getByLabel('Repeat the new code').fill('owl-8642');
  await page.getByTestId('settings-lock-save').click();
  await page.getByTestId('settings-lock-message').getByText('App lock is on.').waitFor({ timeout: 30000 });
  await page.getByTestId('idle-1').check();
  await shot(page, 'en-settings');
  await page.getByTestId('settings-done').click();
  // No input from here on: still open after 50 s, locked by itself within 80 s.
  await page.waitForTimeout(50000);
  assert.equal(await page.getByTestId('main-frame').count(), 1, 'not locked before the minute is up');
  await page.getByTestId('lock-screen').waitFor({ timeout: 30000 });
  await unlock(page, 'owl-8642', english.yourCode);
  await page.getByTestId('main-frame').waitFor({ timeout: 30000 });

  // A name, the click sound, notifications and Danish: kept by the kernel and the browser.
  await context.grantPermissions(['notifications']);
  await page.getByTestId('settings-button').click();
  await page.getByTestId('settings-name').fill('Lark');
  await page.getByTestId('settings-sound').click();
  // Notifications are on by default; with the browser's permission the switch shows it.
  assert.ok(await page.getByTestId('settings-notifications').isChecked());
  await page.getByTestId('notify-sender').click();
  assert.equal(await page.getByTestId('settings-new-chat-timer').inputValue(), '86400000');
  await page.getByTestId('settings-new-chat-timer').selectOption({ label: '1 week' });
  await page.waitForFunction(() => document.querySelector('[data-testid="settings-new-chat-timer"]')?.value === '604800000');
  await page.getByTestId('settings-language').selectOption('da');
  await page.getByTestId('settings-language-message').getByText(/^Saved\./).waitFor();
  await page.getByTestId('settings-done').click();
  await page.reload();
  await page.getByRole('heading', { name: 'kestrix er låst' }).waitFor({ timeout: 30000 });
  await unlock(page, 'owl-8642', 'Din kode');
  await page.getByTestId('settings-button').click();
  assert.equal(await page.getByTestId('settings-name').inputValue(), 'Lark');
  assert.ok(await page.getByTestId('settings-sound').isChecked());
  assert.ok(await page.getByTestId('notify-sender').isChecked());
  assert.equal(await page.getByTestId('settings-new-chat-timer').inputValue(), '604800000');
  await shot(page, 'da-settings');

  // The words again, behind the code; new keys; the panic code turned off; then the account gone.
  await page.getByTestId('settings-show-words').click();
  await page.locator('#settings-words-code').fill('owl-8642');
  await page.getByTestId('settings-words-confirm').click();
  await page.getByTestId('settings-words').waitFor({ timeout: 30000 });
  assert.equal(await page.getByTestId('settings-words').locator('.w').count(), 25);
  await page.getByTestId('settings-renew').click();
  await page.getByTestId('settings-renew-message').getByText('Nøglerne er fornyet.').waitFor({ timeout: 30000 });
  await page.getByTestId('settings-panic-remove').click();
  await page.locator('#settings-panic-your-code').fill('owl-8642');
  await page.getByTestId('settings-panic-save').click();
  await page.getByTestId('settings-panic-message').getByText('Færdig. Din kode virker som før.').waitFor({ timeout: 30000 });
  await page.getByTestId('panic-mark').waitFor({ state: 'detached' });
  await page.getByTestId('settings-delete-open').click();
  await page.getByTestId('settings-delete-continue').click();
  await page.getByTestId('settings-delete-word').fill('  delete ');
  assert.ok(await page.getByTestId('settings-delete-now').isDisabled(), 'the code is still missing');
  await page.locator('#settings-delete-code').fill('owl-8642');
  await page.getByTestId('settings-delete-now').click();
  await page.getByRole('heading', { name: danish.welcome }).waitFor({ timeout: 30000 });
  await context.close();
});

test('two people meet by QR code and write to each other in the app', { timeout: 300000 }, async () => {
  const adaContext = await chromium.browser.newContext({ locale: 'en-GB' });
  const ada = await adaContext.newPage();
  const { id } = await createThroughOnboarding(ada, { code: 'tern-2468', name: 'Ada', texts: english, prefix: 'en-share' });
  await ada.getByTestId('home-pane').getByRole('heading', { name: 'Welcome to kestrix' }).waitFor();
  await ada.getByTestId('home-share').click();
  assert.equal((await ada.getByTestId('share-id').textContent()).trim(), id);
  await shot(ada, 'en-share');
  const picture = join(shots, 'ada-qr.png');
  await ada.getByTestId('share-qr').screenshot({ path: picture });
  await ada.keyboard.press('Escape');
  await ada.getByTestId('share-sheet').waitFor({ state: 'detached' });

  const boContext = await chromium.browser.newContext({ locale: 'en-GB' });
  const bo = await boContext.newPage();
  await createThroughOnboarding(bo, { code: 'gull-1357', name: 'Bo', texts: english, prefix: 'en-add' });
  await bo.keyboard.press('Control+n');
  await bo.getByTestId('add-contact-sheet').waitFor();
  // Text that is neither a link nor an ID is refused in the kernel's words.
  await bo.getByTestId('add-link').fill('hello there');
  await bo.getByTestId('add-submit').click();
  await bo.getByTestId('add-message').getByText('That does not look like a kestrix link or account ID.').waitFor();
  await bo.getByTestId('add-picture').setInputFiles(picture);
  await bo.getByTestId('add-message').getByText(/^QR code read/).waitFor({ timeout: 30000 });
  assert.equal(await bo.getByTestId('add-link').inputValue(), id);
  await bo.getByTestId('add-name').fill('Ada');
  await shot(bo, 'en-add-contact');
  await bo.getByTestId('add-submit').click();
  await bo.getByTestId('add-contact-sheet').waitFor({ state: 'detached', timeout: 30000 });
  await bo.getByTestId('home-pane').getByRole('heading', { name: 'Choose a chat' }).waitFor();

  // Bo writes first; the message waits in the outbox, then stands in the thread as sent.
  await bo.getByTestId(`chat-row-${id}`).click();
  await bo.getByTestId('composer').fill('hello Ada');
  await bo.getByTestId('composer').press('Enter');
  await bo.getByTestId('thread').locator('.bubble.out:not(.pending)').getByText('hello Ada').waitFor({ timeout: 60000 });

  // Ada finds a request with one unread message, reads it, accepts Bo and answers.
  const request = ada.locator('[data-testid^="chat-row-"]').filter({ hasText: 'New request' });
  await request.waitFor({ timeout: 60000 });
  await request.getByText('hello Ada').waitFor();
  await shot(ada, 'en-chat-list');
  await request.click();
  await ada.getByTestId('thread').locator('.bubble.in').getByText('hello Ada').waitFor();
  // The chat is sealed post-quantum, and says how when asked.
  await ada.getByTestId('chat-shield').getByText('Post-quantum · keys at most 14 days').waitFor();
  await ada.getByTestId('pq-badge').waitFor();
  await ada.getByTestId('chat-shield').click();
  await ada.getByTestId('security-popover').getByText('How this chat is protected').waitFor();
  // The pop-over holds the focus once open (a redraw of the thread may take it back first).
  await ada.getByTestId('security-popover').focus();
  await ada.keyboard.press('Escape');
  await ada.getByTestId('security-popover').waitFor({ state: 'detached' });
  // The thread is dated, and the one message unread at opening sits under its separator.
  await ada.getByTestId('day-separator').getByText('Today').waitFor();
  assert.equal((await ada.getByTestId('unread-separator').textContent()).trim(), '1 new message');
  await ada.getByTestId('chat-accept').click();
  await ada.getByTestId('add-name').fill('Bo');
  await ada.getByTestId('add-submit').click();
  await ada.getByTestId('chat-name').getByText('Bo').waitFor({ timeout: 30000 }).catch(async (e) => {
    await shot(ada, 'en-accept-failure');
    throw e;
  });
  await ada.getByTestId('composer').fill('hi Bo');
  await ada.getByTestId('composer').press('Enter');
  await bo.getByTestId('thread').locator('.bubble.in').getByText('hi Bo').waitFor({ timeout: 60000 });
  await shot(bo, 'en-chat');

  // Bo answers Ada's message as a reply, with an emoji typed by its short name and a link.
  await bo.getByTestId('thread').locator('.bubble.in').filter({ hasText: 'hi Bo' }).getByTestId('reply').click();
  await bo.getByTestId('reply-armed').getByText('Reply to Ada').waitFor();
  await bo.getByTestId('composer').pressSequentially('yes :thumbsu');
  await bo.getByTestId('shortcode-list').getByText(':thumbsup:').waitFor();
  await bo.getByTestId('composer').press('Enter');
  assert.equal(await bo.getByTestId('composer').inputValue(), 'yes 👍 ');
  await bo.getByTestId('composer').pressSequentially('see http://example.org:8080/x');
  await bo.getByTestId('composer').press('Enter');
  // Keys typed straight after picking the emoji follow it, in order.
  await bo.getByTestId('thread').locator('.bubble.out').filter({ hasText: 'yes 👍 see http://example.org:8080/x' }).waitFor({ timeout: 10000 });
  const answer = ada.getByTestId('thread').locator('.bubble.in').filter({ hasText: 'yes 👍 see' });
  await answer.waitFor({ timeout: 60000 });
  await answer.getByTestId('reply-quote').getByText('Reply to you').waitFor();
  await answer.getByTestId('reply-quote').click();
  await ada.getByTestId('thread').locator('.bubble.found').getByText('hi Bo').waitFor();
  // Ada reacts, and follows the link only through its warning.
  await answer.getByTestId('react-open').click();
  await accessible(ada, 'a thread with a reply, the day and unread separators and the reaction picker');
  await answer.getByRole('button', { name: 'Fire' }).click();
  await answer.getByTestId('reaction').filter({ hasText: '🔥 1' }).waitFor();
  assert.equal(await answer.getByTestId('reaction').getAttribute('aria-pressed'), 'true');
  await answer.getByTestId('message-link').click();
  await ada.getByTestId('link-warning').waitFor();
  await accessible(ada, 'the link warning');
  assert.match(await ada.getByTestId('link-findings').textContent(), /unusual port \(8080\)/);
  await ada.getByTestId('link-cancel').click();
  await ada.getByTestId('link-warning').waitFor({ state: 'detached' });
  // Its info names the sender and the chain back to the message it answers.
  await answer.getByTestId('info-open').click();
  await ada.getByTestId('info-from').getByText('Bo').waitFor();
  assert.match(await ada.getByTestId('info-chain').textContent(), /1 · \S+/);
  assert.match(await ada.getByTestId('info-security').textContent(), /v2 with pq-pfs/);
  await accessible(ada, 'the message info sheet');
  await ada.keyboard.press('Escape');
  await ada.getByTestId('message-info').waitFor({ state: 'detached' });
  assert.equal(await ada.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'info-open');
  // Finding in the chat, and jumping to today's first message.
  await ada.getByTestId('chat-find').click();
  await ada.getByTestId('find-input').fill('YES');
  await ada.getByTestId('find-count').getByText('1 of 1').waitFor();
  await ada.getByTestId('thread').locator('.bubble.found').getByText(/yes 👍/).waitFor();
  await ada.getByTestId('find-input').press('Escape');
  await ada.getByTestId('find-bar').waitFor({ state: 'detached' });
  const today = await ada.evaluate(() => { const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`; });
  await ada.getByTestId('chat-jump-date').fill(today);
  await ada.getByTestId('thread').locator('.bubble.found').getByText('hello Ada').waitFor();

  // Messages in this chat disappear after five minutes from now on.
  await bo.getByTestId('chat-timer').click();
  await bo.getByTestId('timer-300000').click();
  await bo.getByTestId('chat-timer').getByText(/5 minutes/).waitFor({ timeout: 30000 });
  await bo.getByTestId('composer').fill('this one goes');
  await bo.getByTestId('composer').press('Enter');
  const brief = bo.getByTestId('thread').locator('.bubble.out:not(.pending)').filter({ hasText: 'this one goes' });
  assert.match(await brief.getByTestId('expires').textContent({ timeout: 60000 }), /[45] min/);
  // The command centre finds Ada's answer and opens the chat at it.
  await bo.getByTestId('chat-list').getByRole('button').first().focus();
  await bo.keyboard.press('Escape');
  await bo.getByTestId('home-pane').waitFor();
  await bo.keyboard.press('Control+k');
  await bo.getByTestId('command-input').fill('hi b');
  await bo.getByTestId('command-hint').getByText('1 result').waitFor({ timeout: 30000 });
  await shot(bo, 'en-command-centre');
  await bo.getByTestId('command-input').press('Enter');
  await bo.getByTestId('thread').locator('.bubble.found').getByText('hi Bo').waitFor();
  // Search in messages: its key opens and closes it; a hit opens the chat at that message.
  await bo.keyboard.press('Control+Shift+F');
  await bo.getByTestId('message-search-hint').getByText('Type at least two characters to search every chat').waitFor();
  await bo.keyboard.press('Control+Shift+F');
  await bo.getByTestId('message-search').waitFor({ state: 'detached' });
  await bo.getByTestId('chat-back').click();
  await bo.getByTestId('list-message-search').click();
  await bo.getByTestId('message-search-input').fill('HELLO');
  await bo.getByTestId('message-search-hint').getByText(/^1 message$/).waitFor({ timeout: 30000 });
  await accessible(bo, 'the message search');
  await bo.getByTestId('message-search-input').press('Enter');
  await bo.getByTestId('message-search').waitFor({ state: 'detached' });
  await bo.getByTestId('thread').locator('.bubble.found').getByText('hello Ada').waitFor();

  // Both screens show the same four pictures and digit for the pair of keys, over the thread and
  // in the safety-number sheet, until the contact is verified.
  const symbolsOf = (page) => page.getByTestId('symbols-bar').getByTestId('symbol-pictures').getAttribute('aria-label', { timeout: 30000 });
  const adaSymbols = await symbolsOf(ada);
  assert.match(adaSymbols, /^Contact symbols: (\S+ ){4}\d$/u);
  assert.equal(await symbolsOf(bo), adaSymbols);
  await shot(bo, 'en-symbols-bar');

  // Both see the same safety number; Ada types Bo's and Bo becomes verified for her.
  await bo.getByTestId('chat-shield').click();
  await bo.getByTestId('security-compare').click();
  const digits = (await bo.getByTestId('safety-digits').textContent()).trim();
  assert.match(digits, /^(\d{5} ){11}\d{5}$/);
  await ada.getByTestId('chat-shield').click();
  await ada.getByTestId('security-compare').click();
  assert.equal((await ada.getByTestId('safety-digits').textContent()).trim(), digits);
  await ada.getByTestId('safety-typed').fill(digits);
  await ada.getByTestId('safety-typed').press('Enter');
  await ada.getByTestId('safety-note').getByText('The numbers match. Bo is verified.').waitFor({ timeout: 30000 });
  await ada.getByTestId('safety-status').getByText('Verified').waitFor();
  await ada.getByTestId('safety-symbols').getByText('The symbols match.').waitFor();
  assert.equal(await ada.getByTestId('safety-symbols').getByTestId('symbol-pictures').getAttribute('aria-label'), adaSymbols);
  await accessible(ada, 'the safety-number sheet');
  // Bo types a wrong one: the mismatch is said, and comparing from the start clears it.
  await bo.getByTestId('safety-typed').fill('1'.repeat(60));
  await bo.getByTestId('safety-typed').press('Enter');
  await bo.getByTestId('safety-note').getByText('The numbers do not match. Check the number together with your contact again.').waitFor({ timeout: 30000 });
  await bo.getByTestId('safety-symbols').getByText('The symbols do not match. Compare the safety number.').waitFor();
  await bo.getByTestId('safety-hold').getByRole('button', { name: 'Compare from the start' }).click();
  await bo.getByTestId('safety-hold').waitFor({ state: 'detached', timeout: 30000 });
  await bo.getByTestId('sheet-close').click();
  await bo.getByTestId('symbols-bar').waitFor();
  await ada.getByTestId('sheet-close').click();
  await ada.getByTestId('symbols-bar').waitFor({ state: 'detached', timeout: 30000 });
  await boContext.close();
  await adaContext.close();
});

test('a passkey made during onboarding opens the lock screen', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  // A virtual authenticator with the PRF extension, always present and verifying the user.
  const cdp = await context.newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true, isUserVerified: true,
      hasPrf: true, automaticPresenceSimulation: true },
  });
  // Passkeys belong to a host name, so this profile opens the app as localhost.
  const address = servers.address.replace('127.0.0.1', 'localhost');
  await createThroughOnboarding(page, { code: 'kite-8080', name: '', texts: english, prefix: 'en-passkey', address });
  const { credentials } = await cdp.send('WebAuthn.getCredentials', { authenticatorId });
  assert.equal(credentials.length, 1, 'one passkey was made');

  await page.reload();
  await page.getByTestId('lock-screen').getByText('Use your passkey or security key, or type your code.').waitFor({ timeout: 30000 });
  await shot(page, 'en-lock-passkey');
  await page.getByTestId('unlock-passkey').click();
  await page.getByTestId('main-frame').or(page.getByTestId('connecting')).waitFor({ timeout: 30000 });
  await context.close();
});

test('every onboarding and lock screen passes an accessibility check, in both languages', { timeout: 240000 }, async () => {
  screenCheck = accessible;
  try {
    for (const [locale, texts, code] of [['en-GB', english, 'eagle-1212'], ['da-DK', danish, 'ravn-3434']]) {
      // The check is injected as a script of its own, which the app's policy would refuse.
      const context = await chromium.browser.newContext({ locale, bypassCSP: true });
      const page = await context.newPage();
      await createThroughOnboarding(page, { code, name: 'A11y', texts, prefix: `a11y-${locale}` });
      await shot(page, `a11y-${locale}-main`);
      await page.getByTestId('settings-button').click();
      await page.getByTestId('app-lock-section').waitFor();
      await shot(page, `a11y-${locale}-settings`);
      await page.getByTestId('settings-done').click();
      await page.getByTestId('home-share').click();
      await shot(page, `a11y-${locale}-share`);
      await page.getByTestId('sheet-close').click();
      await page.getByTestId('home-add').click();
      await shot(page, `a11y-${locale}-add-contact`);
      await page.getByTestId('sheet-close').click();
      await page.keyboard.press('Control+k');
      await page.getByTestId('command-input').fill('lock');
      await shot(page, `a11y-${locale}-command-centre`);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Control+Shift+F');
      await page.getByTestId('message-search-input').fill('nothing here');
      await page.getByTestId('message-search-hint').getByText(texts.noMessagesMatch).waitFor({ timeout: 30000 });
      await shot(page, `a11y-${locale}-message-search`);
      await page.keyboard.press('Escape');
      // The owner's key field, then the statistics sheet it opens.
      await page.keyboard.press('Control+Shift+Alt+KeyO');
      await page.getByTestId('owner-prompt').waitFor();
      await shot(page, `a11y-${locale}-owner-key`);
      await page.locator('#owner-key').fill(OWNER_KEY);
      await page.locator('#owner-key').press('Enter');
      await page.getByTestId('owner-badge').click();
      await page.getByTestId('owner-days').waitFor();
      await shot(page, `a11y-${locale}-owner-sheet`);
      await page.getByTestId('owner-forget').click();
      await page.reload();
      await page.getByTestId('lock-screen').waitFor({ timeout: 30000 });
      await shot(page, `a11y-${locale}-lock`);
      await page.goto(servers.address);
      await context.close();
    }
    const context = await chromium.browser.newContext({ locale: 'en-GB', bypassCSP: true });
    const page = await context.newPage();
    await page.goto(servers.address);
    await page.getByTestId('log-in').click();
    await page.getByTestId('phrase-field').waitFor();
    await shot(page, 'a11y-restore');
    await context.close();
  } finally {
    screenCheck = null;
  }
});

test('resuming at the key card with the app lock already on asks for the code, not a wrong one', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  // An account whose key card was never confirmed, with a code set meanwhile (the development page).
  await page.goto(`${servers.address}dev.html`);
  await page.getByTestId('create-account').click();
  await page.getByTestId('account-link').waitFor();
  await page.getByTestId('lock-code').fill('osprey-8642');
  await page.getByTestId('set-lock').click();
  await page.getByTestId('lock-state').getByText('Code lock: on').waitFor();
  await page.goto(servers.address);
  await unlock(page, 'osprey-8642', english.yourCode);
  await page.getByTestId('keycard-code').fill('not-the-code');
  await page.getByTestId('keycard-code').press('Enter');
  await page.getByText('Wrong code.').waitFor();
  await page.getByTestId('keycard-code').fill('osprey-8642');
  await page.getByTestId('keycard-show').click();
  await page.getByTestId('keycard-words').waitFor();
  assert.equal((await page.getByTestId('keycard-words').locator('.w').allTextContents()).length, 25);
  assert.equal(await page.getByTestId('saved-them').isEnabled(), true);
  await context.close();
});

test('logging out removes the profile and starts over', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'da-DK' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'spurv-5151', name: '', texts: danish, prefix: 'da-logout' });
  await page.getByTestId('logout').click();
  await page.getByTestId('logout-dialog').getByText('Vil du logge ud af kestrix?').waitFor();
  await shot(page, 'da-logout');
  await page.getByTestId('logout-confirm').click();
  await page.getByRole('heading', { name: danish.welcome }).waitFor({ timeout: 30000 });
  await context.close();
});

test('the lock screen carries the status pill and a way to log out without the code', { timeout: 180000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  // A fresh welcome step has no profile to leave: no "Log out" there.
  await page.goto(servers.address);
  await page.getByRole('heading', { name: english.welcome }).waitFor();
  await page.getByTestId('status-pill').waitFor();
  assert.equal(await page.getByTestId('logout').count(), 0);
  await createThroughOnboarding(page, { code: 'gannet-1357', name: '', texts: english, prefix: 'lock-logout' });
  await page.reload();
  await page.getByTestId('lock-screen').waitFor({ timeout: 30000 });
  await page.getByTestId('status-pill').click();
  await page.getByTestId('status-popup').waitFor();
  await page.getByTestId('status-pill').click();
  await page.getByTestId('logout').click();
  await page.getByTestId('logout-dialog').waitFor();
  await accessible(page, 'the log-out dialog over the lock screen');
  await page.getByTestId('logout-confirm').click();
  await page.getByRole('heading', { name: english.welcome }).waitFor({ timeout: 30000 });
  await context.close();
});
