// Sends scheduled messages while the app is open: every 15 s, when the page is visible, the due
// items in time order (ties by id). Each is claimed from the kernel first, so no item is ever
// sent twice, then sent and removed. A chat whose send fails waits 15 s × 2^(failures − 1), at
// most 10 minutes, before its next try; an item sent but not yet removed is removed again with
// the same back-off up to 5 times ("sent and tidying up"), then left as "sent".
import { readScheduled, type ScheduledItem } from './send_later_items';

export const PASS_MS = 15_000;
const FIRST_WAIT_MS = 15_000;
const LONGEST_WAIT_MS = 600_000;
const REMOVAL_TRIES = 5;

export interface SendLaterKernel {
  sendLaterList(): Promise<unknown>;
  sendLaterClaim(id: string): Promise<unknown>;
  sendLaterRelease(id: string): Promise<unknown>;
  sendLaterCancel(id: string): Promise<unknown>;
  send(peer: string, text: string): Promise<unknown>;
}

export type ItemState = 'sent' | 'tidying';

export const backOffMs = (failures: number) => Math.min(LONGEST_WAIT_MS, FIRST_WAIT_MS * 2 ** Math.max(0, failures - 1));

const accepted = (answer: unknown) => (answer as { ok?: unknown } | null)?.ok === true;

export class SendLaterDriver {
  private running = false;
  private readonly chats = new Map<string, { failures: number; until: number }>();
  private readonly removals = new Map<string, { tries: number; until: number }>();
  private readonly states = new Map<string, ItemState>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly kernel: SendLaterKernel, private readonly now: () => number, private readonly visible: () => boolean) {}

  stateOf(id: string): ItemState | null {
    return this.states.get(id) ?? null;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // One pass; a pass asked for while one runs is skipped (the next tick comes soon).
  async pass(): Promise<void> {
    if (this.running || !this.visible()) return;
    this.running = true;
    try {
      const items = readScheduled(await this.kernel.sendLaterList());
      const now = this.now();
      const due = items.filter((i) => i.atMs <= now && i.failed === null).sort((a, b) => a.atMs - b.atMs || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
      for (const item of due) await this.handle(item);
    } catch {
      // The list could not be read: the next pass tries again.
    } finally {
      this.running = false;
    }
  }

  private set(id: string, state: ItemState) {
    this.states.set(id, state);
    for (const l of [...this.listeners]) l();
  }

  private async handle(item: ScheduledItem) {
    const now = this.now();
    const removal = this.removals.get(item.id);
    if (removal) return void (removal.until <= now && (await this.remove(item.id)));
    // Claimed by an earlier life of the page: it may or may not have gone out, so it is never
    // sent again; the menu shows it for the user to look at.
    if (item.claimedAt !== null) return;
    const chat = this.chats.get(item.chatId);
    if (chat && chat.until > now) return;
    if (!accepted(await this.kernel.sendLaterClaim(item.id).catch(() => null))) return;
    try {
      await this.kernel.send(item.chatId, item.text);
    } catch {
      const failures = (chat?.failures ?? 0) + 1;
      this.chats.set(item.chatId, { failures, until: now + backOffMs(failures) });
      await this.kernel.sendLaterRelease(item.id).catch(() => null);
      return;
    }
    this.chats.delete(item.chatId);
    this.removals.set(item.id, { tries: 0, until: now });
    await this.remove(item.id);
  }

  private async remove(id: string) {
    const removal = this.removals.get(id);
    if (!removal) return;
    if (accepted(await this.kernel.sendLaterCancel(id).catch(() => null))) {
      this.removals.delete(id);
      this.set(id, 'sent');
      return;
    }
    removal.tries += 1;
    if (removal.tries >= REMOVAL_TRIES) {
      this.removals.delete(id);
      this.set(id, 'sent');
      return;
    }
    removal.until = this.now() + backOffMs(removal.tries);
    this.set(id, 'tidying');
  }
}
