// The forgotten-code flow's rules: which way back the kernel offers, and what each answer of
// `forgotReset` means for the screen.

export type ForgotRoute = 'logout' | 'words';

// Anything but "words" (a time-out included) means the data must be removed.
export function readForgotRoute(answer: unknown): ForgotRoute {
  return answer === 'words' ? 'words' : 'logout';
}

export type ResetOutcome =
  | { kind: 'opening' }
  | { kind: 'logout' }
  | { kind: 'saved-not-opened'; noteKey: 'lock.forgot.result-unlock' }
  | { kind: 'refused'; messageKey: string };

const REFUSALS = new Map([
  ['short', 'lock.forgot.result-short'],
  ['panic', 'lock.forgot.result-panic'],
  ['words', 'lock.forgot.result-words'],
  ['busy', 'lock.forgot.result-busy'],
]);

export function readResetAnswer(answer: unknown): ResetOutcome {
  switch (answer) {
    case 'ok':
      return { kind: 'opening' };
    case 'off':
      return { kind: 'logout' };
    case 'unlock-fail':
      return { kind: 'saved-not-opened', noteKey: 'lock.forgot.result-unlock' };
    default:
      return { kind: 'refused', messageKey: (typeof answer === 'string' && REFUSALS.get(answer)) || 'lock.forgot.result-fail' };
  }
}
