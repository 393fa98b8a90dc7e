import { describe, expect, it } from 'vitest';
import { chooseStage, type StageInputs } from '../src/shell/stage_choice';

const open: StageInputs = {
  booted: true, bootError: null, locked: false, lockEnabled: true, hasAccount: true, hasResume: false,
  onboardingOnScreen: false, onionRouted: true, netState: 'online', connectingSkipped: false,
};

describe('stage choice', () => {
  it.each([
    ['a start-up error before booting', { booted: false, bootError: 'boot.slow' }, 'boot-failed'],
    ['a late error once booted', { bootError: 'boot.slow' }, 'main'],
    ['not booted', { booted: false }, 'splash'],
    ['locked', { locked: true }, 'lock'],
    ['locked even while connecting', { locked: true, netState: 'connecting' }, 'lock'],
    ['no account with the lock on', { hasAccount: false }, 'lock'],
    ['no account, lock on, onboarding on screen', { hasAccount: false, onboardingOnScreen: true }, 'onboarding'],
    ['no account, a resume point', { hasAccount: false, hasResume: true }, 'onboarding'],
    ['no account, no lock', { hasAccount: false, lockEnabled: false }, 'onboarding'],
    ['connecting over onion routing', { netState: 'connecting' }, 'connecting'],
    ['connecting, skipped', { netState: 'connecting', connectingSkipped: true }, 'main'],
    ['connecting without onion routing', { netState: 'connecting', onionRouted: false }, 'main'],
    ['retrying', { netState: 'retrying' }, 'main'],
  ] as [string, Partial<StageInputs>, string][])('%s', (_, change, expected) => {
    expect(chooseStage({ ...open, ...change })).toBe(expected);
  });
});
