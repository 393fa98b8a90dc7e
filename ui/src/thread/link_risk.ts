// Links in messages are outside text: each is judged when it is clicked, for the tricks that make
// an address look like another (converted letters, mixed alphabets, a bare IP number, a user name
// before the host) and for the lesser warnings (an odd port, a very long host, no encryption).
import { toUnicode } from 'punycode/punycode.es6.js';

export type Finding = 'punycode' | 'mixed-script' | 'ip' | 'userinfo' | 'port' | 'long-host' | 'plain-http';
export type Risk = 'low' | 'medium' | 'high';

export interface LinkCheck {
  href: string;
  host: string;
  shownHost: string;
  port: string;
  findings: Finding[];
  risk: Risk;
}

const HIGH: ReadonlySet<Finding> = new Set(['punycode', 'mixed-script', 'ip', 'userinfo']);
const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);
const SCRIPTS: ReadonlyArray<[string, RegExp]> = [
  ['latin', /\p{Script=Latin}/u], ['cyrillic', /\p{Script=Cyrillic}/u], ['greek', /\p{Script=Greek}/u],
  ['armenian', /\p{Script=Armenian}/u], ['hebrew', /\p{Script=Hebrew}/u], ['arabic', /\p{Script=Arabic}/u],
  ['georgian', /\p{Script=Georgian}/u], ['devanagari', /\p{Script=Devanagari}/u], ['thai', /\p{Script=Thai}/u],
  ['hangul', /\p{Script=Hangul}/u], ['cjk', /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u],
];

function scriptsOf(host: string): Set<string> {
  const seen = new Set<string>();
  for (const ch of host) {
    if (!/\p{L}/u.test(ch)) continue;
    seen.add(SCRIPTS.find(([, re]) => re.test(ch))?.[0] ?? 'other');
  }
  return seen;
}

const isIp = (host: string) => host.startsWith('[') || /^\d{1,3}(\.\d{1,3}){3}$/.test(host);

// The check of one link, or null when the text is not an http or https address.
export function checkLink(text: string): LinkCheck | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '') return null;
  const host = url.hostname;
  let shownHost = host;
  const findings: Finding[] = [];
  if (host.split('.').some((label) => label.startsWith('xn--'))) {
    findings.push('punycode');
    try {
      shownHost = toUnicode(host);
    } catch {
      // A label that does not decode stays as it is written; it is flagged all the same.
    }
  }
  // Per label: a Cyrillic name under ".com" is ordinary, a Latin "a" among Cyrillic letters is not.
  if (shownHost.split('.').some((label) => scriptsOf(label).size > 1)) findings.push('mixed-script');
  if (isIp(host)) findings.push('ip');
  if (url.username !== '' || url.password !== '') findings.push('userinfo');
  if (url.port !== '') findings.push('port');
  if (shownHost.length > 40 || host.split('.').length > 5) findings.push('long-host');
  if (url.protocol === 'http:' && !LOCAL_HOSTS.has(host) && !host.endsWith('.localhost')) findings.push('plain-http');
  const risk: Risk = findings.some((f) => HIGH.has(f)) ? 'high' : findings.length > 0 ? 'medium' : 'low';
  return { href: url.href, host, shownHost, port: url.port, findings, risk };
}

export type TextPart = { link: false; text: string } | { link: true; text: string };

// A message's text cut into plain runs and links; punctuation that ends a sentence stays out of
// the link before it.
export function splitLinks(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(/\bhttps?:\/\/[^\s<>"]+/gi)) {
    let link = match[0];
    while (/[.,;:!?)\]'}]$/.test(link)) {
      const closer = link.at(-1);
      // A closing bracket belongs to the link when the link opened one ("…/Foo_(bar)").
      if (closer === ')' && (link.match(/\(/g)?.length ?? 0) >= (link.match(/\)/g)?.length ?? 0)) break;
      link = link.slice(0, -1);
    }
    const start = match.index;
    if (checkLink(link) === null) continue;
    if (start > last) parts.push({ link: false, text: text.slice(last, start) });
    parts.push({ link: true, text: link });
    last = start + link.length;
  }
  if (last < text.length) parts.push({ link: false, text: text.slice(last) });
  return parts;
}
