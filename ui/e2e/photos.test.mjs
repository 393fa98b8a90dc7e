// A photo between two people in Chromium, through the kernel in each profile and the local
// network: picked in the composer, previewed (re-encoded by the kernel's own worker), sent, shown
// to the other side as a bubble of bytes its kernel wrote, and opened in the full-size viewer.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { addEachOther, newPerson } from './onboarding_flow.mjs';
import { startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

// A photo travels as a few messages, each with the receiver's next poll.
const DELIVERY = 60000;

// A camera-sized JPEG made by the browser's own encoder, with a red block in its top-left corner.
async function cameraJpeg(page, width, height) {
  const bytes = await page.evaluate(async ([w, h]) => {
    const canvas = new OffscreenCanvas(w, h);
    const g = canvas.getContext('2d');
    const gradient = g.createLinearGradient(0, 0, w, h);
    gradient.addColorStop(0, '#3a6ea5');
    gradient.addColorStop(1, '#c9d66b');
    g.fillStyle = gradient;
    g.fillRect(0, 0, w, h);
    g.fillStyle = '#e01010';
    g.fillRect(0, 0, w / 8, h / 8);
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, [width, height]);
  return Buffer.from(bytes);
}

// The natural size of an image element once it has loaded.
const naturalSize = (locator) => locator.evaluate(async (img) => {
  if (!img.complete) await new Promise((done) => img.addEventListener('load', done, { once: true }));
  return [img.naturalWidth, img.naturalHeight];
});

test('a photo is previewed, sent, arrives and opens in the viewer', { timeout: 300000 }, async () => {
  const make = (name, code) => newPerson(shared.chromium.browser, shared.servers.address, { name, code, prefix: `photos-${name}` });
  const [ada, bo] = await Promise.all([make('Ada', 'puffin-2468'), make('Bo', 'avocet-1357')]);
  await addEachOther(ada, bo);

  await ada.page.getByTestId(`chat-row-${bo.id}`).click();
  const jpeg = await cameraJpeg(ada.page, 2400, 1800);
  await ada.page.getByTestId('photo-input').setInputFiles({ name: 'camera.jpg', mimeType: 'image/jpeg', buffer: jpeg });
  const preview = ada.page.getByTestId('photo-preview');
  await preview.waitFor({ timeout: 30000 });
  assert.deepEqual(await naturalSize(ada.page.getByTestId('photo-preview-image')), [1920, 1440],
    'the preview is what will be sent: the long edge brought down to 1920');
  await accessible(ada.page, 'the photo preview');

  await ada.page.getByTestId('photo-send').click();
  await preview.waitFor({ state: 'detached', timeout: 30000 });
  assert.equal(await ada.page.getByTestId('photo-error').textContent(), '');
  // Ada's own copy takes its place in her thread once every part is out.
  await ada.page.getByTestId('photo-bubble').locator('[data-testid="photo-thumb"]').waitFor({ timeout: DELIVERY });
  assert.equal(await ada.page.getByTestId('pending-row').count(), 0, 'nothing is left waiting');

  await bo.page.getByTestId(`chat-row-${ada.id}`).click();
  const bubble = bo.page.getByTestId('photo-bubble');
  await bubble.locator('[data-testid="photo-thumb"]').waitFor({ timeout: DELIVERY });
  assert.equal(await bubble.count(), 1, 'one photo, shown once');
  assert.deepEqual(await naturalSize(bubble.getByTestId('photo-thumb')), [320, 240]);

  const open = bubble.getByTestId('photo-open');
  await open.click();
  const viewer = bo.page.getByTestId('photo-viewer');
  await viewer.waitFor();
  assert.deepEqual(await naturalSize(viewer.getByTestId('photo-viewer-image')), [1920, 1440]);
  // The red block is where the camera put it: the kernel's re-encoding kept the picture upright.
  const corner = await viewer.getByTestId('photo-viewer-image').evaluate((img) => {
    const c = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(20, 20, 1, 1).data.slice(0, 3));
  });
  assert.ok(corner[0] > 180 && corner[1] < 80 && corner[2] < 80, `the corner is red (${corner})`);
  await accessible(bo.page, 'the photo viewer');
  await bo.page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });
  assert.equal(await open.evaluate((el) => el === document.activeElement), true, 'focus is back on the photo');

  await ada.context.close();
  await bo.context.close();
});
