// The not-saved notice: some personal-organisation changes report "unsaved" instead of failing
// the call. Each such report shows the notice for ten seconds; a new report restarts the time.

import type { Timers } from '../platform/timers';

export const UNSAVED_TEXT = 'That change was not saved. Nothing has changed, try again in a moment.';
export const UNSAVED_DISMISS = 'Dismiss';

// The notice's own small table: Danish for a Danish interface, English otherwise.
export function unsavedTexts(language: string): { text: string; dismiss: string } {
  return language === 'da'
    ? { text: 'Ændringen blev ikke gemt. Intet er ændret, prøv igen om lidt.', dismiss: 'Luk' }
    : { text: UNSAVED_TEXT, dismiss: UNSAVED_DISMISS };
}
export const UNSAVED_SHOWN_MS = 10_000;

export const UNSAVED_OPERATIONS: ReadonlySet<string> = new Set([
  'setPinned', 'setMuted', 'setArchived', 'setReaction', 'setStarred', 'folderOp', 'reminderAdd',
  'reminderRemove', 'sendLaterAdd', 'sendLaterCancel', 'uiPrefsOp', 'emojiOp', 'setPrefs', 'unverify',
  'restartCompare', 'groupCreate', 'groupUpdate', 'groupLeave', 'groupSend', 'groupSendImg', 'groupTimer',
]);

export function reportsUnsaved(result: unknown): boolean {
  if (result === 'unsaved') return true;
  return typeof result === 'object' && result !== null && (result as { error?: unknown }).error === 'unsaved';
}

export type { Timers } from '../platform/timers';

export class UnsavedNotice {
  private shown = false;
  private timer: unknown = null;
  private readonly listeners = new Set<(shown: boolean) => void>();

  constructor(private readonly timers: Timers) {}

  get visible(): boolean {
    return this.shown;
  }

  report(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = this.timers.set(() => this.dismiss(), UNSAVED_SHOWN_MS);
    this.set(true);
  }

  dismiss(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    this.set(false);
  }

  subscribe(listener: (shown: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(shown: boolean): void {
    if (this.shown === shown) return;
    this.shown = shown;
    for (const listener of [...this.listeners]) listener(shown);
  }
}
