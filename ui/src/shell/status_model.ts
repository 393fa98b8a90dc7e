// The network status as the title bar shows it: the pill's tone and label, the pop-up's title and
// body with their placeholders, the "Last contact" line and the technical message.
import { formatTime } from '../i18n/dates';
import { en } from '../i18n/dictionaries/en';
import type { Translate } from '../i18n/texts';

export type Tone = 'connecting' | 'idle' | 'offline' | 'onion' | 'local';
export type Place = 'browser' | 'computer';

export interface TransportView {
  kind: string;
  onionRouted: boolean;
  hops: unknown;
}

export interface NetView {
  state: string;
  lastOk?: number;
  error?: string;
}

export interface StatusView {
  tone: Tone;
  labelKey: string;
  titleKey: string;
  bodyKey: string;
  values: { net: string; here: string; inHere: string; hops: number };
}

export function networkNameKey(kind: string | undefined): string {
  return kind === 'session-network' ? 'status.net.session' : kind === 'nodra-net' ? 'status.net.testnet' : 'status.net.other';
}

export function statusView(t: Translate, transport: TransportView | null, net: NetView | null, place: Place): StatusView {
  const hops = typeof transport?.hops === 'number' && Number.isInteger(transport.hops) && transport.hops >= 0 ? transport.hops : 0;
  const values = {
    net: t(networkNameKey(transport?.kind)),
    here: t(`status.here.${place}`),
    inHere: t(`status.in-here.${place}`),
    hops,
  };
  const view = (tone: Tone, labelKey: string, titleKey: string, bodyKey: string): StatusView => ({ tone, labelKey, titleKey, bodyKey, values });
  if (!transport || !net) return view('connecting', 'status.starting.label', 'status.starting.title', 'status.starting.body');
  switch (net.state) {
    case 'idle':
      return view('idle', 'status.idle.label', 'status.idle.title', 'status.idle.body');
    case 'connecting':
      return view('connecting', 'status.connecting.label', 'status.connecting.to', 'status.connecting.body');
    case 'retrying':
      return view('connecting', 'status.retrying.label', 'status.retrying.title', 'status.retrying.body');
    case 'offline':
      return view('offline', 'status.offline.label', 'status.offline.title', place === 'browser' ? 'status.offline.body-web' : 'status.offline.body-desktop');
  }
  if (transport.onionRouted) {
    return view('onion', 'status.onion.label', 'status.onion.title', hops === 1 ? 'status.onion.body-one' : 'status.onion.body');
  }
  return view('local', 'status.local.label', 'status.local.title', 'status.local.body');
}

// How long ago, in the pop-up's words.
export function formatAge(t: Translate, ageMs: number): string {
  if (ageMs < 2000) return t('status.ago.now');
  if (ageMs < 60_000) return t('status.ago.s', { n: Math.floor(ageMs / 1000) });
  const minutes = Math.round(ageMs / 60_000);
  if (minutes < 60) return minutes === 1 ? t('status.ago.min-one') : t('status.ago.min', { n: minutes });
  const hours = Math.round(ageMs / 3_600_000);
  return hours === 1 ? t('status.ago.h-one') : t('status.ago.h', { n: hours });
}

// "HH:MM:SS · age" in 24-hour time, or "None yet".
export function formatLastContact(t: Translate, lastOk: number | undefined, now: number): string {
  if (typeof lastOk !== 'number' || !Number.isFinite(lastOk) || lastOk <= 0) return t('status.fact.none');
  return `${formatTime(lastOk, true)} · ${formatAge(t, Math.max(0, now - lastOk))}`;
}

const ERROR_KEYS = ['status.error.unreachable', 'status.error.rate-limited', 'status.error.timeout', 'status.error.generic'];

// The kernel's network error texts are English; the four it uses are translated, others kept.
export function technicalMessage(t: Translate, error: string): string {
  const key = ERROR_KEYS.find((k) => en[k] === error);
  return key ? t(key) : error;
}

// Whether two network states look the same without opening anything. A successful poll every
// few seconds changes only the last-contact time, which the status pop-up reads for itself, so
// such an update need not draw the window again.
export function sameShownNet(a: NetView | null, b: NetView | null): boolean {
  if (a === null || b === null) return a === b;
  return a.state === b.state && a.error === b.error && (a.lastOk === undefined) === (b.lastOk === undefined);
}
