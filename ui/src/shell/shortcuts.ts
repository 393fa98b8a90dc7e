// The user's keyboard shortcuts: the defaults (Mod is Ctrl, Cmd on Apple systems) with the user's
// own bindings from the interface preferences in their place, and a key press matched to an
// action. Bindings come from the kernel already written one way ("Ctrl+Alt+Shift+Meta+K").
import type { KeyLike } from './keyboard';
import { usableBinding } from '../shortcuts/binding_rules';

export const DEFAULT_SHORTCUTS: Readonly<Record<string, string>> = {
  'chats.find': 'Mod+K',
  'chats.new': 'Mod+N',
  'chats.send': 'Mod+Enter',
  'nav.back': 'Mod+[',
  'nav.settings': 'Mod+,',
  'help.overlay': 'Mod+/',
};

// Not among the bindings a user can change: the message search's toggle, written as comboOf writes it.
export const messageSearchCombo = (apple: boolean) => (apple ? 'Shift+Meta+F' : 'Ctrl+Shift+F');

export function shortcutMap(prefs: unknown, apple: boolean): Map<string, string> {
  const map = new Map<string, string>();
  for (const [action, combo] of Object.entries(DEFAULT_SHORTCUTS)) map.set(action, combo.replace('Mod+', apple ? 'Meta+' : 'Ctrl+'));
  const keybinds = (prefs as { keybinds?: { custom?: unknown } } | null)?.keybinds?.custom;
  if (Array.isArray(keybinds)) {
    for (const bind of keybinds) {
      const { action, combo } = (bind ?? {}) as { action?: unknown; combo?: unknown };
      if (typeof action === 'string' && map.has(action) && typeof combo === 'string' && usableBinding(combo)) map.set(action, combo);
    }
  }
  return map;
}

const NAMED: Readonly<Record<string, string>> = { ' ': 'Space', Esc: 'Escape' };

// The press written the way bindings are: modifiers in the order Ctrl, Alt, Shift, Meta, then the key.
export function comboOf(e: Pick<KeyLike, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>): string {
  const key = NAMED[e.key] ?? ([...e.key].length === 1 ? e.key.toUpperCase() : e.key);
  return `${e.ctrlKey ? 'Ctrl+' : ''}${e.altKey ? 'Alt+' : ''}${e.shiftKey ? 'Shift+' : ''}${e.metaKey ? 'Meta+' : ''}${key}`;
}

// The action a press stands for; held keys, text composition and Ctrl with Meta stand for none.
export function matchShortcut(e: KeyLike, map: Map<string, string>): string | null {
  if (e.repeat || e.isComposing || (e.ctrlKey && e.metaKey)) return null;
  const pressed = comboOf(e);
  for (const [action, combo] of map) if (combo === pressed) return action;
  return null;
}

export const isApple = (platform: string) => /Mac|iPhone|iPad|iPod/.test(platform);
