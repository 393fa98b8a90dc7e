// The notices the message chains put into a conversation carry numbers, so they are recognised by
// pattern rather than by exact sentence; the numbers are passed on as placeholders. A text that
// fits no pattern exactly is shown as it came.
import type { Translate } from './texts';

const RANGE = String.raw`no\. (\d+)(?: to (\d+))?`;

interface Pattern {
  re: RegExp;
  key: string;
  values(m: RegExpExecArray, t: Translate): Record<string, string>;
}

const range = (t: Translate, a: string, b: string | undefined) =>
  b === undefined ? t('chats.chain.range-single', { a }) : t('chats.chain.range-span', { a, b });

const PATTERNS: readonly Pattern[] = [
  { re: new RegExp(`^1 message has not arrived \\(${RANGE}\\)\\.$`), key: 'chats.chain.gap-single', values: (m, t) => ({ range: range(t, m[1], m[2]) }) },
  { re: new RegExp(`^(\\d+) messages have not arrived \\(${RANGE}\\)\\.$`), key: 'chats.chain.gap-several',
    values: (m, t) => ({ n: m[1], range: range(t, m[2], m[3]) }) },
  { re: new RegExp(`^(\\d+) of (\\d+) messages \\(${RANGE}\\) arrived later\\. Still not arrived: no\\. (\\d+(?:, \\d+)*)\\.$`),
    key: 'chats.chain.late-some', values: (m, t) => ({ arrived: m[1], n: m[2], range: range(t, m[3], m[4]), rest: m[5] }) },
  { re: new RegExp(`^Message ${RANGE} arrived later\\.$`), key: 'chats.chain.late-single', values: (m, t) => ({ range: range(t, m[1], m[2]) }) },
  { re: new RegExp(`^(\\d+) messages \\(${RANGE}\\) arrived later\\.$`), key: 'chats.chain.late-several',
    values: (m, t) => ({ n: m[1], range: range(t, m[2], m[3]) }) },
  { re: /^A repeated message \(no\. (\d+)\) was detected and rejected\.$/, key: 'chats.chain.replay', values: (m) => ({ n: m[1] }) },
  { re: /^The order does not match at message no\. (\d+)\. Check the safety number\.$/, key: 'chats.chain.break', values: (m) => ({ n: m[1] }) },
  { re: /^The contact has restored their account or is using a new device\.$/, key: 'chats.chain.new-device', values: () => ({}) },
  { re: /^Older messages from before the restore are not on this device\.$/, key: 'chats.chain.resync', values: () => ({}) },
];

export function translateChainNotice(t: Translate, text: string): string {
  for (const p of PATTERNS) {
    const m = p.re.exec(text);
    if (!m) continue;
    const out = t(p.key, p.values(m, t));
    return out !== '' && out !== p.key ? out : text;
  }
  return text;
}
