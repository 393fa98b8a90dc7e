// The onboarding steps as a new user goes through them, shared by the browser tests.
import assert from 'node:assert/strict';

// Creates an account through every onboarding step; answers the words and the code.
export async function createThroughOnboarding(page, { code, name, texts, prefix, address, panic = null, shot = async () => {} }) {
  await page.goto(address);
  await page.getByRole('heading', { name: texts.welcome }).waitFor();
  await shot(page, `${prefix}-welcome`);
  await page.getByTestId('create').click();
  await page.getByTestId('keycard-words').waitFor({ timeout: 30000 });
  const words = (await page.getByTestId('keycard-words').locator('.w').allTextContents()).map((w) => w.trim());
  assert.equal(words.length, 25);
  await shot(page, `${prefix}-keycard`);
  await page.getByTestId('saved-them').click();

  const fields = page.locator('[data-testid^="confirm-word-"]');
  await fields.first().waitFor();
  const positions = (await fields.evaluateAll((els) => els.map((e) => e.dataset.testid))).map((id) => Number(id.split('-').pop()));
  assert.equal(positions.length, 3);
  // A wrong answer first: the message names that field.
  // Not a word of the list ("wrong" is one, and was once the card's own word no. 15).
  await fields.nth(0).fill('not-a-card-word');
  await page.getByTestId('confirm').click();
  await page.getByText(texts.wrongWord(positions[0])).waitFor().catch(async (e) => {
    await shot(page, `${prefix}-failure`);
    throw e;
  });
  for (let i = 0; i < 3; i++) await fields.nth(i).fill(`  ${words[positions[i] - 1].toUpperCase()} `);
  await shot(page, `${prefix}-confirm`);
  await page.getByTestId('confirm').click();

  await page.getByTestId('short-id').waitFor();
  const id = (await page.getByTestId('full-id').textContent()).trim();
  await page.getByLabel(texts.displayName).fill(name);
  await shot(page, `${prefix}-address`);
  await page.getByTestId('continue').click();

  if (texts.weak) {
    // The strength meter loads on first use and rates a common code.
    await page.getByTestId('new-code').fill('qwerty');
    await page.getByTestId('strength').getByText(texts.weak).waitFor({ timeout: 30000 });
  }
  await page.getByTestId('new-code').fill(code);
  await page.getByTestId('new-code-again').fill(`${code}x`);
  await page.getByTestId('lock-and-open').click();
  await page.getByTestId('protect-message').getByText(texts.codesDiffer).waitFor();
  await page.getByTestId('new-code-again').fill(code);
  await shot(page, `${prefix}-protect`);
  await page.getByTestId('lock-and-open').click();

  await page.getByTestId('panic-later').waitFor({ timeout: 30000 });
  await shot(page, `${prefix}-panic`);
  if (panic) {
    await page.getByTestId('panic-yes').click();
    await page.locator('#panic-your-code').fill(code);
    await page.locator('#panic-code').fill(panic);
    await page.locator('#panic-code-again').fill(panic);
    await page.getByTestId('panic-save').click();
  } else {
    await page.getByTestId('panic-later').click();
  }
  await page.getByTestId('main-frame').waitFor();
  return { words, id };
}

export async function unlock(page, code, label) {
  await page.getByTestId('lock-screen').waitFor({ timeout: 30000 });
  await page.getByLabel(label).fill(code);
  await page.getByLabel(label).press('Enter');
}

export const english = {
  welcome: 'You own your keys.',
  wrongWord: (n) => `Word no. ${n} is wrong. Look at the key card and try again.`,
  displayName: 'Display name (optional)',
  codesDiffer: 'The two codes are not the same.',
  yourCode: 'Your code',
  weak: 'Easy to guess',
  noMessagesMatch: 'No messages match',
};

export const danish = {
  welcome: 'Du ejer dine nøgler.',
  wrongWord: (n) => `Ord nr. ${n} er forkert. Se på nøglekortet, og prøv igen.`,
  displayName: 'Visningsnavn (valgfrit)',
  codesDiffer: 'De to koder er ikke ens.',
  weak: 'Let at gætte',
  noMessagesMatch: 'Ingen beskeder passer',
};


// The account's own ID, as the share sheet shows it.
export async function ownId(page) {
  await page.getByTestId('home-share').click();
  const id = (await page.getByTestId('share-id').textContent()).trim();
  await page.getByTestId('sheet-close').click();
  return id;
}

// Adds a contact by its ID through the add-contact sheet.
export async function addContactById(page, id, name) {
  await page.getByTestId('list-add').click();
  await page.getByTestId('add-link').fill(id);
  await page.getByTestId('add-name').fill(name);
  await page.getByTestId('add-link').press('Enter');
  await page.getByTestId('add-contact-sheet').waitFor({ state: 'detached', timeout: 30000 });
}

// A new account in a browser profile of its own, onboarded in English, with its ID as the share
// sheet shows it.
export async function newPerson(browser, address, { name, code, prefix }) {
  const context = await browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code, name, texts: english, prefix, address });
  return { context, page, name, id: await ownId(page) };
}

// Two people who added each other by ID, each naming the other by the display name chosen.
export async function addEachOther(a, b) {
  await addContactById(a.page, b.id, b.name);
  await addContactById(b.page, a.id, a.name);
}
