import { describe, expect, it } from 'vitest';
import { bindingRefusal } from '../src/shortcuts/binding_rules';
import { comboOf, DEFAULT_SHORTCUTS, matchShortcut, shortcutMap } from '../src/shell/shortcuts';
import { comboKeys } from '../src/shortcuts/shortcut_display';
import { shortcutText } from '../src/shortcuts/shortcut_texts';

const press = (key: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey' | 'repeat' | 'isComposing', boolean>> = {}) => ({
  key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, repeat: false, isComposing: false, ...mods,
});

describe('shortcuts', () => {
  it('Mod is Ctrl, and Cmd on Apple systems', () => {
    expect(matchShortcut(press(',', { ctrlKey: true }), shortcutMap(null, false))).toBe('nav.settings');
    expect(matchShortcut(press(',', { metaKey: true }), shortcutMap(null, false))).toBeNull();
    expect(matchShortcut(press(',', { metaKey: true }), shortcutMap(null, true))).toBe('nav.settings');
    expect(matchShortcut(press('k', { ctrlKey: true }), shortcutMap(null, false))).toBe('chats.find');
  });

  it('an own binding takes the default’s place; unknown actions and blanks are ignored', () => {
    const prefs = { keybinds: { custom: [
      { action: 'nav.settings', combo: 'Ctrl+Alt+S' }, { action: 'launch', combo: 'Ctrl+J' }, { action: 'chats.new', combo: '' }, 'junk',
    ] } };
    const map = shortcutMap(prefs, false);
    expect(matchShortcut(press('s', { ctrlKey: true, altKey: true }), map)).toBe('nav.settings');
    expect(matchShortcut(press(',', { ctrlKey: true }), map)).toBeNull();
    expect(matchShortcut(press('j', { ctrlKey: true }), map)).toBeNull();
    expect(matchShortcut(press('n', { ctrlKey: true }), map)).toBe('chats.new');
  });

  it('a stored binding without Ctrl, Alt or Cmd is not used, unless it is a function key or Escape', () => {
    const prefs = { keybinds: { custom: [
      { action: 'chats.find', combo: 'Shift+K' }, { action: 'chats.new', combo: 'K' }, { action: 'nav.back', combo: 'F5' }, { action: 'nav.settings', combo: 'Ctrl+W' },
    ] } };
    const map = shortcutMap(prefs, false);
    expect(matchShortcut(press('K', { shiftKey: true }), map)).toBeNull();
    expect(matchShortcut(press('k'), map)).toBeNull();
    expect(matchShortcut(press('F5'), map)).toBe('nav.back');
    expect(matchShortcut(press(',', { ctrlKey: true }), map)).toBe('nav.settings');
  });

  it.each<[string, string, string | null]>([
    ['Ctrl+Shift+K', 'chats.new', 'taken'], ['Ctrl+Shift+K', 'chats.find', null], ['Shift+K', 'chats.new', 'needs-modifier'],
    ['K', 'chats.new', 'needs-modifier'], ['F24', 'chats.new', null], ['Shift+F5', 'chats.new', 'needs-modifier'], ['Escape', 'chats.new', null],
    ['Ctrl+W', 'chats.new', 'reserved'], ['Meta+L', 'chats.new', 'reserved'], ['Alt+F4', 'chats.new', 'reserved'], ['Alt+N', 'chats.new', null],
  ])('binding %s to %s: %s', (combo, action, refusal) => {
    expect(bindingRefusal(combo, action, new Map([['chats.find', 'Ctrl+Shift+K'], ['chats.new', 'Ctrl+N']]))).toBe(refusal);
  });

  it.each([
    [press('k', { ctrlKey: true, repeat: true })],
    [press('k', { ctrlKey: true, isComposing: true })],
    [press('k', { ctrlKey: true, metaKey: true })],
  ])('held keys, composition and Ctrl with Meta match nothing', (e) => {
    expect(matchShortcut(e, shortcutMap(null, false))).toBeNull();
  });

  it('writes a press the way bindings are written', () => {
    expect(comboOf(press('k', { shiftKey: true, ctrlKey: true }))).toBe('Ctrl+Shift+K');
    expect(comboOf(press('ArrowUp', { altKey: true }))).toBe('Alt+ArrowUp');
    expect(comboOf(press(' ', { ctrlKey: true }))).toBe('Ctrl+Space');
    expect(comboOf(press('F5'))).toBe('F5');
  });
});

describe('the shortcuts overview', () => {
  it.each<[string, boolean, string[]]>([
    ['Ctrl+/', false, ['Ctrl', '/']],
    ['Meta+/', true, ['Cmd', '/']],
    ['Ctrl+Alt+Shift+Meta+K', false, ['Ctrl', 'Alt', 'Shift', 'Meta', 'K']],
    ['Ctrl++', false, ['Ctrl', '+']],
    ['F5', true, ['F5']],
  ])('writes %s as its keys', (combo, apple, keys) => {
    expect(comboKeys(combo, apple)).toEqual(keys);
  });

  it('names every default action in both languages', () => {
    for (const language of ['en', 'da']) {
      for (const action of Object.keys(DEFAULT_SHORTCUTS)) expect(shortcutText(language, action)).not.toMatch(/\./);
    }
    expect(shortcutText('da', 'help.overlay')).toBe('Vis denne oversigt');
  });
});
