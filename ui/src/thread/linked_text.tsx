// A message's text with its http and https links made into buttons-that-look-like-links: a click
// is checked first (link_risk.ts) and never follows the address on its own.
import { splitLinks } from './link_risk';

export function LinkedText({ text, onLink }: { text: string; onLink(href: string): void }) {
  return (
    <span class="text">
      {splitLinks(text).map((part, i) =>
        part.link ? (
          <a key={i} href={part.text} rel="noopener noreferrer" data-testid="message-link"
            onClick={(e) => (e.preventDefault(), onLink(part.text))}
            onAuxClick={(e) => e.button === 1 && (e.preventDefault(), onLink(part.text))}>{part.text}</a>
        ) : (
          part.text
        ),
      )}
    </span>
  );
}
