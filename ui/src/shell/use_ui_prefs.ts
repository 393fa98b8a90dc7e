// The interface preferences the frame needs (the idle time, the user's shortcuts, blocks, groups,
// colours and writing aids), read once per opening and again after the user changes them here:
// full preferences take the kernel tens of milliseconds to clean, too much to repeat on every
// change it reports. The settings sheet hands a new idle time over directly.
import { useCallback, useRef, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { useKernelRead } from '../kernel/use_kernel_read';
import { idleMinutes } from './idle_lock';
import { isApple, shortcutMap } from './shortcuts';

export function useUiPrefs(kernel: KernelFacade) {
  const [raw, setRaw] = useState<unknown>(null);
  const [readable, setReadable] = useState(true);
  const [idle, setIdle] = useState(0);
  const [shortcuts, setShortcuts] = useState(() => shortcutMap(null, isApple(navigator.platform)));
  // Settings the kernel could not read stand in as empty defaults: shown, they would read as "no
  // groups", "nothing blocked" and invite changes that cannot be kept. While they are frozen the
  // preferences count as unreadable, and every report of a change tries them again (the kernel
  // reports one when it has read them after all).
  const frozen = useRef(false);
  const reload = useKernelRead(
    useCallback(() => Promise.all([kernel.getUiPrefs(), kernel.prefs()]), [kernel]),
    (answer) => {
      const [prefs, view] = answer as [unknown, unknown];
      frozen.current = (view as { settingsFrozen?: unknown } | null)?.settingsFrozen === true;
      const ok = prefs !== null && typeof prefs === 'object' && !Array.isArray(prefs) && !frozen.current;
      setReadable(ok);
      if (!ok) return;
      setRaw(prefs);
      setIdle(idleMinutes(prefs));
      setShortcuts(shortcutMap(prefs, isApple(navigator.platform)));
    },
    () => setReadable(false),
    (reread) => kernel.onChanged(() => frozen.current && reread()),
  );
  return { raw, readable, reload, idle, setIdle, shortcuts };
}
