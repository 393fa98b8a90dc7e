// "Key and settings": the account's security controls and the user's choices. Each control calls
// the kernel and shows what the kernel answered; the language is the one purely local choice.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import type { LockView } from '../lock/unlock_with_code';
import type { Account } from '../shell/account';
import { Sheet } from '../widgets/sheet';
import { AppLockSection } from './app_lock_section';
import { BrowserSection } from './browser_section';
import { DeleteSection } from './delete_section';
import { KeycardSection } from './keycard_section';
import { KeysSection } from './keys_section';
import { PanicSection } from './panic_section';
import { PanicCard } from './panic_card';
import { PasskeySection } from './passkey_section';
import { browserFamily, InstallHelp } from './install_help';
import { ToolsList } from './tools_list';
import { StorageUseSection } from './storage_use_section';
import { storageUseText } from './storage_use_texts';
import { toolsListText } from './tools_list_texts';
import { OwnerStatistics } from '../owner/owner_sheet';
import type { OwnerFeature } from '../owner/owner_feature';
import { memberCountTexts } from '../owner/owner_texts';
import { LanguageSection } from './language_section';
import { type Preferences, readPreferences } from './preferences';
import { PrivacySection } from './privacy_section';
import { ProfileSection } from './profile_section';
import { BlockedSection } from './blocked_section';
import { DisplaySection } from './display_section';
import { displaySettingsText } from './display_texts';
import { NotificationSoundsSection } from './notification_sounds_section';
import { notificationSettingsText } from './notification_settings_texts';
import { QuietHoursSection } from './quiet_hours_section';
import { KeywordsSection } from './keywords_section';
import { OwnShortcutsSection } from './own_shortcuts_section';
import { ownShortcutText } from './own_shortcut_texts';
import { personalToolsText } from './personal_tools_texts';
import { SearchHistorySection } from './search_history_section';
import { AbbreviationsSection, QuickRepliesSection } from './writing_aids_section';
import { toolsText } from '../chat_tools/chat_tools_texts';
import { settingsExtraTexts } from './settings_texts';

const permissionNow = (): NotificationPermission | 'unsupported' => ('Notification' in window ? Notification.permission : 'unsupported');

