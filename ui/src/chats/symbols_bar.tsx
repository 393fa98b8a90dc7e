// The contact symbols over the thread: four pictures and a digit that both screens show for the
// same pair of keys, to be compared aloud. The bar stays until the contact is verified, and comes
// back when the contact's key changes; comparing leads to the safety number, where the result is
// recorded.
import type { Translate } from '../i18n/texts';
import type { ContactSymbols } from './contact_view';

export function SymbolPictures({ t, symbols }: { t: Translate; symbols: ContactSymbols }) {
  return (
    <span class="symbol-pictures" role="img" aria-label={`${t('symbols.label')}: ${symbols.pictures.join(' ')} ${symbols.digit}`} data-testid="symbol-pictures">
      {symbols.pictures.map((p, i) => <span key={i} aria-hidden="true">{p}</span>)}
      <span class="symbol-digit mono" aria-hidden="true">{symbols.digit}</span>
    </span>
  );
}

export function SymbolsBar({ t, name, symbols, keyChanged, onCompare }: {
  t: Translate; name: string; symbols: ContactSymbols; keyChanged: boolean; onCompare(): void;
}) {
  return (
    <div class={`symbols-bar${keyChanged ? ' key-changed' : ''}`} role={keyChanged ? 'alert' : undefined} data-testid="symbols-bar">
      <SymbolPictures t={t} symbols={symbols} />
      <span>{keyChanged ? t('symbols.keychanged', { name }) : t('symbols.check.unchecked', { name })}</span>
      <button class="link" onClick={onCompare} data-testid="symbols-compare">{t('symbols.compare')}</button>
    </div>
  );
}
