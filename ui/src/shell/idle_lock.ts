// Locks kestrix after the chosen idle time (1, 5, 15 or 60 minutes; anything else is off). Input
// is noted as it happens; the time since is checked every 10 s and whenever the page is shown
// again, so the lock engages at most 10 s after the time is up.
import type { Timers } from '../platform/timers';

export const IDLE_CHOICES: readonly number[] = [0, 1, 5, 15, 60];
export const CHECK_EVERY_MS = 10_000;

// The idle time in the interface preferences, or 0 (off) for anything unexpected.
export function idleMinutes(prefs: unknown): number {
  if (typeof prefs !== 'object' || prefs === null) return 0;
  const value = (prefs as Record<string, unknown>).idleLock;
  return typeof value === 'number' && IDLE_CHOICES.includes(value) ? value : 0;
}

export interface IdleEnvironment {
  now(): number;
  timers: Timers;
  // Each returns the way to stop listening.
  onActivity(fn: () => void): () => void;
  onShown(fn: () => void): () => void;
}

export class IdleLock {
  private minutes = 0;
  private lastActivity = 0;
  private timer: unknown = null;
  private locking = false;
  private readonly stopListening: Array<() => void>;

  constructor(
    private readonly env: IdleEnvironment,
    private readonly lockNow: () => Promise<void>,
  ) {
    this.lastActivity = env.now();
    this.stopListening = [
      env.onActivity(() => {
        this.lastActivity = this.env.now();
      }),
      env.onShown(() => this.check()),
    ];
  }

  // A new idle time (0 turns it off) counts from now.
  arm(minutes: number): void {
    this.minutes = IDLE_CHOICES.includes(minutes) ? minutes : 0;
    this.lastActivity = this.env.now();
    this.schedule();
  }

  stop(): void {
    this.minutes = 0;
    if (this.timer !== null) this.env.timers.clear(this.timer);
    this.timer = null;
    this.stopListening.forEach((f) => f());
  }

  private schedule(): void {
    if (this.timer !== null) this.env.timers.clear(this.timer);
    this.timer = null;
    if (this.minutes === 0) return;
    this.timer = this.env.timers.set(() => {
      this.timer = null;
      this.check();
      this.schedule();
    }, CHECK_EVERY_MS);
  }

  private check(): void {
    if (this.minutes === 0 || this.locking) return;
    if (this.env.now() - this.lastActivity < this.minutes * 60_000) return;
    this.locking = true;
    void this.lockNow()
      .catch(() => {})
      .finally(() => {
        this.locking = false;
        // Armed again: should the lock not have taken, the full time runs from here.
        this.lastActivity = this.env.now();
      });
  }
}

const ACTIVITY = ['pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

// The page's own input and visibility, for the running window.
export function browserIdleEnvironment(win: Window, doc: Document, timers: Timers): IdleEnvironment {
  return {
    now: () => Date.now(),
    timers,
    onActivity(fn) {
      const listener = (e: Event) => {
        if (e.isTrusted) fn();
      };
      for (const name of ACTIVITY) win.addEventListener(name, listener, { capture: true, passive: true });
      return () => {
        for (const name of ACTIVITY) win.removeEventListener(name, listener, { capture: true });
      };
    },
    onShown(fn) {
      const listener = () => {
        if (doc.visibilityState === 'visible') fn();
      };
      doc.addEventListener('visibilitychange', listener);
      return () => doc.removeEventListener('visibilitychange', listener);
    },
  };
}
