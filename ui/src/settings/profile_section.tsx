// The profile: the display name (saved when the field is left or the sheet closes, if it
// changed) and the account ID to copy.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { type Account, readAccount } from '../shell/account';
import { CopyButton } from '../widgets/copy_button';

const MAX_NAME = 40;

// The kernel's answer to a rename is the account as it now stands; the shell keeps it, so the
// name shown next time is the new one.
export function ProfileSection({ kernel, t, account, onAccount }: {
  kernel: KernelFacade; t: Translate; account: Account; onAccount(account: Account): void;
}) {
  const [name, setName] = useState(account.name);
  const saved = useRef(account.name.trim());
  const latest = useRef(name);
  latest.current = name;

  const save = async () => {
    const trimmed = latest.current.trim();
    if (trimmed === saved.current) return;
    saved.current = trimmed;
    const renamed = readAccount(await kernel.setName(trimmed).catch(() => null));
    if (renamed) onAccount(renamed);
  };
  // Closing the sheet saves a changed name too, and so does locking while it is open.
  useEffect(() => () => void save(), []);
  useEffect(() => kernel.beforeLock(save), [kernel]);

  return (
    <div class="profile">
      <div class="field">
        <label for="settings-name">{t('settings.body.name')}</label>
        <input id="settings-name" value={name} maxLength={MAX_NAME} placeholder={t('settings.body.optional')} autocomplete="nickname"
          onInput={(e) => setName(e.currentTarget.value)} onBlur={() => void save()} data-testid="settings-name" />
      </div>
      <p class="label">{t('settings.body.id')}</p>
      <p class="mono">{account.id}</p>
      <CopyButton t={t} label={t('settings.body.copy-id')} text={() => account.id} />
    </div>
  );
}
