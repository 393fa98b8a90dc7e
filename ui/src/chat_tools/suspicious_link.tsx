// Opening a link from the tools: a host whose name is punycode or mixes scripts is shown with the
// reasons and opened only on "open anyway".
import { useState } from 'preact/hooks';
import { checkLink } from '../thread/link_risk';
import { toolsText } from './chat_tools_texts';
import { suspicious } from './chat_links';

export function useCarefulOpen(openLink: (href: string) => void) {
  const [asking, setAsking] = useState<{ href: string; opened?: () => void } | null>(null);
  // `opened` runs once the link really opens.
  const open = (href: string, opened?: () => void) => {
    const check = checkLink(href);
    if (!check) return;
    if (suspicious(check).length > 0) return setAsking({ href: check.href, opened });
    openLink(check.href);
    opened?.();
  };
  const ask = (language: string) => {
    const check = asking ? checkLink(asking.href) : null;
    if (!check) return null;
    const text = (key: Parameters<typeof toolsText>[1]) => toolsText(language, key);
    return (
      <div class="confirm" role="alertdialog" aria-label={text('links-suspicious')} data-testid="link-suspicious">
        <strong>{text('links-suspicious')}</strong> <span class="mono">{check.shownHost}</span>
        <ul>{suspicious(check).map((f) => <li key={f}>{text(f === 'punycode' ? 'links-punycode' : 'links-mixed')}</li>)}</ul>
        <button class="danger" onClick={() => (openLink(check.href), asking?.opened?.(), setAsking(null))} data-testid="link-open-anyway">{text('links-open-anyway')}</button>
        <button onClick={() => setAsking(null)}>{text('cancel')}</button>
      </div>
    );
  };
  return { open, ask };
}
