// What the live announcer says, and when: texts cut to 200 characters on grapheme boundaries, a
// repeat of a queued event within 1.5 s replaces it, at most 50 waiting, at least 700 ms between
// announcements with assertive ones first, and each shown text cleared after 4 s.

export type Politeness = 'polite' | 'assertive';

export interface Announcement {
  key: string;
  politeness: Politeness;
  text: string;
}

export interface AnnouncerSink {
  show(politeness: Politeness, text: string): void;
  clear(politeness: Politeness): void;
}

export interface AnnouncerTimers {
  now(): number;
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const MAX_TEXT = 200;
export const REPLACE_WITHIN_MS = 1500;
export const MAX_QUEUED = 50;
export const SPACING_MS = 700;
export const SHOWN_MS = 4000;

export function cutToGraphemes(text: string, max = MAX_TEXT): string {
  const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  let out = '';
  let count = 0;
  for (const { segment } of segmenter.segment(text)) {
    if (count === max) break;
    out += segment;
    count += 1;
  }
  return out;
}

interface Queued extends Announcement {
  at: number;
}

export class AnnouncerQueue {
  private queue: Queued[] = [];
  private lastShown = -Infinity;
  private pumpTimer: unknown = null;
  private readonly clearTimers = new Map<Politeness, unknown>();

  constructor(
    private readonly sink: AnnouncerSink,
    private readonly timers: AnnouncerTimers,
  ) {}

  get waiting(): readonly Announcement[] {
    return this.queue;
  }

  announce(event: Announcement): void {
    const now = this.timers.now();
    const item: Queued = { ...event, text: cutToGraphemes(event.text), at: now };
    const same = this.queue.findIndex((q) => q.key === event.key && now - q.at <= REPLACE_WITHIN_MS);
    if (same >= 0) this.queue[same] = item;
    else this.queue.push(item);
    if (this.queue.length > MAX_QUEUED) {
      const polite = this.queue.findIndex((q) => q.politeness === 'polite');
      this.queue.splice(polite >= 0 ? polite : 0, 1);
    }
    this.schedule();
  }

  private schedule(): void {
    if (this.pumpTimer !== null || this.queue.length === 0) return;
    const wait = Math.max(0, this.lastShown + SPACING_MS - this.timers.now());
    this.pumpTimer = this.timers.set(() => {
      this.pumpTimer = null;
      this.showNext();
      this.schedule();
    }, wait);
  }

  // Drops what is waiting and what is shown, for a window that no longer shows the app.
  dispose(): void {
    this.queue = [];
    if (this.pumpTimer !== null) this.timers.clear(this.pumpTimer);
    this.pumpTimer = null;
    for (const handle of this.clearTimers.values()) this.timers.clear(handle);
    this.clearTimers.clear();
  }

  private showNext(): void {
    const assertive = this.queue.findIndex((q) => q.politeness === 'assertive');
    const [next] = this.queue.splice(assertive >= 0 ? assertive : 0, 1);
    if (!next) return;
    this.lastShown = this.timers.now();
    this.sink.show(next.politeness, next.text);
    const previous = this.clearTimers.get(next.politeness);
    if (previous !== undefined) this.timers.clear(previous);
    this.clearTimers.set(
      next.politeness,
      this.timers.set(() => {
        this.clearTimers.delete(next.politeness);
        this.sink.clear(next.politeness);
      }, SHOWN_MS),
    );
  }
}

// The network events the announcer tells: lost when the connection settles offline after being
// online, back the other way. The kernel passes through "retrying" on its way down, so the
// in-between states are stepped over rather than compared; the first state seen says nothing.
export class NetworkAnnouncements {
  private settled: string | null = null;
  private seen = false;

  observe(state: string | null): 'forbindelse-tabt' | 'forbindelse-tilbage' | null {
    const first = !this.seen;
    this.seen = true;
    if (state !== 'online' && state !== 'offline') return null;
    const before = this.settled;
    this.settled = state;
    if (first || before === state) return null;
    if (before === 'online') return 'forbindelse-tabt';
    if (before === 'offline') return 'forbindelse-tilbage';
    return null;
  }
}

export const ANNOUNCEMENTS: Record<string, { politeness: Politeness; en: string; da: string }> = {
  'ny-besked': { politeness: 'polite', en: 'a new message arrived in a chat', da: 'der er kommet en ny besked i en samtale' },
  'besked-sendt': { politeness: 'polite', en: 'your message is sent', da: 'din besked er sendt' },
  'forbindelse-tabt': { politeness: 'assertive', en: 'the connection is lost', da: 'forbindelsen er tabt' },
  'forbindelse-tilbage': { politeness: 'polite', en: 'the connection is back', da: 'forbindelsen er tilbage' },
};
