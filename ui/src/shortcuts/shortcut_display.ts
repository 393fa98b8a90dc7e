// A stored combination ("Ctrl+Shift+K", "Meta+/") as the keys a person presses, one per part;
// Apple keyboards name Meta "Cmd".
export function comboKeys(combo: string, apple: boolean): string[] {
  // "+" is both the separator and a key of its own ("Ctrl++").
  const parts = combo.endsWith('++') ? [...combo.slice(0, -2).split('+'), '+'] : combo.split('+');
  return parts.filter((p) => p !== '').map((p) => (p === 'Meta' ? (apple ? 'Cmd' : 'Meta') : p));
}
