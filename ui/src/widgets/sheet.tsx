// A modal sheet: a title, a close button, Escape and a press that starts and ends on the backdrop
// close it, and the keyboard focus stays inside while it is open.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

// `focus` names the element to start on (a selector inside the sheet); by default the title.
export function Sheet({ title, closeLabel, onClose, children, testId, focus }: {
  title: string; closeLabel: string; onClose(): void; children: ComponentChildren; testId?: string; focus?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const pressStartedOnBackdrop = useRef(false);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    (box.current?.querySelector<HTMLElement>(focus ?? 'h2') ?? box.current?.querySelector<HTMLElement>('h2'))?.focus();
    return () => before?.focus?.();
  }, []);

  const keepFocus = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== 'Tab' || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (e.shiftKey && (document.activeElement === first || !box.current.contains(document.activeElement))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div class="dialog-backdrop" onPointerDown={(e) => (pressStartedOnBackdrop.current = e.target === e.currentTarget)}
      onPointerUp={(e) => pressStartedOnBackdrop.current && e.target === e.currentTarget && onClose()}>
      <div class="dialog sheet" role="dialog" aria-modal="true" aria-labelledby="sheet-title" ref={box} onKeyDown={keepFocus} data-testid={testId}>
        <div class="sheet-head">
          <h2 id="sheet-title" tabIndex={-1}>{title}</h2>
          <button class="link" onClick={onClose} data-testid="sheet-close">{closeLabel}</button>
        </div>
        {children}
      </div>
    </div>
  );
}
