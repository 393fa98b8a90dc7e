// The window's own keys: Escape closes what is open, Ctrl+L (Cmd+L on Apple systems) locks.
// Keys held down, keys during text composition, and chords with both Ctrl and Meta are ignored.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
  isComposing: boolean;
}

export type KeyAction = 'close-popup' | 'lock' | null;

export function routeKey(e: KeyLike, state: { inApp: boolean; popupOpen: boolean; lockEnabled: boolean }): KeyAction {
  if (e.repeat || e.isComposing || (e.ctrlKey && e.metaKey)) return null;
  if (e.key === 'Escape') return state.popupOpen ? 'close-popup' : null;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'l') {
    return state.inApp && state.lockEnabled ? 'lock' : null;
  }
  return null;
}
