// The app lock in the settings: turning it on, changing or removing the code, locking at once,
// and how long kestrix may stay unused before it locks itself.
import { useEffect, useState } from 'preact/hooks';
import { LOCK_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { type LockView, readLockView } from '../lock/unlock_with_code';
import { codeTooShort, sameCode } from '../onboarding/codes';
import { StrengthMeter } from '../onboarding/strength_meter';
import { IDLE_CHOICES, idleMinutes } from '../shell/idle_lock';
import { SecretField } from '../widgets/secret_field';
import { settingsExtraTexts } from './settings_texts';
import { failure, MessageNote, noNote, type Note, progress } from '../widgets/message_note';

type Form = 'none' | 'set' | 'change' | 'remove';

// `openRequest`: each new value opens the form that turns the lock on (the panic card asks for it).
export function AppLockSection({ kernel, t, language, lock, onLock, onIdleChange, openRequest = 0 }: {
  kernel: KernelFacade; t: Translate; language: string; lock: LockView; onLock(view: LockView): void; onIdleChange(minutes: number): void;
  openRequest?: number;
}) {
  const [form, setForm] = useState<Form>('none');
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [message, setMessage] = useState<Note>(noNote);
  const [busy, setBusy] = useState(false);
  const [idle, setIdle] = useState<number | null>(null);
  const extra = settingsExtraTexts(language);

  useEffect(() => {
    let live = true;
    void kernel.getUiPrefs().then(idleMinutes, () => 0).then((m) => live && setIdle(m));
    return () => {
      live = false;
    };
  }, [kernel]);

  const open = (which: Form) => {
    setForm(which);
    setCurrent('');
    setNext('');
    setRepeat('');
    setMessage(noNote);
  };

  useEffect(() => {
    if (openRequest > 0 && !lock.enabled) open('set');
  }, [openRequest]);

  const submit = async () => {
    if (busy) return;
    if (form !== 'remove') {
      if (codeTooShort(next)) return setMessage(failure(t('lock.error.code-short')));
      if (!sameCode(next, repeat)) return setMessage(failure(t('settings.text.codes-differ')));
    }
    setBusy(true);
    setMessage(noNote);
    try {
      const answer = await kernel.setLock(form === 'set' ? null : current, form === 'remove' ? null : next);
      const view = readLockView(answer);
      if (!view) throw new Error('');
      open('none');
      onLock(view);
      if (view.enabled) setMessage(progress(t('settings.text.lock-on')));
    } catch (err) {
      const key = messageKey(LOCK_MESSAGES, err instanceof Error ? err.message : '');
      setMessage(failure(key ? t(key) : t('settings.text.lock-failed')));
    } finally {
      setBusy(false);
    }
  };

  const chooseIdle = async (minutes: number) => {
    const before = idle;
    setIdle(minutes);
    const answer = (await kernel.uiPrefsOp({ kind: 'idleLock', minutes }).catch(() => null)) as { ok?: unknown } | null;
    if (answer?.ok === true) onIdleChange(minutes);
    else setIdle(before);
  };

  const lockNow = async () => {
    const view = readLockView(await kernel.lockNow().catch(() => null));
    if (view) onLock(view);
  };

  return (
    <div class="app-lock" data-testid="app-lock-section">
      <p>{t(lock.enabled ? 'settings.text.lock-every-start' : 'settings.text.lock-intro')}</p>
      {form === 'none' && (
        <div class="actions">
          {lock.enabled ? (
            <>
              <button onClick={lockNow} data-testid="settings-lock-now">{t('settings.action.lock-now')}</button>
              <button onClick={() => open('change')} data-testid="settings-change-code">{t('settings.action.change-code')}</button>
              <button onClick={() => open('remove')} data-testid="settings-remove-lock">{t('settings.action.remove-lock')}</button>
            </>
          ) : (
            <button class="primary" onClick={() => open('set')} data-testid="settings-turn-on">{t('settings.rest.turn-on')}</button>
          )}
        </div>
      )}
      {form !== 'none' && (
        <form onSubmit={(e) => (e.preventDefault(), void submit())}>
          {form !== 'set' && (
            <SecretField id="settings-current-code" label={t('settings.text.current-code')} value={current} onValue={setCurrent} autoFocus />
          )}
          {form !== 'remove' && (
            <>
              <SecretField id="settings-new-code" label={t('settings.text.new-code-label')} value={next} onValue={setNext} autoFocus={form === 'set'} />
              <StrengthMeter t={t} code={next} userInputs={[]} />
              <SecretField id="settings-repeat-code" label={t('settings.text.repeat-new-code')} value={repeat} onValue={setRepeat} onEnter={submit} />
            </>
          )}
          <div class="actions">
            <button type="button" onClick={() => open('none')} disabled={busy}>{t('settings.rest.cancel')}</button>
            <button class="primary" type="submit" disabled={busy} data-testid="settings-lock-save">
              {form === 'remove' ? t('settings.action.remove-lock') : form === 'set' ? t('settings.rest.turn-on') : t('settings.action.change-code')}
            </button>
          </div>
        </form>
      )}
      <MessageNote note={message} testId="settings-lock-message" />
      <p class="note">{t('settings.rest.lock-note-web')}</p>
      <details>
        <summary>{t('settings.rest.details')}</summary>
        <p>{t('settings.rest.lock-details-web')}</p>
      </details>
      {lock.enabled && idle !== null && (
        <fieldset class="idle-choice">
          <legend>{extra.idleLegend}</legend>
          {IDLE_CHOICES.map((m) => (
            <label key={m}>
              <input type="radio" name="idle-lock" value={m} checked={idle === m} onChange={() => void chooseIdle(m)} data-testid={`idle-${m}`} />
              {extra.idleChoices[m]}
            </label>
          ))}
        </fieldset>
      )}
    </div>
  );
}
