// Where an engine cannot draw a field's text as discs, the field shows one "•" per character and
// each edit of what it shows is carried over to the real value. An edit is one run of new
// characters (typed or pasted, ending at the caret) replacing what was removed just before it;
// a pure deletion removes at the caret.
export const DISC = '•';

export const maskedText = (real: string) => DISC.repeat([...real].length);

export function mergeMaskedEdit(real: string, shown: string, caret: number): string {
  const old = [...real];
  const now = [...shown];
  // The caret counts UTF-16 units; the edit is worked out in characters.
  const at = [...shown.slice(0, Math.max(0, Math.min(caret, shown.length)))].length;
  let inserted = 0;
  while (inserted < at && now[at - 1 - inserted] !== DISC) inserted += 1;
  const kept = now.length - inserted;
  const removed = Math.max(0, old.length - kept);
  const start = Math.min(at - inserted, old.length);
  return [...old.slice(0, start), ...now.slice(at - inserted, at), ...old.slice(start + removed)].join('');
}
