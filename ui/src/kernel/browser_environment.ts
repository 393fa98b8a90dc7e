// What the kernel client needs from the browser window: its title, reloading, motion preference,
// timers and system notifications.
import type { ClientEnvironment, Notification as KernelNotification } from './kernel_client';

export interface BurnDown {
  show(): void;
  showing(): boolean;
}

// `openChat` is told the contact of a notification the user clicked.
export function browserEnvironment(win: Window, burnDown: BurnDown, openChat: (peer: string) => void): ClientEnvironment {
  return {
    setTitle: (title) => {
      win.document.title = title;
    },
    reload: () => win.location.reload(),
    showBurnDown: () => burnDown.show(),
    burnDownShowing: () => burnDown.showing(),
    prefersReducedMotion: () => win.matchMedia('(prefers-reduced-motion: reduce)').matches,
    notify: (n: KernelNotification) => {
      if (!('Notification' in win) || Notification.permission !== 'granted') return;
      const shown = new Notification(n.title, { body: n.body, tag: n.peer });
      shown.onclick = () => {
        win.focus();
        openChat(n.peer);
        shown.close();
      };
    },
    later: (fn, ms) => {
      win.setTimeout(fn, ms);
    },
  };
}
