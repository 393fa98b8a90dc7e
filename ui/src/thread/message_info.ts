// What the message-info sheet says about one message, row by row, in the reader's language.
import { capitalised } from '../i18n/capitalised';
import { formatDate, formatTime } from '../i18n/dates';
import { cutGraphemes } from './reply_excerpt';
import type { Message } from './message_view';

const MAX_CHAIN_STEPS = 16;
const TEXT_GRAPHEMES = 120;

const en = {
  title: 'message info', id: 'id', from: 'from', time: 'time', size: 'size', security: 'security', weak: 'weak',
  edited: 'edited', disappears: 'disappears', system: 'system message', seq: 'sequence number', late: 'arrived later',
  reactions: 'reactions', reply: 'reply to', chain: 'chain', text: 'text', open: 'message info',
  you: 'you', unknown: 'unknown', none: 'none', 'v2': 'v2 with pq-pfs', 'v1': 'v1 without pq',
  loop: 'the chain ends in a loop', cut: 'the chain is cut',
};
const da: typeof en = {
  title: 'beskedinfo', id: 'id', from: 'fra', time: 'tid', size: 'størrelse', security: 'sikkerhed', weak: 'svag',
  edited: 'redigeret', disappears: 'forsvinder', system: 'systembesked', seq: 'sekvensnummer', late: 'kom senere',
  reactions: 'reaktioner', reply: 'svar på', chain: 'kæde', text: 'tekst', open: 'beskedinfo',
  you: 'dig', unknown: 'ukendt', none: 'ingen', 'v2': 'v2 med pq-pfs', 'v1': 'v1 uden pq',
  loop: 'kæden ender i en løkke', cut: 'kæden er afskåret',
};

export type InfoKey = keyof typeof en;
export const infoText = (language: string, key: InfoKey) => capitalised((language === 'da' ? da : en)[key]);
const word = (language: string, key: InfoKey) => (language === 'da' ? da : en)[key];

// A size in bytes: "n B" under 1024, else kB, MB or GB by 1024, one decimal under 10.
export function sizeText(language: string, bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['kB', 'MB', 'GB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const shown = value < 10 ? value.toFixed(1) : String(Math.round(value));
  return `${language === 'da' ? shown.replace('.', ',') : shown} ${units[unit]}`;
}

// The reply chain from a message back through the thread: "n · id → id …", with a note when an
// id comes back round or the walk is cut at 16 steps.
export function replyChain(language: string, start: Message, byId: ReadonlyMap<string, Message>): string | null {
  if (!start.reply) return null;
  const ids: string[] = [];
  const seen = new Set<string>([start.id]);
  let next: string | undefined = start.reply.id;
  let ending = '';
  while (next !== undefined) {
    if (ids.length === MAX_CHAIN_STEPS) {
      ending = word(language, 'cut');
      break;
    }
    if (seen.has(next)) {
      ending = word(language, 'loop');
      break;
    }
    ids.push(next);
    seen.add(next);
    next = byId.get(next)?.reply?.id;
  }
  return `${ids.length} · ${ids.join(' → ')}${ending ? ` · ${ending}` : ''}`;
}

const when = (language: string, ms: number) => `${formatDate(language, ms)} ${formatTime(ms)}`;

export function infoRows(language: string, m: Message, contactName: string, byId: ReadonlyMap<string, Message>): Array<[InfoKey, string]> {
  const none = word(language, 'none');
  return [
    ['id', m.id],
    ['from', m.out ? word(language, 'you') : contactName || word(language, 'unknown')],
    ['time', when(language, m.ts)],
    ['size', sizeText(language, m.text.length)],
    ['security', m.securityName === 'v2-pq-pfs' ? word(language, 'v2') : m.securityName === 'v1-fallback' ? word(language, 'v1') : word(language, 'unknown')],
    ['weak', m.weak ? word(language, 'weak') : none],
    ['edited', m.editedAt !== null ? `${word(language, 'edited')} · ${when(language, m.editedAt)}` : m.edited ? word(language, 'edited') : none],
    ['disappears', m.expiresAt !== null ? `${word(language, 'disappears')} · ${when(language, m.expiresAt)}` : none],
    ['system', m.system ?? none],
    ['seq', m.seq !== null ? String(m.seq) : none],
    ['late', m.late ? word(language, 'late') : none],
    ['reactions', m.reactions.length > 0 ? String(m.reactions.length) : none],
    ['reply', m.reply ? `${m.reply.id} · ${m.reply.excerpt}` : none],
    ['chain', replyChain(language, m, byId) ?? none],
    ['text', cutGraphemes(m.text, TEXT_GRAPHEMES, Number.POSITIVE_INFINITY).text],
  ];
}
