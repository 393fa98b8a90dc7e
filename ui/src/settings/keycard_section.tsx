// The key card again: the 25 words shown only after a warning and the code (or, without a lock,
// the promise that nobody is watching), copied only as sensitive text, and hidden again.
import { useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import { LOCK_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { CopyButton } from '../widgets/copy_button';
import { SecretField } from '../widgets/secret_field';

type Stage = 'closed' | 'confirm' | 'shown';

export function KeycardSection({ kernel, t, lockEnabled }: { kernel: KernelFacade; t: Translate; lockEnabled: boolean }) {
  const [stage, setStage] = useState<Stage>('closed');
  const [code, setCode] = useState('');
  const [alone, setAlone] = useState(false);
  const [words, setWords] = useState<string[]>([]);
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);

  const show = async () => {
    if (busy || (lockEnabled ? code === '' : !alone)) return;
    setBusy(true);
    setMessage('');
    try {
      const phrase = await kernel.getPhrase(lockEnabled ? code : '');
      if (typeof phrase !== 'string') throw new Error('');
      setWords(phrase.split(' '));
      setStage('shown');
    } catch (e) {
      const key = messageKey(LOCK_MESSAGES, e instanceof Error ? e.message : '');
      setMessage(key ? t(key) : t('settings.text.words-failed'));
    } finally {
      setCode('');
      setBusy(false);
    }
  };
  const hide = () => {
    setWords([]);
    setAlone(false);
    setStage('closed');
  };

  return (
    <div class="keycard-settings">
      <p>{t(inDesktopShell() ? 'settings.rest.words-only-desktop' : 'settings.rest.words-only-web')}</p>
      {stage === 'closed' && <button onClick={() => setStage('confirm')} data-testid="settings-show-words">{t('settings.text.show-words', { n: 25 })}</button>}
      {stage === 'confirm' && (
        <form onSubmit={(e) => (e.preventDefault(), void show())}>
          <p class="notice">{t('settings.text.words-warning')}</p>
          {lockEnabled ? (
            <SecretField id="settings-words-code" label={t('settings.text.your-code')} value={code} onValue={setCode} onEnter={show} autoFocus />
          ) : (
            <label><input type="checkbox" checked={alone} onChange={(e) => setAlone(e.currentTarget.checked)} /> {t('settings.text.alone')}</label>
          )}
          <div class="actions">
            <button type="button" onClick={hide}>{t('settings.rest.cancel')}</button>
            <button class="primary" type="submit" disabled={busy} data-testid="settings-words-confirm">{t('settings.action.show-words')}</button>
          </div>
        </form>
      )}
      {stage === 'shown' && (
        <div class="keycard">
          <ol class="words" data-testid="settings-words">{words.map((w, i) => <li key={i}><span class="w">{w}</span></li>)}</ol>
          <p class="hint">{t('settings.rest.checkword')}</p>
          <div class="actions">
            <CopyButton t={t} label={t('settings.rest.copy-words')} text={() => words.join(' ')} sensitive />
            <button onClick={hide}>{t('settings.text.hide-again')}</button>
          </div>
        </div>
      )}
      <p class="message" role="alert">{message}</p>
    </div>
  );
}
