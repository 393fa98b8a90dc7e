// Which of the stage screens the window shows, evaluated on every change; the first rule that
// holds wins.

export type StageScreen = 'boot-failed' | 'splash' | 'lock' | 'connecting' | 'main' | 'onboarding';

export interface StageInputs {
  booted: boolean;
  bootError: string | null;
  locked: boolean;
  lockEnabled: boolean;
  hasAccount: boolean;
  hasResume: boolean;
  onboardingOnScreen: boolean;
  onionRouted: boolean;
  netState: string | null;
  connectingSkipped: boolean;
}

export function chooseStage(s: StageInputs): StageScreen {
  if (s.bootError !== null && !s.booted) return 'boot-failed';
  if (!s.booted) return 'splash';
  if (s.locked || (!s.hasAccount && !s.hasResume && s.lockEnabled && !s.onboardingOnScreen)) return 'lock';
  if (s.hasAccount && s.onionRouted && s.netState === 'connecting' && !s.connectingSkipped) return 'connecting';
  if (s.hasAccount) return 'main';
  return 'onboarding';
}
