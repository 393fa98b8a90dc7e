// The chat list's and chat view's own small texts, chosen by the interface language; written in
// lower case and capitalised where a label starts.
import { fillPlaceholders } from '../i18n/placeholders';

const en = { archived: 'archived ({n})' };
const da = { archived: 'arkiverede ({n})' };

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function archivedLabel(language: string, n: number): string {
  return capitalised(fillPlaceholders((language === 'da' ? da : en).archived, { n }));
}
