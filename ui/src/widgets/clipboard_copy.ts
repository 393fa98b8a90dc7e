// Copying text, and for sensitive text (the recovery words) clearing the clipboard again 60 s
// after the last copy, provided the page still has the focus then (a browser refuses clipboard
// writes from a page without it, and the user may be working elsewhere).
import type { Timers } from '../platform/timers';

export const CLEAR_AFTER_MS = 60_000;

export interface ClipboardWriter {
  writeText(text: string): Promise<void>;
}

export class ClipboardCopy {
  private clearTimer: unknown = null;

  constructor(
    private readonly clipboard: ClipboardWriter,
    private readonly timers: Timers,
    private readonly hasFocus: () => boolean,
  ) {}

  // Whether the text reached the clipboard.
  async copy(text: string, sensitive: boolean): Promise<boolean> {
    try {
      await this.clipboard.writeText(text);
    } catch {
      return false;
    }
    if (sensitive) {
      this.cancel();
      this.clearTimer = this.timers.set(() => {
        this.clearTimer = null;
        if (this.hasFocus()) void this.clipboard.writeText('').catch(() => {});
      }, CLEAR_AFTER_MS);
    }
    return true;
  }

  cancel(): void {
    if (this.clearTimer !== null) this.timers.clear(this.clearTimer);
    this.clearTimer = null;
  }
}
