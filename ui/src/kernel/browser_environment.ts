// What the kernel client needs from the browser window: its title, reloading, motion preference,
// timers and system notifications.
import type { Translate } from '../i18n/texts';
import type { ClientEnvironment, Notification as KernelNotification } from './kernel_client';
import { mayMakeSound } from '../platform/notification_sounds';

export interface BurnDown {
  show(): void;
  showing(): boolean;
}

const NEUTRAL = new Map<string, readonly [string, string]>([
  ['keyword', ['notify.keyword-title', 'notify.keyword-body']],
  ['reminder', ['notify.reminder-title', 'notify.reminder-body']],
]);

// What a notification says: the kernel's name and text where it gave them, else neutral words
// (a keyword alert and a due reminder say what they are).
export function notificationTexts(n: KernelNotification, t: Translate): { title: string; body: string } {
  const [title, body] = NEUTRAL.get(n.kind ?? '') ?? ['notify.title', 'notify.body'];
  return { title: n.title ?? t(title), body: n.body ?? t(body) };
}

// `openChat` is told the contact of a notification the user clicked; `sound` plays its sound,
// whether or not the system may show it.
export function browserEnvironment(
  win: Window, burnDown: BurnDown, openChat: (peer: string) => void, t: Translate, sound: (n: KernelNotification) => void = () => {},
): ClientEnvironment {
  return {
    setTitle: (title) => {
      win.document.title = title;
    },
    reload: () => win.location.reload(),
    showBurnDown: () => burnDown.show(),
    burnDownShowing: () => burnDown.showing(),
    prefersReducedMotion: () => win.matchMedia('(prefers-reduced-motion: reduce)').matches,
    notify: (n: KernelNotification) => {
      sound(n);
      if (!('Notification' in win) || Notification.permission !== 'granted') return;
      const { title, body } = notificationTexts(n, t);
      // Quiet hours and the sound switch keep the system's own sound off too.
      let silent = false;
      try {
        silent = !mayMakeSound(win.localStorage, new Date());
      } catch {
        // No storage here: nothing was chosen, so the notification sounds as usual.
      }
      const shown = new Notification(title, { body, tag: n.peer, silent });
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
