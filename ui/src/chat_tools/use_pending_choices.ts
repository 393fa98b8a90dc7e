// A choice made (a box ticked, a sound picked) shows at once while its change is written: a
// redraw in between (the preferences read again for another reason) must not put the old state
// back for a moment.
import { useState } from 'preact/hooks';

export function usePendingChoices<T>() {
  const [pending, setPending] = useState<ReadonlyMap<string, T>>(new Map());
  const shown = (key: string, stored: T): T => (pending.has(key) ? (pending.get(key) as T) : stored);
  const during = async <R>(key: string, value: T, write: () => Promise<R>): Promise<R> => {
    setPending((m) => new Map(m).set(key, value));
    try {
      return await write();
    } finally {
      setPending((m) => {
        const next = new Map(m);
        next.delete(key);
        return next;
      });
    }
  };
  return { shown, during };
}
