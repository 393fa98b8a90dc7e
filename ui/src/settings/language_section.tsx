// The interface language: the device's, or one chosen here; it applies from the next start.
import { useState } from 'preact/hooks';
import { LOCALE_STORAGE_KEY, languageOptions, saveLanguageChoice } from '../i18n/language_choice';
import type { Translate } from '../i18n/texts';

export function LanguageSection({ t }: { t: Translate }) {
  const stored = (() => {
    try {
      return window.localStorage.getItem(LOCALE_STORAGE_KEY) ?? '';
    } catch {
      return '';
    }
  })();
  const [choice, setChoice] = useState(stored);
  const [message, setMessage] = useState('');

  const choose = (value: string) => {
    let saved = false;
    try {
      saved = saveLanguageChoice(window.localStorage, value === '' ? null : value);
    } catch {
      saved = false;
    }
    // A choice that cannot be kept leaves the previous one in place.
    if (saved) setChoice(value);
    setMessage(t(saved ? 'settings.language.reload' : 'settings.language.failed'));
  };

  return (
    <div class="language">
      <label for="settings-language">{t('settings.language.title')}</label>
      <select id="settings-language" value={choice} onChange={(e) => choose(e.currentTarget.value)} data-testid="settings-language">
        <option value="">{t('settings.language.device')}</option>
        {languageOptions().map((l) => <option key={l.code} value={l.code} lang={l.code}>{l.name}</option>)}
      </select>
      <p class="message" role="status" data-testid="settings-language-message">{message}</p>
    </div>
  );
}
