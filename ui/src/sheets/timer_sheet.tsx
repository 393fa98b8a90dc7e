// Disappearing messages for one chat: off, or one of the fixed times after which new messages
// vanish from both devices.
import { useState } from 'preact/hooks';
import { type ErrorText, kernelErrorText } from '../i18n/kernel_errors';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { ErrorNote } from '../widgets/error_note';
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

// One button per choice: pressing one sets it and closes the sheet; the arrow keys only move
// between them (a radio group would choose on every arrow key and close at the first one).
export function TimerSheet({ kernel, t, peer, current, onClose }: { kernel: KernelFacade; t: Translate; peer: string; current: number; onClose(): void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<ErrorText | null>(null);
  const choose = async (ms: number) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await kernel.setDisappear(peer, ms);
      onClose();
    } catch (e) {
      setError(kernelErrorText(t, e));
      setBusy(false);
    }
  };
  const moveWithArrows = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const buttons = [...(e.currentTarget as HTMLElement).querySelectorAll<HTMLButtonElement>('button')];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at === -1) return;
    e.preventDefault();
    buttons[(at + (e.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length].focus();
  };
  return (
    <Sheet title={t('security.timer-title')} closeLabel={t('sheet.close')} onClose={onClose} testId="timer-sheet">
      <p>{t('security.timer-intro')}</p>
      <div class="timer-choices" role="group" aria-labelledby="timer-legend" onKeyDown={moveWithArrows}>
        <p id="timer-legend" class="legend">{t('security.timer-legend')}</p>
        {TIMER_CHOICES.map(([ms, key, values]) => (
          <button key={ms} type="button" class={current === ms ? 'choice chosen' : 'choice'} aria-pressed={current === ms}
            aria-disabled={busy} onClick={() => void choose(ms)} data-testid={`timer-${ms}`}>
            {t(key, values)}
          </button>
        ))}
      </div>
      <ErrorNote error={error} testId="timer-error" />
    </Sheet>
  );
}
