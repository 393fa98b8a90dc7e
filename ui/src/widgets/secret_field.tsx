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
  const own = useRef<HTMLInputElement | null>(null);
  // Drawn by hand, the field's text is replaced on every edit: the caret goes back to where the edit left it.
  const caret = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (caret.current === null || !own.current) return;
    own.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });
  const attach = (el: HTMLInputElement | null) => {
    own.current = el;
    if (typeof p.inputRef === 'function') p.inputRef(el);
    else if (p.inputRef) (p.inputRef as { current: HTMLInputElement | null }).current = el;
  };
  return (
    <div class="field">
      <label for={p.id}>{p.label}</label>
      <input
        id={p.id}
        ref={attach}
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
          caret.current = [...el.value.slice(0, at)].length;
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
