// "Forgot your code?": the kernel says the way back. Removing the data on this device (then
// logging in with the 25 words), or — where the kernel offers it — a new code set with the words.
import { useState } from 'preact/hooks';
import { browserTimers } from '../platform/timers';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { PhraseField } from '../onboarding/phrase_field';
import { codeTooShort, sameCode } from '../onboarding/codes';
import { SecretField } from '../widgets/secret_field';
import { readForgotRoute, readResetAnswer } from './forgot_reset';
import { withLimit } from './unlock_with_code';

const ROUTE_LIMIT_MS = 5_000;
const LOGOUT_LIMIT_MS = 15_000;
const RESET_LIMIT_MS = 60_000;

export function ForgotCode({ kernel, t, onNote }: { kernel: KernelFacade; t: Translate; onNote(note: string): void }) {
  const [view, setView] = useState<'closed' | 'confirm' | 'words'>('closed');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const [phrase, setPhrase] = useState({ text: '', complete: false, generation: 0 });
  const [code, setCode] = useState('');
  const [repeat, setRepeat] = useState('');

  const start = async () => {
    setBusy(true);
    const route = await withLimit(kernel.forgotRoute(), ROUTE_LIMIT_MS, browserTimers).then(readForgotRoute, () => 'logout' as const);
    setBusy(false);
    setMessage('');
    setView(route === 'words' ? 'words' : 'confirm');
  };

  const remove = async () => {
    setBusy(true);
    setMessage('');
    try {
      // The kernel wipes the profile and asks the page to reload.
      await withLimit(kernel.logout(), LOGOUT_LIMIT_MS, browserTimers);
    } catch {
      setBusy(false);
      setMessage(t('lock.forgot.failed'));
    }
  };

  const clearCodes = () => {
    setCode('');
    setRepeat('');
  };

  const reset = async () => {
    if (busy) return;
    if (!phrase.complete || !code || !repeat) return setMessage(t('lock.forgot.result-words'));
    if (codeTooShort(code)) return setMessage(t('lock.forgot.result-short'));
    if (!sameCode(code, repeat)) return setMessage(t('lock.forgot.result-mismatch'));
    setBusy(true);
    setMessage('');
    const answer = await withLimit(kernel.forgotReset(phrase.text, code), RESET_LIMIT_MS, browserTimers).catch(() => 'fail');
    const outcome = readResetAnswer(answer);
    if (outcome.kind === 'opening') return;
    setBusy(false);
    clearCodes();
    if (outcome.kind === 'logout') {
      setPhrase({ text: '', complete: false, generation: phrase.generation + 1 });
      setView('confirm');
    } else if (outcome.kind === 'saved-not-opened') {
      setPhrase({ text: '', complete: false, generation: phrase.generation + 1 });
      setView('closed');
      onNote(t(outcome.noteKey));
    } else {
      setMessage(t(outcome.messageKey));
    }
  };

  if (view === 'closed') {
    return (
      <button class="link" onClick={start} disabled={busy} data-testid="forgot-code">
        {t('lock.forgot.start')}
      </button>
    );
  }
  if (view === 'confirm') {
    return (
      <section class="forgot" aria-labelledby="forgot-title" data-testid="forgot-confirm">
        <p id="forgot-title">{t('lock.forgot.confirm')}</p>
        <p class="message" role="alert">{message}</p>
        <div class="actions">
          <button onClick={() => setView('closed')} disabled={busy}>{t('lock.forgot.cancel')}</button>
          <button class="primary" onClick={remove} disabled={busy} data-testid="forgot-remove">
            {busy ? t('lock.forgot.busy') : t('lock.forgot.yes')}
          </button>
        </div>
      </section>
    );
  }
  return (
    <section class="forgot" aria-labelledby="forgot-words-title">
      <p id="forgot-words-title">{t('lock.forgot.words-intro')}</p>
      <PhraseField key={phrase.generation} t={t} list={null} onChange={(text, complete) => setPhrase({ ...phrase, text, complete })} onSubmit={reset} />
      <SecretField id="forgot-new-code" label={t('lock.forgot.words-code')} value={code} onValue={setCode} disabled={busy} />
      <SecretField id="forgot-new-code-again" label={t('lock.forgot.words-repeat')} value={repeat} onValue={setRepeat} onEnter={reset} disabled={busy} />
      <p class="message" role="alert">{message}</p>
      <div class="actions">
        <button onClick={() => setView('closed')} disabled={busy}>{t('lock.forgot.cancel')}</button>
        <button class="primary" onClick={reset} disabled={busy}>{busy ? t('lock.forgot.words-busy') : t('lock.forgot.words-submit')}</button>
      </div>
      <button class="link" onClick={() => setView('confirm')} disabled={busy}>{t('lock.forgot.words-other')}</button>
    </section>
  );
}
