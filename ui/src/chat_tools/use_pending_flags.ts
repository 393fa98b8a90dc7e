// A box ticked or unticked shows so at once while its change is written: a redraw in between (the
// preferences read again for another reason) must not put the old state back for a moment.
import { useState } from 'preact/hooks';

export function usePendingFlags() {
  const [pending, setPending] = useState<ReadonlyMap<string, boolean>>(new Map());
  const shown = (key: string, stored: boolean) => pending.get(key) ?? stored;
  const during = async (key: string, value: boolean, write: () => Promise<unknown>) => {
    setPending((m) => new Map(m).set(key, value));
    try {
      await write();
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
