// The desktop shell and a browser profile talk through the local network: each adds the other by
// ID, and a message goes each way. The shell's app reaches the relay from its own origin; the
// browser's is the same app served on loopback.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { addContactById, newPerson } from '../../ui/e2e/onboarding_flow.mjs';
import { startedForThisFile } from '../../ui/e2e/servers.mjs';
import { clickTestId, createThroughOnboarding, fill, waitForTestId } from './onboarding.mjs';
import { launchShell, newProfile } from './shell_session.mjs';

const shared = startedForThisFile();
// A message reaches the other side with its next poll.
const DELIVERY_MS = 60000;

let profile;
let shell;
before(async () => {
  profile = await newProfile();
});
after(async () => {
  await shell?.stop();
  await profile?.remove();
});

const bubbleTexts = (s) => s.execute('return [...document.querySelectorAll(\'[data-testid="bubble"]\')].map((b) => b.textContent);');

test('the shell and a browser profile exchange messages through the local network', { timeout: 240000 }, async () => {
  shell = await launchShell({ profile, name: 'conversation' });
  const bo = await newPerson(shared.chromium.browser, shared.servers.address, { name: 'Bo', code: 'avocet-1357', prefix: 'shell-bo' });
  await shell.run(async (s) => {
    const desk = await createThroughOnboarding(s, { code: 'kestrel-8642', name: 'Desk' });
    await addContactById(bo.page, desk.id, 'Desk');

    await clickTestId(s, 'list-add');
    await fill(s, '[data-testid="add-link"]', bo.id);
    await fill(s, '[data-testid="add-name"]', 'Bo');
    await clickTestId(s, 'add-submit');
    await clickTestId(s, `chat-row-${bo.id}`, 30000);
    await fill(s, '[data-testid="composer"]', 'Hello from the desktop');
    await clickTestId(s, 'composer-send');

    await bo.page.getByTestId(`chat-row-${desk.id}`).click();
    await bo.page.getByTestId('bubble').filter({ hasText: 'Hello from the desktop' }).waitFor({ timeout: DELIVERY_MS });
    await bo.page.getByTestId('composer').fill('Hello from the browser');
    await bo.page.getByTestId('composer').press('Enter');

    await waitForTestId(s, 'bubble');
    await s.waitFor(async () => (await bubbleTexts(s)).some((t) => t.includes('Hello from the browser')), {
      timeout: DELIVERY_MS,
      what: "the browser's answer in the shell",
    });
    const texts = await bubbleTexts(s);
    assert.equal(texts.filter((t) => t.includes('Hello from the desktop')).length, 1, 'the sent message, once');
    assert.equal(texts.filter((t) => t.includes('Hello from the browser')).length, 1, 'the answer, once');
  });
  await bo.context.close();
});
