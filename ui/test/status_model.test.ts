import { describe, expect, it } from 'vitest';
import { LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';
import { formatAge, formatLastContact, type NetView, sameShownNet, statusView, technicalMessage } from '../src/shell/status_model';

const en = translator(LANGUAGES[0]);
const da = translator(LANGUAGES[1]);
const onion = { kind: 'session-network', onionRouted: true, hops: 3 };

describe('status model', () => {
  it.each([
    ['no transport yet', null, { state: 'online' }, 'connecting', 'status.starting.label'],
    ['idle', onion, { state: 'idle' }, 'idle', 'status.idle.label'],
    ['connecting', onion, { state: 'connecting' }, 'connecting', 'status.connecting.label'],
    ['retrying', onion, { state: 'retrying' }, 'connecting', 'status.retrying.label'],
    ['offline', onion, { state: 'offline' }, 'offline', 'status.offline.label'],
    ['online, onion-routed', onion, { state: 'online' }, 'onion', 'status.onion.label'],
    ['online, direct', { ...onion, onionRouted: false }, { state: 'online' }, 'local', 'status.local.label'],
  ] as const)('%s', (_, transport, net, tone, label) => {
    const view = statusView(en, transport, net, 'browser');
    expect(view.tone).toBe(tone);
    expect(view.labelKey).toBe(label);
  });

  it('fills the pop-up from the place and the transport', () => {
    const view = statusView(en, onion, { state: 'online' }, 'browser');
    expect(en(view.bodyKey, view.values)).toBe(
      'Every request from this browser travels through 3 relays of the Session network. No relay knows both who you are and whom you write to.',
    );
    expect(statusView(en, { ...onion, hops: 1 }, { state: 'online' }, 'browser').bodyKey).toBe('status.onion.body-one');
    expect(statusView(en, onion, { state: 'offline' }, 'computer').bodyKey).toBe('status.offline.body-desktop');
    for (const hops of [-1, 2.5, '3', null]) expect(statusView(en, { ...onion, hops }, { state: 'online' }, 'browser').values.hops).toBe(0);
    expect(statusView(da, { ...onion, kind: 'other' }, { state: 'online' }, 'computer').values).toMatchObject({ net: 'netværket', inHere: 'på denne computer' });
  });

  it.each([
    [0, 'just now'],
    [1999, 'just now'],
    [2000, '2 s ago'],
    [59_999, '59 s ago'],
    [60_000, '1 min ago'],
    [89_999, '1 min ago'],
    [90_000, '2 min ago'],
    [59 * 60_000, '59 min ago'],
    [3_570_000, '1 hour ago'],
    [5 * 3_600_000, '5 hours ago'],
  ])('an age of %i ms reads "%s"', (ms, text) => {
    expect(formatAge(en, ms)).toBe(text);
  });

  it('shows the last contact in 24-hour time, or none', () => {
    const at = new Date(2026, 11, 14, 21, 5, 9).getTime();
    expect(formatLastContact(en, at, at + 30_000)).toBe('21:05:09 · 30 s ago');
    expect(formatLastContact(da, at, at + 30_000)).toBe('21:05:09 · for 30 s siden');
    expect(formatLastContact(en, undefined, at)).toBe('None yet');
  });

  it('translates only the network error texts it knows', () => {
    expect(technicalMessage(da, 'The network did not answer in time.')).toBe('Netværket svarede ikke i tide.');
    expect(technicalMessage(da, 'relay answered 502')).toBe('relay answered 502');
  });

  it('draws the window again for a change a person can see, not for every poll', () => {
    const online = { state: 'online', lastOk: 1000 };
    const table: Array<[NetView | null, NetView | null, boolean]> = [
      [online, { state: 'online', lastOk: 4000 }, true],
      [online, { state: 'offline', lastOk: 1000 }, false],
      [online, { state: 'online', lastOk: 4000, error: 'Timeout' }, false],
      [{ state: 'connecting' }, { state: 'connecting', lastOk: 5 }, false],
      [null, online, false],
      [null, null, true],
    ];
    for (const [a, b, same] of table) expect(sameShownNet(a, b), JSON.stringify([a, b])).toBe(same);
  });
});
