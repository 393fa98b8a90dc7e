// Logging in with the 25 words.
import { inDesktopShell } from '../../desktop/desktop_setting';
import { useEffect, useState } from 'preact/hooks';
import { messageKey, RESTORE_MESSAGES } from '../../i18n/kernel_messages';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { PhraseField } from '../phrase_field';
import { PHRASE_WORDS } from '../phrase_words';

export function RestoreStep({ kernel, t, onBack, onRestored }: {
  kernel: KernelFacade; t: Translate; onBack(): void; onRestored(value: unknown): void;
}) {
  const [list, setList] = useState<string[] | null>(null);
  const [phrase, setPhrase] = useState('');
  const [complete, setComplete] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');

  useEffect(() => {
    void kernel.wordlist().then((words) => {
      if (Array.isArray(words) && words.every((w) => typeof w === 'string')) setList(words as string[]);
    }, () => {});
  }, [kernel]);

  const submit = async () => {
    if (busy || !complete) return;
    setBusy(true);
    setMessage('');
    try {
      onRestored(await kernel.restoreAccount(phrase));
    } catch (err) {
      setBusy(false);
      const key = messageKey(RESTORE_MESSAGES, err instanceof Error ? err.message : '');
      setMessage(t(key ?? 'welcome.restore-failed', { n: PHRASE_WORDS }));
    }
  };

  return (
    <section class="restore-step" aria-labelledby="restore-title">
      <h1 id="restore-title">{t(inDesktopShell() ? 'onboarding.text.restore-title-desktop' : 'onboarding.text.restore-title-web')}</h1>
      <p>{t('onboarding.text.restore-body', { n: PHRASE_WORDS })}</p>
      <p><small>{t('settings.rest.checkword')}</small></p>
      <PhraseField t={t} list={list} onChange={(p, c) => (setPhrase(p), setComplete(c))} onSubmit={submit} />
      <p class="message" role="alert" data-testid="restore-message">{message}</p>
      <div class="actions">
        <button onClick={onBack}>{t('onboarding.text.back')}</button>
        <button class="primary" disabled={busy || !complete} onClick={submit} data-testid="restore">
          {busy ? t('onboarding.text.logging-in') : t('onboarding.text.log-in')}
        </button>
      </div>
    </section>
  );
}
