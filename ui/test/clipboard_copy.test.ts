import { describe, expect, it } from 'vitest';
import { CLEAR_AFTER_MS, ClipboardCopy } from '../src/widgets/clipboard_copy';
import { manualClock } from './manual_clock';

function harness({ refuse = false } = {}) {
  const clock = manualClock();
  const writes: string[] = [];
  let focused = true;
  const clipboard = {
    writeText: async (text: string) => {
      if (refuse) throw new DOMException('Document is not focused.', 'NotAllowedError');
      writes.push(text);
    },
  };
  const copy = new ClipboardCopy(clipboard, clock.timers, () => focused);
  return { copy, writes, clock, setFocused: (f: boolean) => (focused = f) };
}

describe('copying', () => {
  it('clears sensitive text 60 s after the last copy, counted from that copy', async () => {
    const h = harness();
    expect(await h.copy.copy('words one', true)).toBe(true);
    await h.clock.advance(30_000);
    await h.copy.copy('words two', true);
    await h.clock.advance(CLEAR_AFTER_MS - 1);
    expect(h.writes).toEqual(['words one', 'words two']);
    await h.clock.advance(1);
    expect(h.writes).toEqual(['words one', 'words two', '']);
  });

  it('leaves ordinary copies alone, and the clipboard too when the page has no focus', async () => {
    const h = harness();
    await h.copy.copy('an ID', false);
    await h.clock.advance(CLEAR_AFTER_MS * 2);
    expect(h.writes).toEqual(['an ID']);
    await h.copy.copy('words', true);
    h.setFocused(false);
    await h.clock.advance(CLEAR_AFTER_MS);
    expect(h.writes).toEqual(['an ID', 'words']);
  });

  it('reports a refused copy and arms nothing', async () => {
    const h = harness({ refuse: true });
    expect(await h.copy.copy('words', true)).toBe(false);
    expect(h.clock.pending.size).toBe(0);
  });
});
