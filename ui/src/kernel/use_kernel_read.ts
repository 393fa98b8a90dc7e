// Reads something from the kernel when the component is drawn, and again on `again` (an event
// subscription) and on `reload()`. An answer that comes back after the component went is dropped.
// The reads the events ask for run one at a time, so a burst of them costs one more read, not one
// each (see coalesced_read.ts).
import { useCallback, useEffect, useRef } from 'preact/hooks';
import { coalescedRead } from './coalesced_read';

type Unsubscribe = () => void;

// Only `read` restarts the reading: `take`, `failed` and `again` may be new functions on every
// drawing, and the latest ones are used.
export function useKernelRead(
  read: () => Promise<unknown>,
  take: (value: unknown) => void,
  failed: () => void,
  again?: (reread: () => void) => Unsubscribe,
): () => Promise<void> {
  const handlers = useRef({ take, failed, again });
  handlers.current = { take, failed, again };
  const run = useCallback((live: () => boolean) => read().then((v) => {
    if (live()) handlers.current.take(v);
  }, () => {
    if (live()) handlers.current.failed();
  }), [read]);
  useEffect(() => {
    let live = true;
    const reads = coalescedRead(() => run(() => live));
    reads.ask();
    const stop = handlers.current.again?.(() => reads.ask());
    return () => {
      live = false;
      reads.stop();
      stop?.();
    };
  }, [run]);
  return useCallback(() => run(() => true), [run]);
}
