// Deleting the account: what goes, asked twice, then the word DELETE typed (and the code when a
// lock is on). The kernel wipes the profile and the page starts over.
import { useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import { LOCK_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { SecretField } from '../widgets/secret_field';
import { failure, MessageNote, noNote, type Note, progress } from '../widgets/message_note';

const WORD = 'DELETE';

export function DeleteSection({ kernel, t, lockEnabled, networkDelete, keyAside }: {
  kernel: KernelFacade; t: Translate; lockEnabled: boolean; networkDelete: boolean; keyAside: boolean;
}) {
  const [stage, setStage] = useState<'closed' | 'sure' | 'type'>('closed');
  const [typed, setTyped] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Note>(noNote);
  const desktop = inDesktopShell();
  const scope = networkDelete
    ? (desktop ? 'settings.rest.delete-scope-net-desktop' : 'settings.rest.delete-scope-net-web')
    : (desktop ? 'settings.rest.delete-scope-desktop' : 'settings.rest.delete-scope-web');
  const ready = typed.trim().toUpperCase() === WORD && (!lockEnabled || code !== '');

  const remove = async () => {
    if (!ready || busy) return;
    setBusy(true);
    setMessage(progress(t('settings.rest.deleting')));
    try {
      await kernel.deleteAccount(lockEnabled ? code : null);
    } catch (e) {
      setBusy(false);
      const key = messageKey(LOCK_MESSAGES, e instanceof Error ? e.message : '');
      setMessage(failure(key ? t(key) : t('settings.text.delete-failed')));
    }
  };

  return (
    <div class="delete-account">
      <p>{t(scope)}</p>
      {stage === 'closed' && <button onClick={() => setStage('sure')} data-testid="settings-delete-open">{t('settings.action.delete-open')}</button>}
      {stage === 'sure' && (
        <div role="group" aria-label={t('settings.text.are-you-sure')}>
          <p><strong>{t('settings.text.are-you-sure')}</strong> {t('settings.text.delete-lost')}</p>
          {keyAside && <p>{t('settings.text.delete-key-aside')}</p>}
          <div class="actions">
            <button class="primary" onClick={() => setStage('closed')}>{t('settings.text.keep-account')}</button>
            <button onClick={() => setStage('type')} data-testid="settings-delete-continue">{t('settings.text.yes-continue')}</button>
          </div>
        </div>
      )}
      {stage === 'type' && (
        <form onSubmit={(e) => (e.preventDefault(), void remove())}>
          <div class="field">
            <label for="settings-delete-word">{t('settings.rest.type-word', { word: WORD })}</label>
            <input id="settings-delete-word" value={typed} autocomplete="off" onInput={(e) => setTyped(e.currentTarget.value)} data-testid="settings-delete-word" />
          </div>
          {lockEnabled && <SecretField id="settings-delete-code" label={t('settings.text.your-code')} value={code} onValue={setCode} />}
          <div class="actions">
            <button type="button" onClick={() => setStage('closed')} disabled={busy}>{t('settings.text.keep-account')}</button>
            <button class="danger" type="submit" disabled={!ready || busy} data-testid="settings-delete-now">{t('settings.rest.delete-now')}</button>
          </div>
        </form>
      )}
      <MessageNote note={message} />
    </div>
  );
}
