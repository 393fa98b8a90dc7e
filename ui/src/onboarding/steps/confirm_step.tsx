// Three words from the card, at positions drawn with the platform's cryptographic random source.
import { useRef, useState } from 'preact/hooks';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { checkConfirmation, drawPositions } from '../confirm_words';

const MISMATCH = 'The words do not match the key card. Look at the card and try again.';
const cryptoFill = (a: Uint32Array) => void crypto.getRandomValues(a);

export function ConfirmStep({ kernel, t, phrase, onConfirmed, onBack }: {
  kernel: KernelFacade; t: Translate; phrase: string; onConfirmed(saved: boolean): void; onBack(message: string | null): void;
}) {
  const [positions] = useState(() => drawPositions(25, cryptoFill));
  const [answers, setAnswers] = useState(['', '', '']);
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const fields = [useRef<HTMLInputElement>(null), useRef<HTMLInputElement>(null), useRef<HTMLInputElement>(null)];

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    const problem = checkConfirmation(positions, answers, phrase.split(' '));
    if (problem) {
      setMessage(t(problem.key, { n: problem.n }));
      fields[problem.field].current?.focus();
      return;
    }
    setBusy(true);
    try {
      // The kernel counts positions from 0; the card shows them from 1.
      const indexes = positions.map((n) => n - 1);
      const typed = answers.map((a) => a.normalize('NFC').trim().toLowerCase());
      const result = (await kernel.confirmKeycard(indexes, typed)) as { saved?: unknown };
      onConfirmed(result?.saved === true);
    } catch (err) {
      const sentence = err instanceof Error ? err.message : '';
      onBack(t(sentence === MISMATCH ? 'onboarding.keycard.mismatch' : 'onboarding.keycard.confirm-failed'));
    }
  };

  return (
    <form class="confirm-step" onSubmit={submit} aria-labelledby="confirm-title" noValidate>
      <h1 id="confirm-title">{t('onboarding.text.confirm-words')}</h1>
      <p>{t('onboarding.text.three-words')}</p>
      {positions.map((n, i) => (
        <div class="field" key={n}>
          <label for={`confirm-${n}`}>{t('onboarding.text.word-number', { n })}</label>
          <input
            id={`confirm-${n}`}
            ref={fields[i]}
            autocomplete="off"
            autocapitalize="off"
            spellcheck={false}
            value={answers[i]}
            data-testid={`confirm-word-${n}`}
            onInput={(e) => setAnswers(answers.map((a, j) => (j === i ? e.currentTarget.value : a)))}
          />
        </div>
      ))}
      <p class="message" role="alert">{message}</p>
      <div class="actions">
        <button type="button" onClick={() => onBack(null)}>{t('onboarding.text.keycard-again')}</button>
        <button class="primary" type="submit" disabled={busy} data-testid="confirm">{t('onboarding.text.continue')}</button>
      </div>
    </form>
  );
}
