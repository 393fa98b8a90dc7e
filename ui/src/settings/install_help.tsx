// How to install kestrix from this browser: three steps for the browser family this is (Safari
// on iOS or macOS, Firefox on Android or a computer, or any other).
import type { Translate } from '../i18n/texts';

export type BrowserFamily = 'safari-ios' | 'safari-mac' | 'firefox-android' | 'firefox-desktop' | 'other';

export function browserFamily(userAgent: string, touchPoints = 0): BrowserFamily {
  const firefox = /Firefox\/|FxiOS\//.test(userAgent);
  if (/Android/.test(userAgent)) return firefox ? 'firefox-android' : 'other';
  // iPadOS presents itself as a Mac; it has a touch screen.
  const ios = /iPhone|iPad|iPod/.test(userAgent) || (/Macintosh/.test(userAgent) && touchPoints > 1);
  const safari = /Safari\//.test(userAgent) && !/Chrome\/|Chromium\/|CriOS\/|Edg\/|EdgiOS\/|OPR\/|FxiOS\//.test(userAgent);
  if (ios) return safari ? 'safari-ios' : 'other';
  if (firefox) return 'firefox-desktop';
  if (/Macintosh/.test(userAgent) && safari) return 'safari-mac';
  return 'other';
}

export function InstallHelp({ t, family }: { t: Translate; family: BrowserFamily }) {
  return (
    <div data-testid="install-help">
      <h4>{t('settings.install.help-title')}</h4>
      <p>{t('settings.install.help-lead')}</p>
      <ol>
        {(['a', 'b', 'c'] as const).map((step) => <li key={step}>{t(`settings.install.step-${family}-${step}`)}</li>)}
      </ol>
    </div>
  );
}
