// The links in a chat's loaded messages (notices left out), newest first or by host name, found
// by a search of the address; at most a few hundred listed.
import { checkLink, type LinkCheck, splitLinks } from '../thread/link_risk';

export const MAX_LISTED = 300;

export interface ChatLink {
  check: LinkCheck;
  messageId: string;
  ts: number;
}

interface LinkSource {
  id: string;
  ts: number;
  text: string;
  system: string | null;
}

// Every distinct address once, at its newest message; `cut` when more than the list holds.
export function chatLinks(messages: readonly LinkSource[], order: 'newest' | 'host', query: string): { links: ChatLink[]; cut: boolean } {
  const seen = new Map<string, ChatLink>();
  for (const m of messages) {
    if (m.system !== null) continue;
    for (const part of splitLinks(m.text)) {
      const check = part.link ? checkLink(part.text) : null;
      if (!check) continue;
      const held = seen.get(check.href);
      if (!held || m.ts >= held.ts) seen.set(check.href, { check, messageId: m.id, ts: m.ts });
    }
  }
  const q = query.trim().toLocaleLowerCase();
  const found = [...seen.values()].filter((l) => q === '' || l.check.href.toLocaleLowerCase().includes(q) || l.check.shownHost.toLocaleLowerCase().includes(q));
  found.sort(order === 'newest'
    ? (a, b) => b.ts - a.ts || a.check.href.localeCompare(b.check.href)
    : (a, b) => a.check.shownHost.localeCompare(b.check.shownHost) || b.ts - a.ts);
  return { links: found.slice(0, MAX_LISTED), cut: found.length > MAX_LISTED };
}

// Asked about before opening: a host whose name is punycode or mixes scripts.
export const suspicious = (check: LinkCheck) => check.findings.filter((f): f is 'punycode' | 'mixed-script' => f === 'punycode' || f === 'mixed-script');
