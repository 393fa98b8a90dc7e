// The display section's own texts, in the interface language.
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  title: 'Text size and density',
  size: 'Text size',
  'size-small': 'Small',
  'size-normal': 'Normal',
  'size-large': 'Large',
  'size-extra-large': 'Extra large',
  smaller: 'Smaller text',
  larger: 'Larger text',
  density: 'Density',
  'density-compact': 'Compact',
  'density-cozy': 'Cozy',
  'density-roomy': 'Roomy',
  motion: 'Reduce motion',
  failed: 'The choice could not be stored on this device, so it was not changed.',
};
const da: typeof en = {
  title: 'Tekststørrelse og tæthed',
  size: 'Tekststørrelse',
  'size-small': 'Lille',
  'size-normal': 'Normal',
  'size-large': 'Stor',
  'size-extra-large': 'Ekstra stor',
  smaller: 'Mindre tekst',
  larger: 'Større tekst',
  density: 'Tæthed',
  'density-compact': 'Kompakt',
  'density-cozy': 'Hyggelig',
  'density-roomy': 'Rummelig',
  motion: 'Begræns bevægelse',
  failed: 'Valget kunne ikke gemmes på denne enhed, så det blev ikke ændret.',
};

export const displaySettingsText = (language: string, key: keyof typeof en, values: Record<string, string | number> = {}) =>
  fillPlaceholders((language === 'da' ? da : en)[key], values);
