// The line under the sidebar's head: which network carries the messages and how it is doing,
// read from the kernel at once and every 15 s; a press opens the settings.
import { useEffect, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';

export const NETWORK_INFO_MS = 15_000;

export type LineColour = 'ok' | 'slow' | 'none';

interface NetworkInfo {
  kind: string;
  sigs: number | null;
  minSigs: number | null;
  total: number | null;
  testnet: boolean;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);

export function readNetworkInfo(v: unknown): NetworkInfo | null {
  const o = v as Record<string, unknown> | null;
  if (!o || typeof o !== 'object' || typeof o.kind !== 'string') return null;
  return { kind: o.kind, sigs: count(o.sigs), minSigs: count(o.minSigs), total: count(o.total), testnet: o.testnet === true };
}

// The text and colour: for the own anonymity network, how many authorities vouch for its list;
// for any other carrier, its name. A network state other than online takes the colour down.
export function networkLine(t: Translate, info: NetworkInfo | null, netState: string | null): { text: string; colour: LineColour } {
  const downgrade = (c: LineColour): LineColour => (netState === 'offline' ? 'none' : netState !== 'online' && c === 'ok' ? 'slow' : c);
  if (info?.kind === 'nodra-net') {
    const net = info.testnet ? t('status.net.testnet') : 'nodra-net';
    const { sigs, minSigs, total } = info;
    if (sigs === null || minSigs === null || total === null || sigs < minSigs) return { text: t('chats.netnodra-none', { net }), colour: 'none' };
    return { text: t('chats.netnodra-ok', { net, sigs, total }), colour: downgrade(sigs >= total ? 'ok' : 'slow') };
  }
  const net = info?.kind === 'session' ? t('status.net.session') : t('status.net.other');
  return { text: t('chats.network', { net }), colour: downgrade('ok') };
}

export function NetworkLine({ kernel, t, netState, onOpen }: { kernel: KernelFacade; t: Translate; netState: string | null; onOpen(): void }) {
  const [info, setInfo] = useState<NetworkInfo | null>(null);
  useEffect(() => {
    let live = true;
    const read = () => void kernel.networkInfo().then((v) => live && setInfo(readNetworkInfo(v)), () => {});
    read();
    const timer = window.setInterval(read, NETWORK_INFO_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [kernel]);
  const { text, colour } = networkLine(t, info, netState);
  return (
    // The state in words follows the visible text, so the button is named by what it shows.
    <button class={`link network-line ${colour}`} onClick={onOpen} data-testid="network-line">
      <span class="dot" aria-hidden="true" /> {text}
      <span class="visually-hidden"> {t(`chats.net-aria-${colour}`)}</span>
    </button>
  );
}
