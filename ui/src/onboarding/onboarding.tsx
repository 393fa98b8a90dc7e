// Onboarding as a state machine over its steps: create (forging, key card, confirm, address,
// protect, panic) or restore (the 25 words, then protect). An interrupted onboarding resumes at the
// key card or at the code step.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { type Account, readAccount } from '../shell/account';
import { AddressStep } from './steps/address_step';
import { ConfirmStep } from './steps/confirm_step';
import { ForgingStep } from './steps/forging_step';
import { KeycardStep } from './steps/keycard_step';
import { PanicStep } from './steps/panic_step';
import { ProtectStep } from './steps/protect_step';
import { RestoreStep } from './steps/restore_step';
import { WelcomeStep } from './steps/welcome_step';

export type ResumeAt = 'keycard' | 'protect';
export type Step = 'welcome' | 'forging' | 'keycard' | 'confirm' | 'address' | 'protect' | 'panic' | 'restore';

const PROGRESS: Partial<Record<Step, number>> = { forging: 1, keycard: 2, confirm: 3, address: 4 };
const PROGRESS_KEYS = ['onboarding.step.key', 'onboarding.step.keycard', 'onboarding.step.confirm', 'onboarding.step.name'];

export interface OnboardingProps {
  kernel: KernelFacade;
  t: Translate;
  resume: { account: Account; at: ResumeAt } | null;
  unreadableAtStart: boolean;
  onActive(active: boolean): void;
  onFinished(account: Account): void;
}

export interface Created {
  phrase: string | null;
  account: Account;
  stored: boolean;
}

export function Onboarding({ kernel, t, resume, unreadableAtStart, onActive, onFinished }: OnboardingProps) {
  const [step, setStep] = useState<Step>(resume ? resume.at : 'welcome');
  const [created, setCreated] = useState<Created | null>(resume ? { phrase: null, account: resume.account, stored: true } : null);
  const [restored, setRestored] = useState(false);
  const [resumedAtProtect] = useState(resume?.at === 'protect');
  const [notice, setNotice] = useState<string | null>(null);
  const [unsaved, setUnsaved] = useState(false);

  useEffect(() => {
    onActive(true);
    return () => onActive(false);
  }, [onActive]);

  const go = (next: Step, message: string | null = null) => {
    setNotice(message);
    setStep(next);
  };
  const account = created?.account ?? null;
  const progress = PROGRESS[step];

  // A new step takes the focus, so that a keyboard or screen-reader user is not left on a button
  // that has gone: the step's own field when it took the focus itself, else its heading.
  const box = useRef<HTMLElement>(null);
  const firstStep = useRef(true);
  useEffect(() => {
    if (firstStep.current) {
      firstStep.current = false;
      return;
    }
    const main = box.current;
    if (!main || main.contains(document.activeElement)) return;
    const heading = main.querySelector<HTMLElement>('h1, h2');
    if (!heading) return;
    heading.tabIndex = -1;
    heading.focus();
  }, [step]);

  return (
    <main class="onboarding" data-testid={`onboarding-${step}`} ref={box}>
      {progress !== undefined && (
        <nav class="progress-dots" aria-label={t('onboarding.step.of', { n: progress, total: 4 })}>
          <ol>
            {PROGRESS_KEYS.map((key, i) => (
              <li key={key} class={i + 1 === progress ? 'current' : i + 1 < progress ? 'done' : ''} aria-current={i + 1 === progress ? 'step' : undefined}>
                {t(key)}
              </li>
            ))}
          </ol>
          <p>{t('onboarding.step.of', { n: progress, total: 4 })}</p>
        </nav>
      )}
      {notice && <p class="notice" role="alert">{notice}</p>}
      {step === 'welcome' && (
        <WelcomeStep kernel={kernel} t={t} unreadableAtStart={unreadableAtStart} onCreate={() => go('forging')} onRestore={() => go('restore')} />
      )}
      {step === 'forging' && (
        <ForgingStep
          kernel={kernel}
          t={t}
          onForged={(result) => {
            setCreated(result);
            go('keycard');
          }}
          onResumeCard={(acc) => {
            setCreated({ phrase: null, account: acc, stored: true });
            go('keycard');
          }}
          onFailed={(message) => go('welcome', message)}
        />
      )}
      {step === 'keycard' && created && (
        <KeycardStep kernel={kernel} t={t} created={created} onPhrase={(phrase) => setCreated({ ...created, phrase })} onSaved={() => go('confirm')} />
      )}
      {step === 'confirm' && created?.phrase && (
        <ConfirmStep
          kernel={kernel}
          t={t}
          phrase={created.phrase}
          onConfirmed={(saved) => {
            setUnsaved(!saved);
            go('address');
          }}
          onBack={(message) => go('keycard', message)}
        />
      )}
      {step === 'address' && account && (
        <AddressStep
          kernel={kernel}
          t={t}
          account={account}
          unsaved={unsaved}
          onNamed={(acc) => {
            setCreated({ ...(created as Created), account: acc });
            // Resumed at the key card of a profile whose lock is already on: nothing left to set.
            void kernel.lockPending().then((pending) => (pending === false ? onFinished(acc) : go('protect')), () => go('protect'));
          }}
        />
      )}
      {step === 'protect' && account && (
        <ProtectStep
          kernel={kernel}
          t={t}
          account={account}
          resumed={resumedAtProtect}
          onProtected={(offerPanic) => (offerPanic && !restored ? go('panic') : onFinished(account))}
        />
      )}
      {step === 'panic' && account && <PanicStep kernel={kernel} t={t} onDone={() => onFinished(account)} />}
      {step === 'restore' && (
        <RestoreStep
          kernel={kernel}
          t={t}
          onBack={() => go('welcome')}
          onRestored={(value) => {
            const acc = readAccount(value);
            if (!acc) return;
            setRestored(true);
            setCreated({ phrase: null, account: acc, stored: (value as { stored?: unknown }).stored !== false });
            go('protect');
          }}
        />
      )}
    </main>
  );
}
