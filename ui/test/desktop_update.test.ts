import { describe, expect, it } from 'vitest';
import { isDesktopOrigin } from '../src/desktop/desktop_setting';
import { readUpdateVersion, restartAddress, watchDesktopUpdate } from '../src/desktop/desktop_update';

const shell = { protocol: 'kestrix:', host: 'localhost' };
const webView2 = { protocol: 'http:', host: 'kestrix.localhost' };

describe('the desktop shell is recognised by its two asset origins only', () => {
  it.each([
    [shell, true],
    [webView2, true],
    [{ protocol: 'kestrix:', host: 'localhost:8080' }, false],
    [{ protocol: 'kestrix:', host: 'example.localhost' }, false],
    [{ protocol: 'https:', host: 'kestrix.localhost' }, false],
    [{ protocol: 'http:', host: 'kestrix.localhost:1' }, false],
    [{ protocol: 'http:', host: 'localhost' }, false],
    [{ protocol: 'http:', host: '127.0.0.1:8377' }, false],
    [{ protocol: 'http:', host: 'kestrix.localhost', username: 'a' }, false],
  ])('%j → %s', (page, expected) => {
    expect(isDesktopOrigin(page)).toBe(expected);
  });
});

describe('update version', () => {
  it.each([
    [{ version: '1.2' }, '1.2'],
    [{ version: '0.2.1' }, '0.2.1'],
    [{ version: '10.20.30.40' }, '10.20.30.40'],
    [{ version: '1.2.3.4.5' }, null],
    [{ version: '1' }, null],
    [{ version: '1.2.' }, null],
    [{ version: ' 1.2' }, null],
    [{ version: '1.2-beta' }, null],
    [{ version: '١.٢' }, null],
    [{ version: 12 }, null],
    ['1.2', null],
    [null, null],
  ])('%j → %s', (detail, expected) => {
    expect(readUpdateVersion(detail)).toBe(expected);
  });
});

function fakeWindow(location: { protocol: string; host: string }) {
  const target = new EventTarget();
  return Object.assign(target, { location });
}

const announce = (win: EventTarget, detail: unknown) => win.dispatchEvent(new CustomEvent('kestrix-desktop-update', { detail }));

describe('the update event', () => {
  it('is honoured on the shell origins with a plain version, and listening stops when asked', () => {
    const win = fakeWindow(webView2);
    const seen: string[] = [];
    const stop = watchDesktopUpdate(win, (v) => seen.push(v));
    announce(win, { version: '1.2.3.4.5' });
    announce(win, { version: '1' });
    announce(win, { version: '0.3.0' });
    stop();
    announce(win, { version: '0.4.0' });
    expect(seen).toEqual(['0.3.0']);
  });

  it('is ignored from a page that is not the shell', () => {
    const win = fakeWindow({ protocol: 'http:', host: '127.0.0.1:8377' });
    const seen: string[] = [];
    watchDesktopUpdate(win, (v) => seen.push(v));
    announce(win, { version: '0.3.0' });
    expect(seen).toEqual([]);
  });

  it('restarts through the page origin', () => {
    expect(restartAddress(shell)).toBe('kestrix://localhost/desktop-update/restart');
    expect(restartAddress(webView2)).toBe('http://kestrix.localhost/desktop-update/restart');
  });
});
