// Reads something from the kernel when the component is drawn, and again on `again` (an event
// subscription) and on `reload()`. An answer that comes back after the component went is dropped.
import { useCallback, useEffect, useRef } from 'preact/hooks';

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
    void run(() => live);
    const stop = handlers.current.again?.(() => void run(() => live));
    return () => {
      live = false;
      stop?.();
    };
  }, [run]);
  return useCallback(() => run(() => true), [run]);
}
