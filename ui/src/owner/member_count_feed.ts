// Keeps the owner statistics fresh while they are on screen: at once, every five minutes and when
// the page is shown again; each request gives up after 10 s and is dropped when the page hides.
// A key typed into the sheet is tried the same way and, once the relay takes it, remembered.
import type { Timers } from '../platform/timers';
import { type CountFailure, type CountResult, fetchMemberCount, type MemberCount } from './member_count';
import { normaliseOwnerKey, type OwnerKey } from './owner_key';
import type { OwnerStore } from './owner_store';

export const REFRESH_MS = 300_000;
export const REQUEST_LIMIT_MS = 10_000;

export interface FeedState {
  unlocked: boolean;
  hasKey: boolean;
  stats: MemberCount | null;
  failure: CountFailure | null;
  busy: boolean;
}

export interface PageVisibility {
  hidden(): boolean;
  onChange(fn: () => void): () => void;
}

// The relay took the key when it answered 200, even if what it said could not be read.
const keyAccepted = (r: CountResult) => r.ok || r.failure === 'invalid';

export async function unlockWithKey(
  raw: string, relay: string | null, fetchFn: typeof fetch, store: OwnerStore, signal?: AbortSignal,
): Promise<CountResult | null> {
  const key = normaliseOwnerKey(raw);
  if (!key || !relay) return null;
  const result = await fetchMemberCount(fetchFn, relay, key, signal);
  if (keyAccepted(result)) await store.remember(key);
  return result;
}

export class MemberCountFeed {
  private current: FeedState;
  private readonly listeners = new Set<(s: FeedState) => void>();
  private sequence = 0;
  private inFlight: AbortController | null = null;
  private timer: unknown = null;

  constructor(
    private readonly store: OwnerStore,
    private readonly relay: string | null,
    private readonly fetchFn: typeof fetch,
    private readonly timers: Timers,
    private readonly page: PageVisibility,
  ) {
    this.current = { unlocked: store.unlocked(), hasKey: false, stats: null, failure: null, busy: false };
  }

  get state(): FeedState {
    return this.current;
  }

  subscribe(fn: (s: FeedState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  // Runs the refreshing until the returned function is called.
  start(): () => void {
    const offPage = this.page.onChange(() => {
      if (this.page.hidden()) this.cancel();
      else void this.refresh();
    });
    const tick = () => {
      this.timer = this.timers.set(() => {
        void this.refresh();
        tick();
      }, REFRESH_MS);
    };
    tick();
    void this.refresh();
    return () => {
      offPage();
      if (this.timer !== null) this.timers.clear(this.timer);
      this.timer = null;
      this.cancel();
    };
  }

  // Reads the stored state again (after an unlock or a forget elsewhere) and fetches when it may.
  async refresh(): Promise<void> {
    const unlocked = this.store.unlocked();
    if (!unlocked) {
      this.cancel();
      this.set({ unlocked, hasKey: false, stats: null, failure: null, busy: false });
      return;
    }
    const seq = ++this.sequence;
    const key = await this.store.key().catch(() => null);
    if (seq !== this.sequence) return;
    if (!key) {
      this.set({ ...this.current, unlocked, hasKey: false, busy: false });
      return;
    }
    if (this.page.hidden() || !this.relay) {
      this.set({ ...this.current, unlocked, hasKey: true });
      return;
    }
    await this.request(seq, (signal) => fetchMemberCount(this.fetchFn, this.relay as string, key, signal), true);
  }

  // The sheet's "Show numbers" with a typed key; a key the relay takes is remembered.
  async tryKey(raw: string): Promise<void> {
    const key: OwnerKey | null = normaliseOwnerKey(raw);
    if (!key || !this.relay) return;
    const seq = ++this.sequence;
    await this.request(seq, (signal) => unlockWithKey(key, this.relay, this.fetchFn, this.store, signal) as Promise<CountResult>, false);
  }

  forget(): void {
    this.cancel();
    this.store.forget();
    this.set({ unlocked: false, hasKey: false, stats: null, failure: null, busy: false });
  }

  private async request(seq: number, run: (signal: AbortSignal) => Promise<CountResult>, hasKey: boolean): Promise<void> {
    this.abort();
    const controller = new AbortController();
    this.inFlight = controller;
    const limit = this.timers.set(() => controller.abort(), REQUEST_LIMIT_MS);
    this.set({ ...this.current, busy: true, hasKey: hasKey || this.current.hasKey });
    const result = await run(controller.signal);
    this.timers.clear(limit);
    if (this.inFlight === controller) this.inFlight = null;
    if (seq !== this.sequence) return;
    const accepted = keyAccepted(result);
    this.set({
      unlocked: this.store.unlocked(),
      hasKey: hasKey || accepted,
      stats: result.ok ? result.stats : this.current.stats,
      failure: result.ok ? null : result.failure,
      busy: false,
    });
  }

  // Stops the request under way and drops whatever it would still answer.
  private cancel(): void {
    this.abort();
    this.sequence += 1;
    if (this.current.busy) this.set({ ...this.current, busy: false });
  }

  private abort(): void {
    this.inFlight?.abort();
    this.inFlight = null;
  }

  private set(next: FeedState): void {
    this.current = next;
    for (const fn of this.listeners) fn(next);
  }
}
