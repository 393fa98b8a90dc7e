// A small pop-over opened by a button (a menu, a picker, an explanation): while open it takes the
// focus (the first element matching `initial`, else the box itself) and a press outside it closes
// it, as does Escape; `close` closes it and gives the focus back to its button.
import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

export function usePopover<B extends HTMLElement, O extends HTMLElement>(initial?: string) {
  const [open, setOpen] = useState(false);
  const box = useRef<B>(null);
  const opener = useRef<O>(null);

  useEffect(() => {
    if (!open) return;
    (initial ? box.current?.querySelector<HTMLElement>(initial) : box.current)?.focus();
    const outside = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node) && !opener.current?.contains(e.target as Node)) setOpen(false);
    };
    // Escape closes it also when the focus has wandered off (to the page, after a redraw); inside,
    // the pop-over's own handler takes Escape first.
    const escape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || box.current?.contains(e.target as Node)) return;
      setOpen(false);
      opener.current?.focus();
    };
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('keydown', escape);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('keydown', escape);
    };
  }, [open]);

  const close = () => {
    setOpen(false);
    opener.current?.focus();
  };
  return { open, setOpen, close, box: box as RefObject<B>, opener: opener as RefObject<O> };
}
