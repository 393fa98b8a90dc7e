// Comparing safety numbers by QR code, in Chromium: Bo's sheet shows the code, Ada's camera (a
// fake one that plays a picture of Bo's code) reads it, and Bo becomes verified for Ada.
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { addContactById, createThroughOnboarding, english, ownId } from './onboarding_flow.mjs';
import { startBrowser, startServers } from './servers.mjs';

let servers;
let chromium;
let dir;
let camera;
before(async () => {
  servers = await startServers();
  // The camera file is opened when the camera starts, so the picture can be written later.
  dir = await mkdtemp(join(tmpdir(), 'kestrix-camera-'));
  camera = join(dir, 'camera.mjpeg');
  chromium = await startBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${camera}`] });
});
after(async () => {
  await chromium?.stop();
  await servers?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
});

async function person(name, code) {
  const context = await chromium.browser.newContext({ locale: 'en-GB', permissions: ['camera'] });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code, name, texts: english, prefix: `qr-${name}`, address: servers.address });
  return { context, page, id: await ownId(page) };
}

const add = addContactById;

test('two people compare safety numbers by QR code', { timeout: 300000 }, async () => {
  const ada = await person('Ada', 'ibis-2468');
  const bo = await person('Bo', 'crane-1357');
  await add(ada.page, bo.id, 'Bo');
  await add(bo.page, ada.id, 'Ada');
  // The number exists once the two have exchanged a message.
  await bo.page.getByTestId(`chat-row-${ada.id}`).click();
  await bo.page.getByTestId('composer').fill('hello Ada');
  await bo.page.getByTestId('composer').press('Enter');
  await ada.page.getByTestId(`chat-row-${bo.id}`).click();
  await ada.page.getByTestId('thread').locator('.bubble.in').getByText('hello Ada').waitFor({ timeout: 90000 });

  await bo.page.getByTestId('chat-shield').click();
  await bo.page.getByTestId('security-compare').click();
  const code = bo.page.getByTestId('safety-qr');
  await code.waitFor();
  await writeFile(camera, await code.screenshot({ type: 'jpeg', quality: 95 }));

  await ada.page.getByTestId('chat-shield').click();
  await ada.page.getByTestId('security-compare').click();
  await ada.page.getByTestId('safety-scan').click();
  await ada.page.getByTestId('safety-note').getByText('The numbers match. Bo is verified.').waitFor({ timeout: 30000 });
  await ada.page.getByTestId('safety-status').getByText('Verified').waitFor();
  assert.equal(await ada.page.locator('video').count(), 0, 'the camera stops once the code is read');
  await ada.context.close();
  await bo.context.close();
});
