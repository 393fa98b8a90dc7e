import { describe, expect, it, vi } from 'vitest';
import { InstallOffer, type OfferWindow } from '../src/shell/install_offer';

// A window with the install events and a display mode that can change.
function fakeWindow(standalone = false) {
  const target = new EventTarget();
  const media = new EventTarget();
  const query = { matches: standalone, addEventListener: (type: 'change', fn: () => void) => media.addEventListener(type, fn) };
  const win: OfferWindow = {
    addEventListener: (type, fn) => target.addEventListener(type, fn),
    matchMedia: (q) => {
      expect(q).toBe('(display-mode: standalone)');
      return query;
    },
  };
  return {
    win,
    fire: (e: Event) => target.dispatchEvent(e),
    becomeStandalone: () => ((query.matches = true), media.dispatchEvent(new Event('change'))),
  };
}

// The browser's event: `prompt` answers as the given browser would.
function promptEvent(answer: () => Promise<unknown>, userChoice?: Promise<unknown>) {
  const e = Object.assign(new Event('beforeinstallprompt', { cancelable: true }), { prompt: vi.fn(answer), userChoice });
  return e;
}

describe('the install offer', () => {
  it('keeps the browser\'s event, holding back its own install bar, and tells its watchers', () => {
    const w = fakeWindow();
    const offer = new InstallOffer(w.win);
    const seen: string[] = [];
    offer.subscribe(() => seen.push(offer.view()));
    expect(offer.view()).toBe('none');
    const e = promptEvent(async () => ({ outcome: 'dismissed' }));
    w.fire(e);
    expect(e.defaultPrevented).toBe(true);
    expect(offer.view()).toBe('ready');
    expect(seen).toEqual(['ready']);
  });

  it('ignores an event of that name that cannot prompt', () => {
    const w = fakeWindow();
    const offer = new InstallOffer(w.win);
    const e = new Event('beforeinstallprompt', { cancelable: true });
    w.fire(e);
    expect(e.defaultPrevented).toBe(false);
    expect(offer.view()).toBe('none');
  });

  it.each([
    ['an answer from prompt()', async () => ({ outcome: 'accepted' }), undefined, 'accepted', 'none'],
    ['an answer in userChoice only', async () => undefined, Promise.resolve({ outcome: 'accepted' }), 'accepted', 'none'],
    ['a dismissal', async () => ({ outcome: 'dismissed' }), undefined, 'dismissed', 'dismissed'],
    ['a prompt that fails', async () => Promise.reject(new DOMException('no', 'NotAllowedError')), undefined, 'unavailable', 'no-prompt'],
    ['an answer of no known kind', async () => ({ outcome: 'later' }), Promise.resolve('?'), 'unavailable', 'no-prompt'],
  ])('prompts once and reads %s', async (_, answer, userChoice, outcome, after) => {
    const w = fakeWindow();
    const offer = new InstallOffer(w.win);
    const e = promptEvent(answer, userChoice);
    w.fire(e);
    expect(await offer.prompt()).toBe(outcome);
    expect(offer.view()).toBe(after);
    // The event is spent: a second press cannot prompt again.
    expect(await offer.prompt()).toBe('unavailable');
    expect(e.prompt).toHaveBeenCalledTimes(1);
  });

  it('offers again when the browser sends a new event after a dismissal', async () => {
    const w = fakeWindow();
    const offer = new InstallOffer(w.win);
    w.fire(promptEvent(async () => ({ outcome: 'dismissed' })));
    await offer.prompt();
    const again = promptEvent(async () => ({ outcome: 'accepted' }));
    w.fire(again);
    expect(offer.view()).toBe('ready');
    expect(await offer.prompt()).toBe('accepted');
    expect(again.prompt).toHaveBeenCalledTimes(1);
  });

  it('ends for good once the app is installed, even if the browser offers again', async () => {
    const w = fakeWindow();
    const offer = new InstallOffer(w.win);
    const e = promptEvent(async () => ({ outcome: 'accepted' }));
    w.fire(e);
    const watcher = vi.fn();
    offer.subscribe(watcher);
    w.fire(new Event('appinstalled'));
    expect(watcher).toHaveBeenCalled();
    expect(offer.view()).toBe('none');
    w.fire(promptEvent(async () => ({ outcome: 'accepted' })));
    expect(offer.view()).toBe('none');
    expect(await offer.prompt()).toBe('unavailable');
    expect(e.prompt).not.toHaveBeenCalled();
  });

  it('offers nothing in the installed app\'s own window, also when the window becomes one', () => {
    const installed = fakeWindow(true);
    const inApp = new InstallOffer(installed.win);
    installed.fire(promptEvent(async () => ({ outcome: 'accepted' })));
    expect(inApp.view()).toBe('none');

    const tab = fakeWindow();
    const offer = new InstallOffer(tab.win);
    tab.fire(promptEvent(async () => ({ outcome: 'accepted' })));
    const watcher = vi.fn();
    const stop = offer.subscribe(watcher);
    tab.becomeStandalone();
    expect(offer.view()).toBe('none');
    expect(watcher).toHaveBeenCalledTimes(1);
    stop();
    tab.fire(promptEvent(async () => ({ outcome: 'accepted' })));
    expect(watcher).toHaveBeenCalledTimes(1);
  });
});
