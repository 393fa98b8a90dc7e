// Onboarding and unlocking as a new user goes through them, driven over WebDriver in the shell's
// window: the same steps, test ids and English texts as the browser tests' onboarding flow.
import assert from 'node:assert/strict';
import { english } from '../../ui/e2e/onboarding_flow.mjs';

export { english };

// Key codes of WebDriver's "send keys".
const CONTROL = '\uE009';
const RELEASE_MODIFIERS = '\uE000';
const BACKSPACE = '\uE003';
export const ENTER = '\uE007';

const SLOW_STEP_MS = 30000;

const byTestId = (id) => `[data-testid="${id}"]`;

// Replaces a field's text as a person would, key by key: select all, delete, type. The field's
// input handlers see each edit, as they would from a keyboard.
export async function fill(session, css, text) {
  const field = await session.waitFor(css);
  await field.click();
  await field.type(`${CONTROL}a${RELEASE_MODIFIERS}${BACKSPACE}${text}`);
}

export async function clickTestId(session, id, timeout) {
  const button = await session.waitFor(byTestId(id), { timeout });
  await button.click();
}

// Waits until the text of the first element matching `css` contains `text`.
export async function waitForText(session, css, text, { timeout } = {}) {
  await session.waitFor(
    () => session.execute('const el = document.querySelector(arguments[0]); return !!el && el.textContent.includes(arguments[1]);', css, text),
    { timeout, what: `"${text}" in ${css}` },
  );
}

export async function waitForTestId(session, id, timeout) {
  return session.waitFor(byTestId(id), { timeout, what: `the element ${id}` });
}

// Creates an account through every onboarding step, as the browser tests do; answers the words
// and the account's ID.
export async function createThroughOnboarding(session, { code, name, texts = english }) {
  await waitForText(session, 'h1#welcome-title', texts.welcome, { timeout: SLOW_STEP_MS });
  await clickTestId(session, 'create');
  await waitForTestId(session, 'keycard-words', SLOW_STEP_MS);
  const words = await session.execute(
    `return [...document.querySelectorAll('[data-testid="keycard-words"] .w')].map((w) => w.textContent.trim());`,
  );
  assert.equal(words.length, 25);
  await clickTestId(session, 'saved-them');

  await session.waitFor('[data-testid^="confirm-word-"]');
  const positions = await session.execute(
    `return [...document.querySelectorAll('[data-testid^="confirm-word-"]')].map((e) => Number(e.dataset.testid.split('-').pop()));`,
  );
  assert.equal(positions.length, 3);
  // A wrong answer first: the message names that field. (Not a word of the list.)
  await fill(session, byTestId(`confirm-word-${positions[0]}`), 'not-a-card-word');
  await clickTestId(session, 'confirm');
  await session.waitFor(() => session.execute('return document.body.innerText.includes(arguments[0]);', texts.wrongWord(positions[0])), {
    what: 'the wrong-word message',
  });
  for (const n of positions) await fill(session, byTestId(`confirm-word-${n}`), `  ${words[n - 1].toUpperCase()} `);
  await clickTestId(session, 'confirm');

  await waitForTestId(session, 'short-id', SLOW_STEP_MS);
  const id = (await (await session.find(byTestId('full-id'))).text()).trim();
  if (name) await fill(session, '#display-name', name);
  await clickTestId(session, 'continue');

  // The strength meter loads on first use and rates a common code.
  await fill(session, byTestId('new-code'), 'qwerty');
  await waitForText(session, byTestId('strength'), texts.weak, { timeout: SLOW_STEP_MS });
  await fill(session, byTestId('new-code'), code);
  await fill(session, byTestId('new-code-again'), `${code}x`);
  await clickTestId(session, 'lock-and-open');
  await waitForText(session, byTestId('protect-message'), texts.codesDiffer);
  await fill(session, byTestId('new-code-again'), code);
  await clickTestId(session, 'lock-and-open');

  await clickTestId(session, 'panic-later', SLOW_STEP_MS);
  await waitForTestId(session, 'main-frame', SLOW_STEP_MS);
  return { words, id };
}

// Scripted key events are not trusted, so Enter does not submit: the button is pressed instead.
export async function unlock(session, code) {
  await waitForTestId(session, 'lock-screen', SLOW_STEP_MS);
  await fill(session, byTestId('unlock-code'), code);
  await clickTestId(session, 'unlock');
}
