// The strength meter under a new code: a five-step bar, a label for weak codes and the
// estimator's advice. The estimator loads on first use; each estimate waits for 120 ms of quiet.
import { useEffect, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { loadEstimator, type Strength, strengthLabelKey } from './strength';

const QUIET_MS = 120;

export function StrengthMeter({ t, code, userInputs }: { t: Translate; code: string; userInputs: string[] }) {
  const [strength, setStrength] = useState<Strength | null>(null);
  const [checking, setChecking] = useState(false);
  const inputs = userInputs.join('\n');

  useEffect(() => {
    if (code === '') {
      setStrength(null);
      return;
    }
    let live = true;
    setChecking(true);
    const timer = window.setTimeout(() => {
      loadEstimator().then(
        (estimate) => {
          if (!live) return;
          setStrength(estimate(code, inputs.split('\n')));
          setChecking(false);
        },
        () => live && setChecking(false),
      );
    }, QUIET_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [code, inputs]);

  if (code === '') return null;
  const label = strength ? strengthLabelKey(strength.score) : null;
  return (
    <div class="strength" aria-live="polite" data-testid="strength">
      <div class={`bar score-${strength?.score ?? 0}`} aria-hidden="true">
        {[0, 1, 2, 3, 4].map((i) => (
          <span key={i} class={strength && i <= strength.score ? 'on' : ''} />
        ))}
      </div>
      {checking && !strength && <p>{t('onboarding.strength.checking')}</p>}
      {label && <p class="label">{t(label)}</p>}
      {strength?.feedback.map((f) => (
        <p key={f.text} class="advice">{f.key ? t(f.key) : f.text}</p>
      ))}
      {strength?.cut && <p class="advice">{t('onboarding.strength.limit')}</p>}
    </div>
  );
}
