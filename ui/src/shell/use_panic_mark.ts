// Whether panic mode is on, for the mark on the settings button: read when the lock exists and
// again after every change the kernel reports, one read at a time (a burst of changes costs one
// more read, not one each).
import { useEffect, useState } from 'preact/hooks';
import { coalescedRead } from '../kernel/coalesced_read';
import type { KernelFacade } from '../kernel/kernel_facade';

export function usePanicMark(kernel: KernelFacade, lockEnabled: boolean): boolean {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!lockEnabled) {
      setOn(false);
      return;
    }
    let live = true;
    const reads = coalescedRead(() =>
      kernel.panicState().then(
        (state) => live && setOn((state as { enabled?: unknown } | null)?.enabled === true),
        () => live && setOn(false),
      ));
    reads.ask();
    const off = kernel.onChanged(() => reads.ask());
    return () => {
      live = false;
      reads.stop();
      off();
    };
  }, [kernel, lockEnabled]);
  return on;
}
