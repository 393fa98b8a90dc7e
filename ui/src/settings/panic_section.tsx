// The panic code: set, changed or removed with the normal code; the network copy of waiting
// messages is deleted with it unless the user unticks that.
import { useEffect, useState } from 'preact/hooks';
import { LOCK_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { codeTooShort, sameCode } from '../onboarding/codes';
import { SecretField } from '../widgets/secret_field';
import { failure, MessageNote, noNote, type Note, progress } from '../widgets/message_note';

// `openRequest`: each new value opens the form (the panic card asks for it); `onState` hears the
// state whenever it is read or changed.
export function PanicSection({ kernel, t, lockEnabled, openRequest = 0, onState }: {
  kernel: KernelFacade; t: Translate; lockEnabled: boolean; openRequest?: number; onState?(on: boolean): void;
}) {
  const [on, setOn] = useState<boolean | null>(null);
  const [form, setForm] = useState<'none' | 'set' | 'remove'>('none');
  const [code, setCode] = useState('');
  const [panic, setPanic] = useState('');
  const [repeat, setRepeat] = useState('');
  const [purge, setPurge] = useState(true);
  const [message, setMessage] = useState<Note>(noNote);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    void kernel.panicState().then((s) => {
      if (!live) return;
      const enabled = (s as { enabled?: unknown } | null)?.enabled === true;
      setOn(enabled);
      onState?.(enabled);
    }, () => {});
    return () => {
      live = false;
    };
  }, [kernel]);

  const open = (which: 'none' | 'set' | 'remove') => {
    setForm(which);
    setCode('');
    setPanic('');
    setRepeat('');
    setPurge(true);
    // What the last attempt said belongs to that attempt.
    setMessage(noNote);
  };

  useEffect(() => {
    if (openRequest > 0) open('set');
  }, [openRequest]);

  const save = async () => {
    if (busy) return;
    if (form === 'set') {
      if (codeTooShort(panic)) return setMessage(failure(t('lock.error.panic-short')));
      if (!sameCode(panic, repeat)) return setMessage(failure(t('panic.settings.mismatch')));
    }
    setBusy(true);
    setMessage(noNote);
    try {
      const state = await kernel.setPanic(code, form === 'set' ? panic : null, purge);
      const enabled = (state as { enabled?: unknown } | null)?.enabled === true;
      setOn(enabled);
      onState?.(enabled);
      open('none');
      setMessage(progress(t('panic.settings.fine')));
    } catch (e) {
      const key = messageKey(LOCK_MESSAGES, e instanceof Error ? e.message : '');
      setMessage(failure(key ? t(key) : t('security.panic.failed')));
    } finally {
      setBusy(false);
    }
  };

  if (!lockEnabled) return <p>{t('panic.settings.needs-lock')}</p>;
  return (
    <div class="panic-settings">
      {on !== null && <p>{t(on ? 'panic.settings.on' : 'panic.settings.off')}</p>}
      {form === 'none' && (
        <div class="actions">
          <button onClick={() => open('set')} data-testid="settings-panic-set">{t(on ? 'panic.settings.change' : 'panic.settings.set')}</button>
          {on && <button onClick={() => open('remove')} data-testid="settings-panic-remove">{t('panic.settings.remove')}</button>}
        </div>
      )}
      {form !== 'none' && (
        <form onSubmit={(e) => (e.preventDefault(), void save())}>
          <SecretField id="settings-panic-your-code" label={t('panic.settings.code')} value={code} onValue={setCode} autoFocus />
          {form === 'set' && (
            <>
              <SecretField id="settings-panic-code" label={t('panic.settings.panic')} value={panic} onValue={setPanic} />
              <SecretField id="settings-panic-again" label={t('panic.settings.again')} value={repeat} onValue={setRepeat} onEnter={save} />
              <label><input type="checkbox" checked={purge} onChange={(e) => setPurge(e.currentTarget.checked)} /> {t('panic.settings.purge')}</label>
            </>
          )}
          <div class="actions">
            <button type="button" onClick={() => open('none')} disabled={busy}>{t('panic.settings.cancel')}</button>
            <button class="primary" type="submit" disabled={busy} data-testid="settings-panic-save">
              {form === 'remove' ? t('panic.settings.remove') : t('panic.settings.save')}
            </button>
          </div>
        </form>
      )}
      <MessageNote note={message} testId="settings-panic-message" />
    </div>
  );
}
