// The interface preferences the frame needs (the idle time and the user's shortcuts), read once
// per opening: full preferences take the kernel tens of milliseconds to clean, too much to repeat
// on every change it reports. The settings sheet hands a new idle time over directly.
import { useEffect, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { idleMinutes } from './idle_lock';
import { isApple, shortcutMap } from './shortcuts';

export function useUiPrefs(kernel: KernelFacade) {
  const [raw, setRaw] = useState<unknown>(null);
  const [idle, setIdle] = useState(0);
  const [shortcuts, setShortcuts] = useState(() => shortcutMap(null, isApple(navigator.platform)));
  useEffect(() => {
    let live = true;
    void kernel.getUiPrefs().then((prefs) => {
      if (!live) return;
      setRaw(prefs);
      setIdle(idleMinutes(prefs));
      setShortcuts(shortcutMap(prefs, isApple(navigator.platform)));
    }, () => {});
    return () => {
      live = false;
    };
  }, [kernel]);
  return { raw, idle, setIdle, shortcuts };
}
