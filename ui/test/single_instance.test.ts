import { describe, expect, it } from 'vitest';
import { INSTANCE_LOCK, type LockRequests, startWhenSingle } from '../src/startup/single_instance';
import { settle } from './fake_kernel';

// Web Locks' rules for one name: exclusive, granted in request order, released when the holder's
// task ends (here: when its window closes).
function lockManager() {
  const queue: { grant: () => void; window: number }[] = [];
  const held = new Map<number, () => void>();
  let current: number | null = null;
  const names: string[] = [];
  const next = () => {
    if (current !== null || queue.length === 0) return;
    queue.shift()!.grant();
  };
  const forWindow = (window: number): LockRequests => ({
    request(name: string, a: unknown, b?: unknown) {
      names.push(name);
      const options = (typeof a === 'function' ? {} : a) as { ifAvailable?: boolean };
      const callback = (typeof a === 'function' ? a : b) as (lock: unknown) => unknown;
      if (options.ifAvailable && (current !== null || queue.length > 0)) {
        return Promise.resolve(callback(null));
      }
      return new Promise((resolve) => {
        queue.push({
          window,
          grant: () => {
            current = window;
            held.set(window, () => {
              current = null;
              next();
            });
            resolve(callback({ name }));
          },
        });
        next();
      });
    },
  });
  const close = (window: number) => held.get(window)?.();
  return { forWindow, close, names };
}

function window(locks: LockRequests | undefined) {
  const steps: string[] = [];
  const done = startWhenSingle(locks, { showWaiting: () => steps.push('waiting'), start: () => steps.push('start') });
  return { steps, done };
}

describe('single-instance start-up', () => {
  it('starts at once without a lock service', async () => {
    const w = window(undefined);
    await w.done;
    expect(w.steps).toEqual(['start']);
  });

  it('lets three windows start one after another as each closes', async () => {
    const locks = lockManager();
    const first = window(locks.forWindow(1));
    await first.done;
    const second = window(locks.forWindow(2));
    const third = window(locks.forWindow(3));
    await settle();
    expect(first.steps).toEqual(['start']);
    expect(second.steps).toEqual(['waiting']);
    expect(third.steps).toEqual(['waiting']);

    locks.close(1);
    await second.done;
    await settle();
    expect(second.steps).toEqual(['waiting', 'start']);
    expect(third.steps).toEqual(['waiting']);

    locks.close(2);
    await third.done;
    expect(third.steps).toEqual(['waiting', 'start']);
    expect(new Set(locks.names)).toEqual(new Set([INSTANCE_LOCK]));
  });
});