export function SettingsSheet({ kernel, t, language, account, lock, onLock, onAccount, onIdleChange, uiPrefs, nameOf, owner, onClose }: {
  kernel: KernelFacade; t: Translate; language: string; account: Account; lock: LockView; onLock(view: LockView): void;
  onAccount(account: Account): void;
  onIdleChange(minutes: number): void;
  // The interface preferences the frame holds, and reading them again after a change.
  uiPrefs: { raw: unknown; readable: boolean; reload(): Promise<void> };
  nameOf(id: string): string;
  // The owner's statistics, shown here once the owner key has unlocked them.
  owner: OwnerFeature | null;
  onClose(): void;
}) {
  const [prefs, setPrefs] = useState<Preferences | null>(null);
  const [permission, setPermission] = useState(permissionNow);
  const [abilities, setAbilities] = useState({ canRotateKeys: false, networkDelete: false, keyAside: false });
  useEffect(() => {
    let live = true;
    void kernel.prefs().then((p) => live && setPrefs(readPreferences(p)), () => {});
    void kernel.capabilities().then((c) => {
      const v = (c ?? {}) as Record<string, unknown>;
      if (live) setAbilities({ canRotateKeys: v.canRotateKeys === true, networkDelete: v.networkDelete === true, keyAside: v.keyAside === true });
    }, () => {});
    return () => {
      live = false;
    };
  }, [kernel]);

  // What the kernel answers is what is shown, also when it could not save ("unsaved").
  const change = async (partial: Record<string, unknown>) => {
    const answer = await kernel.setPrefs(partial).catch(() => null);
    if (answer) setPrefs(readPreferences(answer));
  };
  const turnNotifications = async (on: boolean) => {
    if (on && permissionNow() === 'default') await Notification.requestPermission().catch(() => 'default');
    setPermission(permissionNow());
    if (!on || permissionNow() === 'granted') await change({ notifications: on });
  };

  const [panicOn, setPanicOn] = useState(false);
  const [lockRequest, setLockRequest] = useState(0);
  const [panicRequest, setPanicRequest] = useState(0);
  const scrollTo = (id: string) => document.getElementById(`settings-${id}`)?.scrollIntoView({ block: 'start' });

  const section = (id: string, title: string, body: ComponentChildren) => (
    <section aria-labelledby={`settings-${id}`}>
      <h3 id={`settings-${id}`}>{title}</h3>
      {body}
    </section>
  );

  return (
    <Sheet title={t('settings.sheet.title')} closeLabel={t('sheet.close')} onClose={onClose} testId="settings-sheet">
      <p>{t(inDesktopShell() ? 'settings.lead-desktop' : 'settings.lead-web')}</p>
      {prefs?.settingsFrozen && <p class="notice" role="status">{settingsExtraTexts(language).frozen}</p>}
      <PanicCard t={t} lockEnabled={lock.enabled} panicOn={panicOn}
        onSetUpLock={() => (scrollTo('applock'), setLockRequest((n) => n + 1))} onPanic={() => (scrollTo('panic'), setPanicRequest((n) => n + 1))} />
      {section('profile', t('settings.section.profile'), <ProfileSection kernel={kernel} t={t} account={account} onAccount={onAccount} />)}
      {section('keycard', t('settings.section.keycard'), <KeycardSection kernel={kernel} t={t} lockEnabled={lock.enabled} />)}
      {section('applock', t('settings.section.applock'),
        <AppLockSection kernel={kernel} t={t} language={language} lock={lock} onLock={onLock} onIdleChange={onIdleChange} openRequest={lockRequest} />)}
      {section('passkey', t('security.what-web').replace(/^./, (c) => c.toUpperCase()), <PasskeySection kernel={kernel} t={t} lockEnabled={lock.enabled} />)}
      {section('panic', t('settings.section.panic'),
        <PanicSection kernel={kernel} t={t} lockEnabled={lock.enabled} openRequest={panicRequest} onState={setPanicOn} />)}
      {prefs && section('privacy', t('settings.section.privacy'), <PrivacySection kernel={kernel} t={t} prefs={prefs} onChange={(p) => void change(p)} />)}
      {section('language', t('settings.language.title'), <LanguageSection t={t} />)}
      {section('display', displaySettingsText(language, 'title'), <DisplaySection t={t} language={language} />)}
      {section('blocked', toolsText(language, 'blocked'),
        <BlockedSection kernel={kernel} language={language} prefs={uiPrefs.raw} prefsReadable={uiPrefs.readable} nameOf={nameOf} onPrefsChanged={uiPrefs.reload} />)}
      {(() => {
        const aid = { kernel, language, prefs: uiPrefs.raw, prefsReadable: uiPrefs.readable, onPrefsChanged: uiPrefs.reload };
        return (
          <>
            {section('keywords', personalToolsText(language, 'keywords'), <KeywordsSection {...aid} />)}
            {section('search-history', personalToolsText(language, 'history'), <SearchHistorySection {...aid} />)}
            {section('own-shortcuts', ownShortcutText(language, 'title'), <OwnShortcutsSection {...aid} />)}
            {section('abbreviations', personalToolsText(language, 'abbreviations'), <AbbreviationsSection {...aid} />)}
            {section('quick-replies', personalToolsText(language, 'replies'), <QuickRepliesSection {...aid} />)}
          </>
        );
      })()}
      {section('storage', storageUseText(language, 'title'), <StorageUseSection kernel={kernel} language={language} nameOf={nameOf} />)}
      {section('tools', toolsListText(language, 'title'), <ToolsList language={language} />)}
      {owner?.store.unlocked() && section('owner', memberCountTexts(language)['member-count.title'],
        <OwnerStatistics feature={owner} t={t} language={language} onForget={() => {}} />)}
      {!inDesktopShell() && section('install', t('settings.install.label'),
        <InstallHelp t={t} family={browserFamily(navigator.userAgent, navigator.maxTouchPoints)} />)}
      {prefs && section('browser', t('settings.section.browser'),
        <>
          <BrowserSection t={t} prefs={prefs} permission={permission} onNotifications={(on) => void turnNotifications(on)}
            onDetail={(d) => void change({ notifyDetail: d })} />
          <h4>{notificationSettingsText(language, 'sounds')}</h4>
          <NotificationSoundsSection kernel={kernel} language={language} prefs={uiPrefs.raw} prefsReadable={uiPrefs.readable} onPrefsChanged={uiPrefs.reload} />
          <h4>{notificationSettingsText(language, 'quiet')}</h4>
          <QuietHoursSection language={language} />
        </>)}
      {abilities.canRotateKeys && section('keys', t('settings.section.keys'), <KeysSection kernel={kernel} t={t} />)}
      {section('delete', t('settings.section.delete'),
        <DeleteSection kernel={kernel} t={t} lockEnabled={lock.enabled} networkDelete={abilities.networkDelete} keyAside={abilities.keyAside} />)}
      <div class="actions">
        <button class="primary" onClick={onClose} data-testid="settings-done">{t('settings.action.done')}</button>
      </div>
    </Sheet>
  );
}
