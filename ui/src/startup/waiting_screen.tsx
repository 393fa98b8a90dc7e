// Shown while another tab holds this profile's kernel; this tab opens by itself when it closes.
import { Mark } from '../brand/mark';
import type { Translate } from '../i18n/texts';

// The one sentence the dictionaries do not hold, in the interface's two languages.
const HOW_IT_OPENS: Record<string, string> = {
  en: 'Close the other tab and kestrix opens here by itself.',
  da: 'Luk den anden fane, så åbner kestrix her af sig selv.',
};

export function WaitingScreen({ t, language }: { t: Translate; language: string }) {
  return (
    <main class="waiting" data-testid="waiting-screen" aria-live="polite">
      <Mark />
      <h1>{t('calm.other-tab')}</h1>
      <p>{HOW_IT_OPENS[language === 'da' ? 'da' : 'en']}</p>
    </main>
  );
}
