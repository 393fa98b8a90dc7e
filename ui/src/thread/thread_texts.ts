// The thread's own small texts (day separators, the unread separator, reply quotes, reactions and
// the link warning), chosen by the interface language; written in lower case and capitalised
// where a label starts.
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  today: 'today',
  yesterday: 'yesterday',
  'new-message': 'new message',
  'new-messages': 'new messages',
  'reply-to': 'reply to {name}',
  'reply-you': 'you',
  'reply-unknown': 'unknown sender',
  'reply-no-text': 'the message has no text',
  'reply-cut': 'the excerpt is shortened',
  'reply-jump': 'show the original message',
  reply: 'reply',
  edited: 'edited',
  'reply-close': 'close the reply',
  'reaction-one': '1 reaction',
  'reaction-many': '{n} reactions',
  'react-open': 'add a reaction',
  'react-list': 'reactions',
  'thumbs up': 'thumbs up', heart: 'heart', laughing: 'laughing', party: 'party', surprised: 'surprised', sad: 'sad',
  angry: 'angry', fire: 'fire', clapping: 'clapping', 'check mark': 'check mark', thanks: 'thanks', eyes: 'eyes',
  'link-title': 'open this link?',
  'link-lead': 'the link leads to {host}.',
  'link-high': 'this link may pretend to be another address.',
  'link-medium': 'look closely at this link before you open it.',
  'link-low': 'you have not opened links to this address from this chat.',
  'link-punycode': 'the address uses converted letters and reads as {shown}',
  'link-mixed-script': 'the address mixes letters from different alphabets',
  'link-ip': 'the address is a bare IP number',
  'link-userinfo': 'the link carries a user name or password before the address',
  'link-port': 'the link names an unusual port ({port})',
  'link-long-host': 'the address is unusually long',
  'link-plain-http': 'the connection is not encrypted (http)',
  'link-open': 'open anyway',
  'link-copy': 'copy link',
  'link-copy-failed': 'the link could not be copied',
  'link-cancel': 'cancel',
  'link-trust': 'always trust this domain',
};

const da: Record<keyof typeof en, string> = {
  today: 'i dag',
  yesterday: 'i går',
  'new-message': 'ny besked',
  'new-messages': 'nye beskeder',
  'reply-to': 'svar til {name}',
  'reply-you': 'dig',
  'reply-unknown': 'ukendt afsender',
  'reply-no-text': 'beskeden har ingen tekst',
  'reply-cut': 'uddraget er forkortet',
  'reply-jump': 'vis den oprindelige besked',
  reply: 'svar',
  edited: 'redigeret',
  'reply-close': 'luk svaret',
  'reaction-one': '1 reaktion',
  'reaction-many': '{n} reaktioner',
  'react-open': 'tilføj en reaktion',
  'react-list': 'reaktioner',
  'thumbs up': 'tommel op', heart: 'hjerte', laughing: 'griner', party: 'fest', surprised: 'overrasket', sad: 'ked af det',
  angry: 'vred', fire: 'ild', clapping: 'klapper', 'check mark': 'flueben', thanks: 'tak', eyes: 'øjne',
  'link-title': 'åbn dette link?',
  'link-lead': 'linket fører til {host}.',
  'link-high': 'linket kan foregive at være en anden adresse.',
  'link-medium': 'se godt på linket, før du åbner det.',
  'link-low': 'du har ikke åbnet links til denne adresse fra denne chat.',
  'link-punycode': 'adressen bruger omskrevne bogstaver og læses som {shown}',
  'link-mixed-script': 'adressen blander bogstaver fra forskellige alfabeter',
  'link-ip': 'adressen er et bart IP-nummer',
  'link-userinfo': 'linket har et brugernavn eller en adgangskode foran adressen',
  'link-port': 'linket angiver en usædvanlig port ({port})',
  'link-long-host': 'adressen er usædvanlig lang',
  'link-plain-http': 'forbindelsen er ikke krypteret (http)',
  'link-open': 'åbn alligevel',
  'link-copy': 'kopiér link',
  'link-copy-failed': 'linket kunne ikke kopieres',
  'link-cancel': 'annullér',
  'link-trust': 'stol altid på dette domæne',
};

export type ThreadTextKey = keyof typeof en;

export function threadText(language: string, key: ThreadTextKey, values: Record<string, string | number> = {}): string {
  const text = fillPlaceholders((language === 'da' ? da : en)[key], values);
  return text.charAt(0).toUpperCase() + text.slice(1);
}
