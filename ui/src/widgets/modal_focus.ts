// Keyboard focus for every modal (sheets and dialogs): it starts inside, Tab and Shift+Tab go
// round inside whatever element holds it (a heading that took the first focus included),
// Escape closes from anywhere inside, and on closing the focus returns to what opened it.
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

export const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

// The element Tab should move to from `active` inside `box`, or null to let the browser move.
export function nextInside(box: HTMLElement, active: Element | null, backwards: boolean): HTMLElement | null {
  const items = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => !e.closest('[hidden], [inert]'));
  if (items.length === 0) return box;
  const at = active ? items.indexOf(active as HTMLElement) : -1;
  if (at === -1) return backwards ? items[items.length - 1] : items[0];
  if (backwards && at === 0) return items[items.length - 1];
  if (!backwards && at === items.length - 1) return items[0];
  return null;
}

// `initial` names the element to start on (a selector inside the box). `onEscape` runs on Escape;
// return false from `canClose` (a dialog whose work is under way) to keep it open.
export function useModalFocus(box: RefObject<HTMLElement>, { initial, onEscape, canClose = () => true }: {
  initial: string; onEscape(): void; canClose?: () => boolean;
}) {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const closable = useRef(canClose);
  closable.current = canClose;

  // Before the first paint: once the modal can be seen it already holds the focus, so a key
  // pressed at once (or a focus set at once) is not overtaken by the move in.
  useLayoutEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const el = box.current;
    el?.querySelector<HTMLElement>(initial)?.focus();
    // Focus that leaves by another way (a click behind a backdrop that let it through) comes back.
    const pullBack = (e: FocusEvent) => {
      if (el && e.target instanceof Node && !el.contains(e.target)) (nextInside(el, null, false) ?? el).focus();
    };
    document.addEventListener('focusin', pullBack);
    // The focus can fall to the page when the element holding it goes (a tool's menu replaced by
    // the tool); Escape then still closes the topmost sheet.
    const stray = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || (document.activeElement && document.activeElement !== document.body)) return;
      const modals = document.querySelectorAll('[aria-modal="true"]');
      if (!el || modals[modals.length - 1] !== el.closest('[aria-modal="true"]')) return;
      e.preventDefault();
      if (closable.current()) escape.current();
    };
    document.addEventListener('keydown', stray);
    return () => {
      document.removeEventListener('focusin', pullBack);
      document.removeEventListener('keydown', stray);
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  return (e: KeyboardEvent) => {
    const el = box.current;
    if (!el) return;
    if (e.key === 'Escape') {
      e.stopPropagation();
      e.preventDefault();
      if (closable.current()) escape.current();
      return;
    }
    if (e.key !== 'Tab') return;
    const next = nextInside(el, document.activeElement, e.shiftKey);
    if (next) {
      e.preventDefault();
      next.focus();
    }
  };
}
