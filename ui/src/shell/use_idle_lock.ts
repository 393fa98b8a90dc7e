// The idle lock while the app is shown and a lock exists to engage; a new idle time re-arms it.
import { type MutableRef, useEffect } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { type LockView, readLockView } from '../lock/unlock_with_code';
import { browserTimers } from '../platform/timers';
import { browserIdleEnvironment, IdleLock } from './idle_lock';

export function useIdleLock(kernel: KernelFacade, lockEnabled: boolean, minutes: number, adopt: MutableRef<(view: LockView) => void>): void {
  useEffect(() => {
    if (!lockEnabled || minutes === 0) return;
    let live = true;
    const idle = new IdleLock(browserIdleEnvironment(window, document, browserTimers), async () => {
      const view = readLockView(await kernel.lockNow());
      if (live && view) adopt.current(view);
    });
    idle.arm(minutes);
    return () => {
      live = false;
      idle.stop();
    };
  }, [kernel, lockEnabled, minutes, adopt]);
}
