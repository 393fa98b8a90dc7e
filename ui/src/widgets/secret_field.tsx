// A field for codes: one line, offered to one-time-code autofill and kept out of password
// managers, shown as discs, and never copied or cut out of.
import type { Ref } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { maskedText, mergeMaskedEdit } from './masked_edit';

// Engines without the text-security style get the discs drawn as text instead.
const discsByStyle = () => typeof CSS !== 'undefined' && CSS.supports('-webkit-text-security', 'disc');

export interface SecretFieldProps {
  id: string;
  label: string;
  value: string;
  onValue(value: string): void;
  onEnter?: () => void;
  disabled?: boolean;
  autoFocus?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  testId?: string;
}

export function SecretField(p: SecretFieldProps) {
  const byHand = useRef<boolean | null>(null);
  if (byHand.current === null) byHand.current = !discsByStyle();
  // Drawn by hand, the field's text is replaced on every edit: the caret goes back to where the
  // edit left it, in the field that was edited.
  const caret = useRef<{ field: HTMLInputElement; at: number } | null>(null);
  useLayoutEffect(() => {
    if (caret.current === null) return;
    caret.current.field.setSelectionRange(caret.current.at, caret.current.at);
    caret.current = null;
  });
  return (
    <div class="field">
      <label for={p.id}>{p.label}</label>
      <input
        id={p.id}
        ref={p.inputRef}
        class="secret"
        type="text"
        inputMode="text"
        autocomplete="one-time-code"
        autocapitalize="off"
        autocorrect="off"
        spellcheck={false}
        data-1p-ignore=""
        data-lpignore="true"
        data-bwignore=""
        value={byHand.current ? maskedText(p.value) : p.value}
        disabled={p.disabled}
        autoFocus={p.autoFocus}
        data-testid={p.testId}
        onInput={(e) => {
          const el = e.currentTarget;
          if (!byHand.current) return p.onValue(el.value);
          const at = el.selectionStart ?? el.value.length;
          const next = mergeMaskedEdit(p.value, el.value, at);
          caret.current = { field: el, at: [...el.value.slice(0, at)].length };
          p.onValue(next);
        }}
        onCopy={(e) => e.preventDefault()}
        onCut={(e) => e.preventDefault()}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && p.onEnter) {
            e.preventDefault();
            p.onEnter();
          }
        }}
      />
    </div>
  );
}
