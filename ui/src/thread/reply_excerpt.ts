// Reply quotes. An incoming quote is outside text: it is cleaned before it is drawn, so that it
// cannot reorder the bubble around it (bidirectional controls), hide text (zero-width
// characters) or be long enough to bury the message. My own excerpt, sent with a reply, is cut
// the same way a reader's would be.

const INVISIBLE = /[\u061C\u200B\u200E\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/g;
const CONTROLS = /[\u0000-\u001F\u007F-\u009F]/g;
const MAX_UNITS_READ = 4096;
const MAX_GRAPHEMES = 140;
const MAX_UNITS = 1024;
const MAX_ID = 128;
const SENT_GRAPHEMES = 120;

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

// At most `units` UTF-16 code units, never ending on the first half of a surrogate pair.
function cutUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  const code = text.charCodeAt(units - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? units - 1 : units);
}

// At most `graphemes` user-perceived characters and `units` code units; `cut` tells whether
// anything was dropped.
export function cutGraphemes(text: string, graphemes: number, units: number): { text: string; cut: boolean } {
  let out = '';
  let n = 0;
  for (const { segment } of segmenter.segment(text)) {
    if (n === graphemes || out.length + segment.length > units) return { text: out, cut: true };
    out += segment;
    n++;
  }
  return { text: out, cut: false };
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

export interface Quote {
  id: string;
  senderId: string;
  excerpt: string;
  truncated: boolean;
}

// A quote as it came in a message, or null when there is none to draw.
export function readQuote(reply: unknown): Quote | null {
  const r = reply as Record<string, unknown> | null;
  if (!r || typeof r !== 'object' || typeof r.id !== 'string' || r.id === '' || r.id.length > MAX_ID) return null;
  const raw = typeof r.excerpt === 'string' ? r.excerpt : '';
  const cleaned = collapse(cutUnits(raw, MAX_UNITS_READ).replace(INVISIBLE, '').replace(CONTROLS, ' '));
  const { text, cut } = cutGraphemes(cleaned, MAX_GRAPHEMES, MAX_UNITS);
  return {
    id: r.id,
    senderId: typeof r.senderId === 'string' ? r.senderId : '',
    excerpt: text,
    truncated: cut || raw.length > MAX_UNITS_READ || r.truncated === true,
  };
}

// Whose message a quote shows: mine, the contact's, or someone else's.
export function quotedSender(senderId: string, myId: string, contactId: string): 'you' | 'contact' | 'unknown' {
  const id = senderId.trim().toLowerCase();
  if (id === 'self' || (id !== '' && id === myId.trim().toLowerCase())) return 'you';
  if (id !== '' && id === contactId.trim().toLowerCase()) return 'contact';
  return 'unknown';
}

// The excerpt sent with my reply.
export function replyExcerpt(text: string): { excerpt: string; truncated: boolean } {
  const { text: excerpt, cut } = cutGraphemes(collapse(text), SENT_GRAPHEMES, MAX_UNITS);
  return { excerpt, truncated: cut };
}
