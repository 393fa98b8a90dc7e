// The code strength estimate (zxcvbn-ts with its common and English dictionaries), loaded on first
// use because its dictionaries are large. Its feedback comes as English sentences; each maps to
// one of our keys, and a sentence without a mapping is shown as it came.

export const CHECKED_LENGTH = 100;

// zxcvbn-ts's feedback ids and the keys that say the same in our words.
const WARNING_KEYS: Record<string, string> = {
  straightRow: 'warn-straight-row', keyPattern: 'warn-key-pattern', simpleRepeat: 'warn-simple-repeat',
  extendedRepeat: 'warn-extended-repeat', sequences: 'warn-sequences', recentYears: 'warn-recent-years', dates: 'warn-dates',
  topTen: 'warn-top-ten', topHundred: 'warn-top-hundred', common: 'warn-common', similarToCommon: 'warn-similar-to-common',
  wordByItself: 'warn-word-by-itself', namesByThemselves: 'warn-names-by-themselves', commonNames: 'warn-common-names',
  userInputs: 'warn-user-inputs', pwned: 'warn-pwned',
};
const SUGGESTION_KEYS: Record<string, string> = {
  l33t: 'tip-l33t', reverseWords: 'tip-reverse-words', allUppercase: 'tip-all-uppercase', capitalization: 'tip-capitalization',
  dates: 'tip-dates', recentYears: 'tip-recent-years', associatedYears: 'tip-associated-years', sequences: 'tip-sequences',
  repeated: 'tip-repeated', longerKeyboardPattern: 'tip-longer-keyboard-pattern', anotherWord: 'tip-another-word',
  useWords: 'tip-use-words', noNeed: 'tip-no-need', pwned: 'tip-pwned',
};

export interface FeedbackTranslations {
  warnings: Record<string, string>;
  suggestions: Record<string, string>;
}

// English sentence → our key, from the estimator's own English texts.
export function feedbackTable(translations: FeedbackTranslations): Map<string, string> {
  const table = new Map<string, string>();
  for (const [id, sentence] of Object.entries(translations.warnings)) {
    if (WARNING_KEYS[id]) table.set(sentence, `onboarding.strength.${WARNING_KEYS[id]}`);
  }
  for (const [id, sentence] of Object.entries(translations.suggestions)) {
    if (SUGGESTION_KEYS[id]) table.set(sentence, `onboarding.strength.${SUGGESTION_KEYS[id]}`);
  }
  return table;
}

export interface Strength {
  score: number;
  // Keys where the sentence is known, else the sentence itself.
  feedback: { key?: string; text: string }[];
  cut: boolean;
}

export type Estimate = (code: string, userInputs: string[]) => Strength;

let loading: Promise<Estimate> | null = null;

export function loadEstimator(): Promise<Estimate> {
  loading ??= (async () => {
    const [{ ZxcvbnFactory }, common, english] = await Promise.all([
      import('@zxcvbn-ts/core'),
      import('@zxcvbn-ts/language-common'),
      import('@zxcvbn-ts/language-en'),
    ]);
    const zxcvbn = new ZxcvbnFactory({
      dictionary: { ...common.dictionary, ...english.dictionary },
      graphs: common.adjacencyGraphs,
      translations: english.translations,
    });
    const table = feedbackTable(english.translations as unknown as FeedbackTranslations);
    return (code: string, userInputs: string[]) => {
      const checked = [...code].slice(0, CHECKED_LENGTH).join('');
      const result = zxcvbn.check(checked, userInputs.filter((w) => w !== ''));
      const sentences = [result.feedback.warning, ...result.feedback.suggestions].filter((s): s is string => !!s);
      return {
        score: result.score,
        feedback: sentences.map((text) => ({ key: table.get(text), text })),
        cut: [...code].length > CHECKED_LENGTH,
      };
    };
  })();
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

export function strengthLabelKey(score: number): string | null {
  if (score <= 1) return 'onboarding.strength.easy';
  if (score === 2) return 'onboarding.strength.predictable';
  return null;
}
