// The window's stages: waiting for the single-instance lock, running, or burning down after a
// panic code. The screens proper come later; running shows the development page.
import { useEffect, useState } from 'preact/hooks';
import { DevPage } from './dev/dev_page';
import type { Translate } from './i18n/texts';
import type { KernelFacade } from './kernel/kernel_facade';
import { WaitingScreen } from './startup/waiting_screen';

export type Stage = 'starting' | 'waiting' | 'running' | 'burning';

export interface StageSource {
  current(): Stage;
  subscribe(listener: (stage: Stage) => void): () => void;
}

export function App({ stages, kernel, t }: { stages: StageSource; kernel: KernelFacade; t: Translate }) {
  const [stage, setStage] = useState<Stage>(stages.current());
  useEffect(() => {
    const unsubscribe = stages.subscribe(setStage);
    // The stage may have moved on between the first render and this subscription.
    setStage(stages.current());
    return unsubscribe;
  }, [stages]);
  if (stage === 'waiting') return <WaitingScreen />;
  if (stage === 'burning') return <div class="burn-down" data-testid="burn-down" aria-hidden="true" />;
  if (stage === 'starting') return null;
  return <DevPage kernel={kernel} t={t} />;
}
