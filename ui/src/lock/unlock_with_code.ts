// Opening a locked profile with the code: the progress texts while the kernel derives the key, the
// 25-second limit, and what a failure says. The kernel may still finish after the limit; the
// screen then offers a reload, which finds the profile as the kernel left it.
import { kernelErrorText } from '../i18n/kernel_errors';
import type { Translate } from '../i18n/texts';
import type { Timers } from '../platform/timers';

export const UNLOCK_LIMIT_MS = 25_000;
export const LOCK_STATE_LIMIT_MS = 5_000;
export const PHASES: readonly { atMs: number; key: string }[] = [
  { atMs: 0, key: 'lock.text.phase-check' },
  { atMs: 1_500, key: 'lock.text.phase-keys' },
  { atMs: 8_000, key: 'lock.text.phase-slow' },
];
export const READ_ERROR = 'Delivery is paused because storage could not be read';

export type { Timers } from '../platform/timers';

export interface LockView {
  enabled: boolean;
  locked: boolean;
  retryAt?: number;
  readError?: boolean;
}

export function readLockView(value: unknown): LockView | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.locked !== 'boolean') return null;
  const view: LockView = { enabled: v.enabled === true, locked: v.locked };
  if (typeof v.retryAt === 'number' && Number.isFinite(v.retryAt)) view.retryAt = v.retryAt;
  if (v.readError === true) view.readError = true;
  return view;
}

export class TimedOut extends Error {}

export function withLimit<T>(work: Promise<T>, ms: number, timers: Timers): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const handle = timers.set(() => reject(new TimedOut()), ms);
    work.then(
      (v) => {
        timers.clear(handle);
        resolve(v);
      },
      (e) => {
        timers.clear(handle);
        reject(e);
      },
    );
  });
}

export type UnlockOutcome =
  | { kind: 'opened'; view: LockView }
  | { kind: 'still-locked'; view: LockView }
  | { kind: 'timed-out' }
  // `detail`: the kernel's own words when they could not be translated (English).
  | { kind: 'failed'; message: string | null; detail: string | null; view: LockView | null; readError: boolean };

export interface UnlockKernel {
  unlock(code: string): Promise<unknown>;
  lockState(): Promise<unknown>;
}

export async function unlockWithCode(kernel: UnlockKernel, code: string, t: Translate, timers: Timers,
  onPhase: (text: string) => void): Promise<UnlockOutcome> {
  const phaseTimers = PHASES.map((p) => timers.set(() => onPhase(t(p.key)), p.atMs));
  try {
    const view = readLockView(await withLimit(kernel.unlock(code), UNLOCK_LIMIT_MS, timers));
    if (!view) return { kind: 'failed', message: t('lock.unlock-failed'), detail: null, view: null, readError: false };
    return view.locked ? { kind: 'still-locked', view } : { kind: 'opened', view };
  } catch (e) {
    if (e instanceof TimedOut) return { kind: 'timed-out' };
    const sentence = e instanceof Error ? e.message : String(e);
    const readError = sentence === READ_ERROR;
    // Known sentences are translated; any other becomes the general failure, its words kept as detail.
    const shown = readError ? null : kernelErrorText(t, sentence, { general: 'lock.unlock-failed' });
    let view: LockView | null = null;
    try {
      view = readLockView(await withLimit(kernel.lockState(), LOCK_STATE_LIMIT_MS, timers));
    } catch {
      view = null;
    }
    return { kind: 'failed', message: shown?.text ?? null, detail: shown?.detail ?? null, view, readError: readError || view?.readError === true };
  } finally {
    for (const handle of phaseTimers) timers.clear(handle);
  }
}

// The wrong-code wait, or null once it is over.
export function waitText(t: Translate, retryAt: number | undefined, now: number): string | null {
  if (retryAt === undefined || retryAt <= now) return null;
  return t('lock.text.wait', { seconds: Math.ceil((retryAt - now) / 1000) });
}
