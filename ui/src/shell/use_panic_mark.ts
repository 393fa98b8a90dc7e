// Whether panic mode is on, for the mark on the settings button: read when the lock exists and
// again after every change the kernel reports; only the newest answer counts.
import { useEffect, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';

export function usePanicMark(kernel: KernelFacade, lockEnabled: boolean): boolean {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!lockEnabled) {
      setOn(false);
      return;
    }
    let live = true;
    let reading = 0;
    const read = () => {
      const mine = ++reading;
      void kernel.panicState().then(
        (state) => live && mine === reading && setOn((state as { enabled?: unknown } | null)?.enabled === true),
        () => live && mine === reading && setOn(false),
      );
    };
    read();
    const off = kernel.onChanged(read);
    return () => {
      live = false;
      off();
    };
  }, [kernel, lockEnabled]);
  return on;
}
