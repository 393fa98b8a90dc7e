import { describe, expect, it } from 'vitest';
import { type KeyLike, routeKey } from '../src/shell/keyboard';

const key = (k: string, extra: Partial<KeyLike> = {}): KeyLike => ({
  key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, repeat: false, isComposing: false, ...extra,
});
const app = { inApp: true, popupOpen: false, lockEnabled: true };

describe('window keys', () => {
  it.each([
    ['Ctrl+L', key('l', { ctrlKey: true }), app, 'lock'],
    ['Cmd+L', key('L', { metaKey: true }), app, 'lock'],
    ['Ctrl+L without a lock', key('l', { ctrlKey: true }), { ...app, lockEnabled: false }, null],
    ['Ctrl+L outside the app', key('l', { ctrlKey: true }), { ...app, inApp: false }, null],
    ['Ctrl+Shift+L', key('L', { ctrlKey: true, shiftKey: true }), app, null],
    ['Ctrl+Alt+L', key('l', { ctrlKey: true, altKey: true }), app, null],
    ['Ctrl+Meta+L', key('l', { ctrlKey: true, metaKey: true }), app, null],
    ['a held Ctrl+L', key('l', { ctrlKey: true, repeat: true }), app, null],
    ['Ctrl+L while composing', key('l', { ctrlKey: true, isComposing: true }), app, null],
    ['Escape with the pop-up open', key('Escape'), { ...app, popupOpen: true }, 'close-popup'],
    ['Escape with nothing open', key('Escape'), app, null],
    ['a plain letter', key('l'), app, null],
  ] as [string, KeyLike, typeof app, string | null][])('%s', (_, e, state, action) => {
    expect(routeKey(e, state)).toBe(action);
  });
});
