import { describe, expect, it } from 'vitest';
import { translations } from '@zxcvbn-ts/language-en';
import { en } from '../src/i18n/dictionaries/en';
import { feedbackTable, loadEstimator, strengthLabelKey } from '../src/onboarding/strength';

describe('code strength', () => {
  it('maps every sentence the estimator can say to one of our keys', () => {
    const table = feedbackTable(translations as never);
    const sentences = [...Object.values(translations.warnings), ...Object.values(translations.suggestions)];
    expect(sentences).toHaveLength(30);
    for (const sentence of sentences) {
      const key = table.get(sentence as string);
      expect(key, sentence as string).toBeDefined();
      expect(en[key as string], key).toBeTruthy();
    }
  });

  it('rates common and personal codes low, with advice in our keys', async () => {
    const estimate = await loadEstimator();
    const common = estimate('qwerty', []);
    expect(common.score).toBe(0);
    expect(common.feedback[0].key).toBe('onboarding.strength.warn-top-ten');
    const personal = estimate('ada05ab12cd', ['ada', '05ab12cd']);
    const long = estimate('tarn shelf marigold gravel ferry quilt', []);
    expect(personal.score).toBeLessThan(long.score);
    expect(long.score).toBe(4);
  });

  it('checks only the first 100 characters and says so', async () => {
    const estimate = await loadEstimator();
    expect(estimate('a'.repeat(150), []).cut).toBe(true);
    expect(estimate('a'.repeat(100), []).cut).toBe(false);
  });

  it.each([[0, 'onboarding.strength.easy'], [1, 'onboarding.strength.easy'], [2, 'onboarding.strength.predictable'], [3, null], [4, null]])(
    'score %i is labelled %s',
    (score, key) => expect(strengthLabelKey(score)).toBe(key),
  );
});
