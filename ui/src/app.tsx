// The window's stages: waiting for the single-instance lock, running, or burning down after a
// panic code.
import type { ComponentChild } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { Translate } from './i18n/texts';
import { WaitingScreen } from './startup/waiting_screen';

export type Stage = 'starting' | 'waiting' | 'running' | 'burning';

export interface StageSource {
  current(): Stage;
  subscribe(listener: (stage: Stage) => void): () => void;
}

export function App({ stages, running, t, language }: { stages: StageSource; running: () => ComponentChild; t: Translate; language: string }) {
  const [stage, setStage] = useState<Stage>(stages.current());
  useEffect(() => {
    const unsubscribe = stages.subscribe(setStage);
    // The stage may have moved on between the first render and this subscription.
    setStage(stages.current());
    return unsubscribe;
  }, [stages]);
  if (stage === 'waiting') return <WaitingScreen t={t} language={language} />;
  if (stage === 'burning') return <div class="burn-down" data-testid="burn-down" aria-hidden="true" />;
  if (stage === 'starting') return null;
  return <>{running()}</>;
}
