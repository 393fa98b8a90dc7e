// Which rows of a long list are drawn: those that cross the visible part of the page, with a
// margin above and below, and space kept for the others so that the scroll bar, the scroll
// position and the rows' places stay what they would be with every row drawn. Two thousand rows
// drawn at once cost the opening of the profile half a second and every later change as much.
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';

// Rows drawn beyond each edge of what is visible, in pixels: enough for a fast wheel turn and
// for the next focusable row on Tab, so that focus never has to jump over an undrawn row.
export const OVERSCAN_PX = 600;
// Until a row has been drawn and measured, it is taken to be as tall as the rows measured so far
// (or this, before any).
export const GUESSED_ROW_PX = 64;

export interface RowSpan {
  start: number;
  end: number;
  // The space kept for the undrawn rows above and below.
  before: number;
  after: number;
}

// `top` and `bottom`: the visible band in the list's own coordinates (0 = the list's top edge).
export function rowSpan(count: number, heightOf: (index: number) => number, top: number, bottom: number, overscan = OVERSCAN_PX): RowSpan {
  const from = top - overscan;
  const to = bottom + overscan;
  let y = 0;
  let start = 0;
  while (start < count && y + heightOf(start) <= from) y += heightOf(start++);
  const before = y;
  let end = start;
  while (end < count && y < to) y += heightOf(end++);
  let after = 0;
  for (let i = end; i < count; i++) after += heightOf(i);
  return { start, end, before, after };
}

// The heights of rows once drawn, by key; a row not yet drawn counts as the mean of those that were.
export class RowHeights {
  private readonly known = new Map<string, number>();
  private total = 0;

  get(key: string): number {
    const h = this.known.get(key);
    if (h !== undefined) return h;
    return this.known.size === 0 ? GUESSED_ROW_PX : this.total / this.known.size;
  }

  // True when something changed (a new row, or one that grew or shrank).
  set(key: string, height: number): boolean {
    if (!(height > 0)) return false;
    const was = this.known.get(key);
    if (was === height) return false;
    this.total += height - (was ?? 0);
    this.known.set(key, height);
    return true;
  }
}

// The visible band of `list` in its own coordinates: the window, cut to every scrolling box it
// sits in (the list scrolls with the page or inside the sidebar, by the layout's width).
function visibleBand(list: HTMLElement): { top: number; bottom: number } {
  const own = list.getBoundingClientRect();
  let top = 0;
  let bottom = window.innerHeight;
  for (let box = list.parentElement; box; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') {
      const r = box.getBoundingClientRect();
      top = Math.max(top, r.top);
      bottom = Math.min(bottom, r.bottom);
    }
  }
  return { top: top - own.top, bottom: Math.max(top, bottom) - own.top };
}

// The span of `keys` to draw in the list element `ref`, kept current while the page or the list
// scrolls, the window changes size and rows are measured. The list's children must be the drawn
// rows, in order, each as tall as the space it is counted for.
export function useRowWindow(keys: readonly string[], ref: { current: HTMLElement | null }): RowSpan {
  const heights = useRef(new RowHeights()).current;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const band = useRef({ top: 0, bottom: window.innerHeight });
  const drawn = useRef<readonly string[]>([]);
  const latest = useRef({ keys, span: { start: 0, end: 0, before: 0, after: 0 } });

  const span = rowSpan(keys.length, (i) => heights.get(keys[i]), band.current.top, band.current.bottom);
  drawn.current = keys.slice(span.start, span.end);
  latest.current = { keys, span };

  // Measured before the paint: a row that came out taller than guessed moves the rest at once,
  // and a band that now shows undrawn space is filled in the same frame.
  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    let changed = false;
    const rows = list.children;
    for (let i = 0; i < rows.length && i < drawn.current.length; i++) {
      changed = heights.set(drawn.current[i], (rows[i] as HTMLElement).offsetHeight) || changed;
    }
    const now = visibleBand(list);
    const moved = now.top !== band.current.top || now.bottom !== band.current.bottom;
    band.current = now;
    if (changed || moved) {
      const next = rowSpan(keys.length, (i) => heights.get(keys[i]), now.top, now.bottom);
      if (next.start !== span.start || next.end !== span.end || next.before !== span.before || next.after !== span.after) redraw(0);
    }
  });

  useLayoutEffect(() => {
    let frame = 0;
    const follow = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const list = ref.current;
        if (!list) return;
        const now = visibleBand(list);
        if (now.top === band.current.top && now.bottom === band.current.bottom) return;
        band.current = now;
        // A scroll within the drawn margins needs no new drawing.
        const { keys: shown, span: was } = latest.current;
        const next = rowSpan(shown.length, (i) => heights.get(shown[i]), now.top, now.bottom);
        if (next.start !== was.start || next.end !== was.end) redraw(0);
      });
    };
    // Scroll events do not bubble; caught on the way down, one listener hears the page and the
    // sidebar alike.
    window.addEventListener('scroll', follow, { capture: true, passive: true });
    window.addEventListener('resize', follow, { passive: true });
    return () => {
      window.removeEventListener('scroll', follow, { capture: true });
      window.removeEventListener('resize', follow);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [ref]);

  return span;
}
