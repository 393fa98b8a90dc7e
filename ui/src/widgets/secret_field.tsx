// A field for codes: one line, offered to one-time-code autofill and kept out of password
// managers, shown as discs, and never copied or cut out of.
import type { Ref } from 'preact';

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
        value={p.value}
        disabled={p.disabled}
        autoFocus={p.autoFocus}
        data-testid={p.testId}
        onInput={(e) => p.onValue(e.currentTarget.value)}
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
