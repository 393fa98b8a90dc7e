import { describe, expect, it } from 'vitest';
import { GUESSED_ROW_PX, RowHeights, rowSpan } from '../src/chats/row_window';
import { readContactsAhead } from '../src/shell/contacts_ahead';
import { settle } from './fake_kernel';

describe('the rows a long chat list draws', () => {
  const even = () => 50;

  it('draws the rows crossing the visible band and its margins, and keeps the space of the rest', () => {
    const cases: { name: string; count: number; top: number; bottom: number; overscan: number; want: [number, number, number, number] }[] = [
      { name: 'at the top', count: 2000, top: 0, bottom: 700, overscan: 100, want: [0, 16, 0, 1984 * 50] },
      { name: 'in the middle', count: 2000, top: 10_000, bottom: 10_700, overscan: 100, want: [198, 216, 198 * 50, 1784 * 50] },
      { name: 'a band ending inside a row draws that row', count: 2000, top: 10_000, bottom: 10_701, overscan: 0, want: [200, 215, 200 * 50, 1785 * 50] },
      { name: 'at the very end', count: 2000, top: 99_300, bottom: 100_000, overscan: 100, want: [1984, 2000, 1984 * 50, 0] },
      { name: 'scrolled past the end (a list that just shrank)', count: 10, top: 5_000, bottom: 5_700, overscan: 100, want: [10, 10, 500, 0] },
      { name: 'a short list is drawn whole', count: 6, top: 0, bottom: 700, overscan: 600, want: [0, 6, 0, 0] },
      { name: 'an empty list', count: 0, top: 0, bottom: 700, overscan: 600, want: [0, 0, 0, 0] },
    ];
    for (const c of cases) {
      const s = rowSpan(c.count, even, c.top, c.bottom, c.overscan);
      expect([s.start, s.end, s.before, s.after], c.name).toEqual(c.want);
    }
  });

  it('keeps the whole list as tall as its rows whatever part is drawn', () => {
    const heights = [40, 90, 55, 120, 61, 70, 33, 48];
    const total = heights.reduce((a, b) => a + b, 0);
    for (let top = 0; top < total; top += 37) {
      const s = rowSpan(heights.length, (i) => heights[i], top, top + 100, 20);
      const drawn = heights.slice(s.start, s.end).reduce((a, b) => a + b, 0);
      expect(s.before + drawn + s.after, `scrolled to ${top}`).toBe(total);
      expect(s.before <= top && s.before + drawn >= Math.min(total, top + 100), `scrolled to ${top}: the band is covered`).toBe(true);
    }
  });

  it('counts an unmeasured row as the mean of the measured ones and hears only real changes', () => {
    const h = new RowHeights();
    expect(h.get('a')).toBe(GUESSED_ROW_PX);
    expect(h.set('a', 100)).toBe(true);
    expect(h.set('b', 50)).toBe(true);
    expect(h.get('z')).toBe(75);
    expect(h.set('a', 100)).toBe(false);
    expect(h.set('a', 0), 'a row not laid out (hidden) says nothing of its height').toBe(false);
    expect(h.set('a', 70)).toBe(true);
    expect(h.get('a')).toBe(70);
    expect(h.get('z')).toBe(60);
  });
});

describe('the contact listing read while the profile opens', () => {
  function kernel() {
    const listeners = new Set<(value: unknown) => void>();
    const on = (f: (value: unknown) => void) => {
      listeners.add(f);
      return () => {
        listeners.delete(f);
      };
    };
    // Each listing says how many changes had been heard when it was asked for.
    let changes = 0;
    return {
      listContacts: () => Promise.resolve(`listing after ${changes}`),
      onMessage: on,
      onChanged: on,
      onOutbox: on,
      change: () => {
        changes += 1;
        [...listeners].forEach((f) => f(null));
      },
      listening: () => listeners.size,
    };
  }

  it('hands out the newest read once, reading again after every change heard before', async () => {
    const k = kernel();
    const ahead = readContactsAhead(k);
    expect(ahead.peek(), 'nothing has arrived yet').toBeNull();
    await Promise.resolve();
    expect(ahead.peek()).toEqual({ value: 'listing after 0' });
    k.change();
    expect(ahead.peek(), 'a change outdates what had arrived').toBeNull();
    k.change();
    await settle();
    expect(ahead.peek()).toEqual({ value: 'listing after 2' });
    expect(await ahead.take()).toBe('listing after 2');
    expect(ahead.take()).toBeNull();
    expect(k.listening(), 'stops listening once taken').toBe(0);
    k.change();
  });

  it('hands out nothing once dropped', () => {
    const k = kernel();
    const ahead = readContactsAhead(k);
    ahead.drop();
    expect(ahead.take()).toBeNull();
    expect(k.listening()).toBe(0);
  });
});
