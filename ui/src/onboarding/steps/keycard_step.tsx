// The key card: the 25 words, blurred and hidden from screen readers while the window is hidden
// or not focused. Resuming fetches the words with `getPhrase` (10-second limit).
import { inDesktopShell } from '../../desktop/desktop_setting';
import { useEffect, useState } from 'preact/hooks';
import { browserTimers } from '../../platform/timers';
import { formatDate } from '../../i18n/dates';
import { type ErrorText, kernelErrorText } from '../../i18n/kernel_errors';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { withLimit } from '../../lock/unlock_with_code';
import { CopyButton } from '../../widgets/copy_button';
import { ErrorNote } from '../../widgets/error_note';
import { SecretField } from '../../widgets/secret_field';
import type { Created } from '../onboarding';

const PHRASE_LIMIT_MS = 10_000;

function useWindowFocused(): boolean {
  const read = () => document.visibilityState === 'visible' && document.hasFocus();
  const [focused, setFocused] = useState(read);
  useEffect(() => {
    const check = () => setFocused(read());
    const names = ['focus', 'blur', 'pageshow', 'pagehide'];
    names.forEach((n) => window.addEventListener(n, check));
    document.addEventListener('visibilitychange', check);
    return () => {
      names.forEach((n) => window.removeEventListener(n, check));
      document.removeEventListener('visibilitychange', check);
    };
  }, []);
  return focused;
}


export function KeycardStep({ kernel, t, created, onPhrase, onSaved }: {
  kernel: KernelFacade; t: Translate; created: Created; onPhrase(phrase: string): void; onSaved(): void;
}) {
  // 'code': the app lock is already on, so the words are shown only for the code (asking with
  // an empty one would count as a wrong code towards the wait).
  const [state, setState] = useState<'loading' | 'code' | 'ready' | 'failed'>(created.phrase ? 'ready' : 'loading');
  const [code, setCode] = useState('');
  const [codeError, setCodeError] = useState<ErrorText | null>(null);
  const [frozen, setFrozen] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const focused = useWindowFocused();
  const words = created.phrase ? created.phrase.split(' ') : [];

  useEffect(() => {
    void kernel.prefs().then((p) => setFrozen((p as { settingsFrozen?: unknown })?.settingsFrozen === true), () => {});
  }, [kernel]);

  const fetchPhrase = (withCode: string) =>
    withLimit(kernel.getPhrase(withCode), PHRASE_LIMIT_MS, browserTimers).then((phrase) => {
      const count = typeof phrase === 'string' && phrase.trim() ? phrase.trim().split(/\s+/).length : 0;
      if (count === 25) {
        onPhrase((phrase as string).trim().split(/\s+/).join(' '));
        setState('ready');
      } else setState(count === 0 ? 'loading' : 'failed');
    });

  useEffect(() => {
    if (created.phrase && attempt === 0) return;
    setState('loading');
    void withLimit(kernel.lockState(), PHRASE_LIMIT_MS, browserTimers).then(
      (view) => {
        if ((view as { enabled?: unknown } | null)?.enabled === true) setState('code');
        else fetchPhrase('').catch(() => setState('failed'));
      },
      () => setState('failed'),
    );
  }, [kernel, attempt]);

  const showWithCode = () => {
    if (code === '') return;
    setCodeError(null);
    fetchPhrase(code).catch((e) => {
      setCode('');
      setCodeError(kernelErrorText(t, e, { general: 'onboarding.keycard.failed' }));
    });
  };

  const id = created.account.id;
  const hidden = !focused;
  return (
    <section class="keycard-step" aria-labelledby="keycard-title">
      <h1 id="keycard-title">{t('onboarding.text.your-keycard')}</h1>
      <p>{t('onboarding.text.keycard-moment')}</p>
      {frozen && <p class="notice" role="status">{t('onboarding.keycard.frozen')}</p>}
      {!created.stored && <p class="notice" role="status">{t('onboarding.text.not-stored')}</p>}
      {state === 'loading' && <p aria-busy="true">{t('onboarding.keycard.loading')}</p>}
      {state === 'code' && (
        <form class="keycard-code" onSubmit={(e) => (e.preventDefault(), showWithCode())}>
          <SecretField id="keycard-code" label={t('onboarding.text.your-code')} value={code} onValue={setCode} onEnter={showWithCode}
            autoFocus testId="keycard-code" />
          <ErrorNote error={codeError} />
          <button type="submit" disabled={code === ''} data-testid="keycard-show">{t('onboarding.text.continue')}</button>
        </form>
      )}
      {state === 'failed' && (
        <p role="alert">
          {t('onboarding.keycard.failed')} <button onClick={() => setAttempt((n) => n + 1)}>{t('onboarding.text.try-again')}</button>
        </p>
      )}
      {state === 'ready' && (
        <div class="keycard" data-testid="keycard">
          <header>
            <strong>{t('onboarding.text.keycard-title')}</strong>
            <span>{t('onboarding.text.private-never-share')}</span>
          </header>
          <ol class={`words${hidden ? ' hidden' : ''}`} aria-hidden={hidden} data-testid="keycard-words">
            {words.map((w, i) => (
              <li key={i}>
                <span class="n">{i + 1}</span> <span class="w">{w}</span>
              </li>
            ))}
          </ol>
          {hidden && <p class="blur-note">{t('onboarding.text.hidden-unfocused')}</p>}
          <footer>
            <span title={t('onboarding.text.id-ends')} class="mono">{`${id.slice(0, 4)} ··· ${id.slice(-4)}`}</span>
            {created.account.createdAt !== null && (
              <span>{t('onboarding.text.created', { when: formatDate(document.documentElement.lang, created.account.createdAt) })}</span>
            )}
          </footer>
          <p>{t('onboarding.text.checked-locally', { n: 25 })}</p>
        </div>
      )}
      <p>{t('settings.rest.checkword')}</p>
      <p class="warning">
        {t('onboarding.text.words-only-way')} {t(inDesktopShell() ? 'onboarding.text.lose-both-desktop' : 'onboarding.text.lose-both-web')}
      </p>
      <div class="actions">
        {state === 'ready' && <CopyButton t={t} label={t('settings.rest.copy-words')} text={() => words.join(' ')} sensitive />}
        <button class="primary" disabled={state !== 'ready'} onClick={onSaved} data-testid="saved-them">
          {t('onboarding.text.saved-them')}
        </button>
      </div>
    </section>
  );
}
