import { describe, expect, it } from 'vitest';
import { readForgotRoute, readResetAnswer } from '../src/lock/forgot_reset';

describe('the forgotten-code flow', () => {
  it.each([['words', 'words'], ['logout', 'logout'], [null, 'logout'], ['WORDS', 'logout'], [undefined, 'logout']])(
    'route %j is %s',
    (answer, route) => expect(readForgotRoute(answer)).toBe(route),
  );

  it.each([
    ['ok', { kind: 'opening' }],
    ['off', { kind: 'logout' }],
    ['unlock-fail', { kind: 'saved-not-opened', noteKey: 'lock.forgot.result-unlock' }],
    ['short', { kind: 'refused', messageKey: 'lock.forgot.result-short' }],
    ['panic', { kind: 'refused', messageKey: 'lock.forgot.result-panic' }],
    ['words', { kind: 'refused', messageKey: 'lock.forgot.result-words' }],
    ['busy', { kind: 'refused', messageKey: 'lock.forgot.result-busy' }],
    ['fail', { kind: 'refused', messageKey: 'lock.forgot.result-fail' }],
    ['toString', { kind: 'refused', messageKey: 'lock.forgot.result-fail' }],
    [42, { kind: 'refused', messageKey: 'lock.forgot.result-fail' }],
  ])('answer %j', (answer, outcome) => expect(readResetAnswer(answer)).toEqual(outcome));
});
