// Forging the key: three ticks while `createAccount` runs, at least 1.2 s on screen. A failure
// resumes at the key card when an account exists after all, else returns to the welcome step.
import { clickIfWanted } from '../../platform/click_sound';
import { inDesktopShell } from '../../desktop/desktop_setting';
import { useEffect, useState } from 'preact/hooks';
import { Mark } from '../../brand/mark';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { type Account, readAccount } from '../../shell/account';
import type { Created } from '../onboarding';

const UNREADABLE = 'The key in this profile could not be read. Log in with your 25 words.';
const TICKS_MS = [280, 700];
const MIN_MS = 1200;

export function ForgingStep({ kernel, t, onForged, onResumeCard, onFailed }: {
  kernel: KernelFacade; t: Translate; onForged(created: Created): void; onResumeCard(account: Account): void; onFailed(message: string): void;
}) {
  const [ticks, setTicks] = useState(0);

  useEffect(() => {
    let live = true;
    const timers = TICKS_MS.map((ms, i) => window.setTimeout(() => live && setTicks((n) => Math.max(n, i + 1)), ms));
    const started = Date.now();
    const minimum = () => new Promise((r) => window.setTimeout(r, Math.max(0, MIN_MS - (Date.now() - started))));
    void (async () => {
      try {
        const result = (await kernel.createAccount()) as { phrase?: unknown; account?: unknown; stored?: unknown };
        await minimum();
        const account = readAccount(result.account);
        if (!live) return;
        if (!account || typeof result.phrase !== 'string') throw new Error('');
        setTicks(3);
        void navigator.storage?.persist?.().catch(() => {});
        void clickIfWanted(() => kernel.prefs());
        onForged({ phrase: result.phrase, account, stored: result.stored !== false });
      } catch (e) {
        await minimum();
        if (!live) return;
        // An account after all means the key was made: its card is shown again (the words refetched).
        const account = readAccount(await kernel.getAccount().catch(() => null));
        if (account) return onResumeCard(account);
        const message = e instanceof Error ? e.message : '';
        onFailed(message === UNREADABLE ? t('welcome.unreadable') : t('onboarding.keycard.forge-failed'));
      }
    })();
    return () => {
      live = false;
      timers.forEach((h) => window.clearTimeout(h));
    };
  }, [kernel, t]);

  const items = [inDesktopShell() ? 'onboarding.text.forge-random-desktop' : 'onboarding.text.forge-random-web', 'onboarding.text.forge-key', 'onboarding.text.forge-id'];
  return (
    <section class="forging" aria-labelledby="forging-title" aria-busy={ticks < 3}>
      <Mark size={132} forging />
      <h1 id="forging-title">{t('onboarding.text.forging')}</h1>
      <p>{t(inDesktopShell() ? 'onboarding.text.forge-local-desktop' : 'onboarding.text.forge-local-web')}</p>
      <ul class="ticks">
        {items.map((key, i) => (
          <li key={key} class={i < ticks ? 'done' : ''}>{t(key)}</li>
        ))}
      </ul>
    </section>
  );
}
