// Disappearing messages for one chat: off, or one of the fixed times after which new messages
// vanish from both devices.
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';

export const TIMER_CHOICES: ReadonlyArray<readonly [number, string, Record<string, number>?]> = [
  [0, 'security.timer-off'],
  [300_000, 'security.timer-minutes', { n: 5 }],
  [3_600_000, 'security.timer-hours-one'],
  [28_800_000, 'security.timer-hours', { n: 8 }],
  [86_400_000, 'security.timer-days-one'],
  [604_800_000, 'security.timer-weeks-one'],
  [2_419_200_000, 'security.timer-weeks', { n: 4 }],
];

// A timer that is not one of the choices, written short: minutes, hours or days, rounded.
export function timerText(t: Translate, ms: number): string {
  const choice = TIMER_CHOICES.find(([value]) => value === ms);
  if (choice) return t(choice[1], choice[2]);
  if (ms < 3_600_000) return t('security.timer-short-min', { n: Math.round(ms / 60_000) });
  if (ms < 86_400_000) return t('security.timer-short-h', { n: Math.round(ms / 3_600_000) });
  return t('security.timer-short-d', { n: Math.round(ms / 86_400_000) });
}

export function TimerSheet({ kernel, t, peer, current, onClose }: { kernel: KernelFacade; t: Translate; peer: string; current: number; onClose(): void }) {
  const choose = async (ms: number) => {
    await kernel.setDisappear(peer, ms).catch(() => {});
    onClose();
  };
  return (
    <Sheet title={t('security.timer-title')} closeLabel={t('sheet.close')} onClose={onClose} testId="timer-sheet">
      <p>{t('security.timer-intro')}</p>
      <fieldset class="timer-choices">
        <legend>{t('security.timer-legend')}</legend>
        {TIMER_CHOICES.map(([ms, key, values]) => (
          <label key={ms}>
            <input type="radio" name="timer" checked={current === ms} onChange={() => void choose(ms)} data-testid={`timer-${ms}`} />
            {t(key, values)}
          </label>
        ))}
      </fieldset>
    </Sheet>
  );
}
