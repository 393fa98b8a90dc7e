// The 25-slot phrase field: typing, pasting a whole list, word-list suggestions and corrections.
import { useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import {
  cleanTyped, correctionLines, isBadSlot, isComplete, joinedPhrase, PHRASE_WORDS, splitPasted, spreadWords, suggestionsFor,
} from './phrase_words';

export interface PhraseFieldProps {
  t: Translate;
  list: readonly string[] | null;
  onChange(phrase: string, complete: boolean): void;
  onSubmit(): void;
}

export function PhraseField({ t, list, onChange, onSubmit }: PhraseFieldProps) {
  const [slots, setSlots] = useState<string[]>(() => Array<string>(PHRASE_WORDS).fill(''));
  const [typing, setTyping] = useState<number | null>(null);
  const [allFilled, setAllFilled] = useState(false);
  const inputs = useRef<(HTMLInputElement | null)[]>([]);
  const known = list ? new Set(list) : null;

  const update = (next: string[], pasted = false) => {
    setSlots(next);
    const complete = isComplete(next, known);
    setAllFilled(pasted && complete && known !== null);
    onChange(joinedPhrase(next), complete);
  };
  const focus = (i: number) => inputs.current[Math.max(0, Math.min(PHRASE_WORDS - 1, i))]?.focus();

  const spread = (i: number, words: string[]) => {
    const next = spreadWords(slots, i, words);
    update(next, true);
    const firstEmpty = next.indexOf('');
    focus(firstEmpty === -1 ? PHRASE_WORDS - 1 : firstEmpty);
  };

  const take = (i: number, word: string) => {
    update(slots.map((s, j) => (j === i ? word : s)));
  };
  // The suggestion the arrow keys have moved to; Space, Enter and Tab take it.
  const [chosen, setChosen] = useState(0);

  const onKeyDown = (i: number, e: KeyboardEvent) => {
    const word = slots[i];
    const offer = list && word && !known?.has(word) ? suggestionsFor(word, list) : [];
    const pick = offer[Math.min(chosen, offer.length - 1)];
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && offer.length > 0) {
      e.preventDefault();
      setChosen((c) => (Math.min(c, offer.length - 1) + (e.key === 'ArrowDown' ? 1 : offer.length - 1)) % offer.length);
    } else if (e.key === ' ' || e.key === 'Enter') {
      e.preventDefault();
      if (pick !== undefined) take(i, pick);
      const filled = slots.every((s, j) => (j === i ? (pick ?? word) : s) !== '');
      if (e.key === 'Enter' && (i === PHRASE_WORDS - 1 || filled)) onSubmit();
      else focus(i + 1);
    } else if (e.key === 'Tab' && !e.shiftKey && pick !== undefined) {
      take(i, pick);
    } else if (e.key === 'Backspace' && word === '' && i > 0) {
      e.preventDefault();
      focus(i - 1);
    }
  };

  const suggestions = typing !== null && list ? suggestionsFor(slots[typing], list).filter((w) => w !== slots[typing]) : [];
  const corrections = list ? correctionLines(slots, typing, list) : { lines: [], more: 0 };

  return (
    <fieldset class="phrase-field" data-testid="phrase-field">
      <legend>{t('phrase.label')}</legend>
      <ol class="slots">
        {slots.map((word, i) => {
          const bad = isBadSlot(slots, i, typing, known, list ?? []);
          return (
            <li key={i} class={bad ? 'bad' : ''}>
              <label for={`phrase-${i + 1}`}>{i + 1}</label>
              <input
                id={`phrase-${i + 1}`}
                ref={(el) => {
                  inputs.current[i] = el;
                }}
                value={word}
                autocomplete="off"
                autocapitalize="off"
                spellcheck={false}
                aria-label={t('phrase.slot', { n: i + 1 })}
                aria-invalid={bad}
                data-testid={`phrase-${i + 1}`}
                aria-controls={typing === i && suggestions.length > 0 ? 'phrase-suggestions' : undefined}
                aria-activedescendant={typing === i && suggestions.length > 0 ? `phrase-suggestion-${Math.min(chosen, suggestions.length - 1)}` : undefined}
                onFocus={() => (setTyping(i), setChosen(0))}
                onBlur={() => setTyping(null)}
                onKeyDown={(e) => onKeyDown(i, e)}
                onPaste={(e) => {
                  const words = splitPasted(e.clipboardData?.getData('text') ?? '');
                  if (words.length > 1) {
                    e.preventDefault();
                    spread(i, words);
                  }
                }}
                onInput={(e) => {
                  const raw = e.currentTarget.value;
                  const words = splitPasted(raw);
                  if (words.length > 1) spread(i, words);
                  else update(slots.map((s, j) => (j === i ? cleanTyped(raw) : s)));
                  setChosen(0);
                }}
              />
            </li>
          );
        })}
      </ol>
      {suggestions.length > 0 && typing !== null && (
        <ul class="suggestions" id="phrase-suggestions" role="listbox" aria-label={t('phrase.suggestions')}>
          {suggestions.map((w, k) => (
            <li key={w} id={`phrase-suggestion-${k}`} role="option" aria-selected={k === Math.min(chosen, suggestions.length - 1)}
              class={k === Math.min(chosen, suggestions.length - 1) ? 'chosen' : ''}
              onMouseDown={(e) => e.preventDefault()} onClick={() => take(typing, w)} data-testid="phrase-suggestion">
              {w}
            </li>
          ))}
        </ul>
      )}
      {corrections.lines.map((line) => (
        <p key={line.index} class="correction" role="status">
          {t('phrase.bad-slot', { n: line.index + 1 })}{' '}
          {line.candidates.length > 0 ? (
            <>
              {t('phrase.did-you-mean')}{' '}
              {line.candidates.map((w) => (
                <button type="button" key={w} onClick={() => take(line.index, w)}>{w}</button>
              ))}
            </>
          ) : (
            t('phrase.check-card')
          )}
        </p>
      ))}
      {corrections.more > 0 && <p class="correction">{t('phrase.more', { n: corrections.more })}</p>}
      {allFilled && <p role="status" data-testid="phrase-all-filled">{t('phrase.all-filled', { n: PHRASE_WORDS })}</p>}
    </fieldset>
  );
}
