// Texts of the settings sheet that have no key of their own, in the interface language.

export interface SettingsExtraTexts {
  frozen: string;
  idleLegend: string;
  idleChoices: Record<number, string>;
}

const en: SettingsExtraTexts = {
  frozen: 'Your preferences cannot be saved right now. Changes only last until the app is closed.',
  idleLegend: 'Lock when not used for',
  idleChoices: { 0: 'off', 1: '1 minute', 5: '5 minutes', 15: '15 minutes', 60: '60 minutes' },
};

const da: SettingsExtraTexts = {
  frozen: 'Dine indstillinger kan ikke gemmes lige nu. Ændringer gælder kun, til appen lukkes.',
  idleLegend: 'Lås, når den ikke har været brugt i',
  idleChoices: { 0: 'fra', 1: '1 minut', 5: '5 minutter', 15: '15 minutter', 60: '60 minutter' },
};

export const settingsExtraTexts = (language: string): SettingsExtraTexts => (language === 'da' ? da : en);
