// A modal sheet: a title, a close button, Escape and a press that starts and ends on the backdrop
// close it, and the keyboard focus stays inside while it is open (see modal_focus.ts).
import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';
import { useModalFocus } from './modal_focus';

// `focus` names the element to start on (a selector inside the sheet); by default the title.
// Without `closeLabel` the head has no close button: a form that ends in its own Cancel.
export function Sheet({ title, closeLabel, onClose, children, testId, focus }: {
  title: string; closeLabel?: string; onClose(): void; children: ComponentChildren; testId?: string; focus?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const pressStartedOnBackdrop = useRef(false);
  const keepFocus = useModalFocus(box, { initial: focus ?? 'h2', onEscape: onClose });

  return (
    <div class="dialog-backdrop" onPointerDown={(e) => (pressStartedOnBackdrop.current = e.target === e.currentTarget)}
      onPointerUp={(e) => pressStartedOnBackdrop.current && e.target === e.currentTarget && onClose()}>
      <div class="dialog sheet" role="dialog" aria-modal="true" aria-labelledby="sheet-title" ref={box} onKeyDown={keepFocus} data-testid={testId}>
        <div class="sheet-head">
          <h2 id="sheet-title" tabIndex={-1}>{title}</h2>
          {closeLabel !== undefined && <button class="link" onClick={onClose} data-testid="sheet-close">{closeLabel}</button>}
        </div>
        {children}
      </div>
    </div>
  );
}
