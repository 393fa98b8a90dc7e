// A small pop-over opened by a button (a menu, a picker, an explanation): while open it takes the
// focus (the first element matching `initial`, else the box itself) and a press outside it closes
// it; `close` closes it and gives the focus back to its button.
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
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, [open]);

  const close = () => {
    setOpen(false);
    opener.current?.focus();
  };
  return { open, setOpen, close, box: box as RefObject<B>, opener: opener as RefObject<O> };
}
