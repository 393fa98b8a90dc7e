// Which key combinations a user may bind: one that holds Ctrl, Alt or Cmd, or a function key or
// Escape on its own (a bare letter or Shift+letter would fire while typing); never one the browser
// or the system keeps (Ctrl+W, Alt+F4, Ctrl+L, Cmd+L); and never one another action already has.
const RESERVED = new Set(['Ctrl+W', 'Alt+F4', 'Ctrl+L', 'Meta+L']);
export const MAX_OWN_BINDINGS = 100;

const keyOf = (combo: string) => combo.split('+').at(-1) ?? '';
const isFunctionKey = (key: string) => /^F([1-9]|1\d|2[0-4])$/.test(key);

export type BindingRefusal = 'needs-modifier' | 'reserved' | 'taken';

export function bindingRefusal(combo: string, action: string, current: ReadonlyMap<string, string>): BindingRefusal | null {
  const parts = combo.split('+');
  const key = keyOf(combo);
  const modified = parts.slice(0, -1).some((p) => p === 'Ctrl' || p === 'Alt' || p === 'Meta');
  if (!modified && !(parts.length === 1 && (isFunctionKey(key) || key === 'Escape'))) return 'needs-modifier';
  if (RESERVED.has(combo)) return 'reserved';
  for (const [other, bound] of current) if (other !== action && bound === combo) return 'taken';
  return null;
}

// A stored binding is used only when it could have been made here.
export const usableBinding = (combo: string) => bindingRefusal(combo, '', new Map()) === null;
