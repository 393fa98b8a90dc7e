// Keeps the kernel told whether the window is visible and focused, and wakes its polling when the
// network comes back or the page returns from the page cache.
import type { KernelClient } from './kernel_client';

export function wireVisibility(client: Pick<KernelClient, 'setVisible' | 'wake'>, win: Window, doc: Document): void {
  const check = () => client.setVisible(doc.visibilityState === 'visible' && doc.hasFocus());
  doc.addEventListener('visibilitychange', check);
  for (const name of ['focus', 'blur', 'pagehide']) win.addEventListener(name, check);
  win.addEventListener('pageshow', (event: PageTransitionEvent) => {
    check();
    if (event.persisted) client.wake();
  });
  win.addEventListener('online', () => client.wake());
  check();
}
