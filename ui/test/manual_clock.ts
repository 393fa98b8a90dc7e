// Timers the test moves by hand. `advance` fires what falls due in time order and lets the
// promises each one starts run before the next; `advanceNow` does the same without waiting.
export function manualClock() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; fn: () => void }>();
  const timers = {
    now: () => now,
    set: (fn: () => void, ms: number): unknown => {
      pending.set(next, { at: now + ms, fn });
      return next++;
    },
    clear: (h: unknown) => void pending.delete(h as number),
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const fireNext = (end: number) => {
    const due = [...pending].filter(([, p]) => p.at <= end).sort((a, b) => a[1].at - b[1].at || a[0] - b[0])[0];
    if (!due) return false;
    pending.delete(due[0]);
    now = due[1].at;
    due[1].fn();
    return true;
  };
  const advanceNow = (ms: number) => {
    const end = now + ms;
    while (fireNext(end));
    now = end;
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    while (fireNext(end)) await settle();
    now = end;
    await settle();
  };
  return { timers, advance, advanceNow, pending, settle };
}
