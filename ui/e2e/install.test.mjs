// The app as an installable web app in Chromium: the browser reads its manifest without errors,
// finds nothing in the way of installing it and offers the install, which the app takes over; the
// manifest and icons are in the offline cache. The title bar's install pop-up shows the browser's
// prompt, then the help to install by hand, and the offer ends once the app is installed.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { accessible } from './accessibility.mjs';
import { createThroughOnboarding, english } from './onboarding_flow.mjs';
import { startBrowser, startedForThisFile } from './servers.mjs';

const shared = startedForThisFile();

const INSTALL_FILES = ['manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon.png', 'icon-maskable-512.png', 'favicon.svg',
  'favicon.ico', 'apple-touch-icon.png'];

// Records whether the app held back the browser's own install offer, read once every listener ran.
const recordOffers = () => {
  window.offers = [];
  window.addEventListener('beforeinstallprompt', (e) => setTimeout(() => window.offers.push({ trusted: e.isTrusted, held: e.defaultPrevented })));
};

test('Chromium can install the app from its manifest, and the app takes the browser\'s offer', { timeout: 120000 }, async () => {
  // A profile on disk: in a private window Chromium installs nothing.
  const own = await startBrowser({ persistent: true });
  try {
    const page = await own.context.newPage();
    await page.addInitScript(recordOffers);
    await page.goto(shared.servers.address);
    await page.getByRole('heading', { name: english.welcome }).waitFor();
    const cdp = await own.context.newCDPSession(page);

    const read = await cdp.send('Page.getAppManifest');
    assert.deepEqual(read.errors, []);
    assert.equal(read.url, `${shared.servers.address}manifest.webmanifest`);
    assert.equal(read.manifest.name, 'kestrix');
    assert.equal(read.manifest.display, 'kStandalone');
    assert.deepEqual([read.manifest.startUrl, read.manifest.scope, read.manifest.id], Array(3).fill(shared.servers.address));
    assert.deepEqual(read.manifest.icons.map((i) => i.url.slice(shared.servers.address.length)),
      ['icon.svg', 'icon-192.png', 'icon.png', 'icon-maskable-512.png']);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);

    // The cache worker keeps them with the rest of the app, so the installed app starts offline.
    await page.evaluate(() => navigator.serviceWorker.ready);
    const cached = await page.evaluate((files) => Promise.all(files.map(async (file) => {
      const response = await caches.match(new URL(file, location.href).href);
      return `${file} ${response?.headers.get('content-type') ?? 'not cached'}`;
    })), INSTALL_FILES);
    assert.deepEqual(cached, [
      'manifest.webmanifest application/manifest+json', 'icon.svg image/svg+xml', 'icon-192.png image/png', 'icon.png image/png',
      'icon-maskable-512.png image/png', 'favicon.svg image/svg+xml', 'favicon.ico image/x-icon', 'apple-touch-icon.png image/png',
    ]);

    await page.waitForFunction(() => window.offers.length > 0, null, { timeout: 30000 });
    assert.deepEqual(await page.evaluate(() => window.offers[0]), { trusted: true, held: true });
  } finally {
    await own.stop();
  }
});

// A stand-in for the browser's event: a headless browser cannot answer its real prompt.
const offerInstall = (page) =>
  page.evaluate(() => {
    window.prompts = 0;
    const offer = new Event('beforeinstallprompt', { cancelable: true });
    offer.prompt = async () => {
      window.prompts += 1;
      return { outcome: 'dismissed' };
    };
    window.dispatchEvent(offer);
    return offer.defaultPrevented;
  });

test('the title bar offers the install while the browser does, one pop-up at a time', { timeout: 240000 }, async () => {
  const context = await shared.chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: 'wren-2468', name: '', texts: english, prefix: 'install', address: shared.servers.address });
  const button = page.getByTestId('install-button');
  const popup = page.getByTestId('install-popup');
  assert.equal(await button.count(), 0, 'nothing is offered before the browser offers');

  assert.equal(await offerInstall(page), true, 'the browser\'s own install bar is held back');
  await button.getByText('Install kestrix').click();
  await popup.getByText('Installed, kestrix opens in its own window and starts even without a network.').waitFor();
  // The pop-up takes the focus as it opens, onto its first button.
  await page.waitForFunction(() => document.activeElement?.dataset.testid === 'install-now');
  await accessible(page, 'the install pop-up');

  // At most one title-bar pop-up: the network's closes the install's, and the other way round.
  await page.getByTestId('status-pill').click();
  await page.getByTestId('status-popup').waitFor();
  await popup.waitFor({ state: 'detached' });
  await button.click();
  await popup.waitFor();
  await page.getByTestId('status-popup').waitFor({ state: 'detached' });

  // Turned down, the browser's prompt is spent: the pop-up tells how to install from the menu.
  await popup.getByTestId('install-now').click();
  await popup.getByText('You closed the install offer. You can still install kestrix from the browser’s menu.').waitFor();
  await popup.getByTestId('install-help').getByText('Look for “Install app” or “Add to Home screen”.').waitFor();
  assert.equal(await page.evaluate(() => window.prompts), 1);
  assert.equal(await popup.getByTestId('install-now').count(), 0);
  await accessible(page, 'the install help in the title bar');
  await page.keyboard.press('Escape');
  await popup.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.dataset.testid === 'install-button');

  await page.evaluate(() => window.dispatchEvent(new Event('appinstalled')));
  await button.waitFor({ state: 'detached' });
  assert.equal(await offerInstall(page), true);
  assert.equal(await button.count(), 0, 'an installed app is not offered again');
  await context.close();
});
