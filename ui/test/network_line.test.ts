import { describe, expect, it } from 'vitest';
import { networkLine, readNetworkInfo } from '../src/chats/network_line';
import { ENGLISH } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';

const t = translator(ENGLISH);

describe('the network line', () => {
  it.each<[unknown, string | null, string, string]>([
    [{ kind: 'session' }, 'online', 'Network: the Session network', 'ok'],
    [{ kind: 'session' }, 'connecting', 'Network: the Session network', 'slow'],
    [{ kind: 'session' }, 'offline', 'Network: the Session network', 'none'],
    [{ kind: 'nodra-net', sigs: 5, minSigs: 3, total: 5 }, 'online', 'nodra-net · confirmed by 5 of 5', 'ok'],
    [{ kind: 'nodra-net', sigs: 4, minSigs: 3, total: 5, testnet: true }, 'online', 'the kestrix test network · confirmed by 4 of 5', 'slow'],
    [{ kind: 'nodra-net', sigs: 2, minSigs: 3, total: 5 }, 'online', 'nodra-net · no confirmed network list', 'none'],
    [{ kind: 'nodra-net', sigs: 5, minSigs: 3, total: 5 }, 'offline', 'nodra-net · confirmed by 5 of 5', 'none'],
    [{ kind: 'nodra-net', sigs: '5' }, 'online', 'nodra-net · no confirmed network list', 'none'],
    ['junk', 'online', 'Network: the network', 'ok'],
  ])('%j while %s', (info, state, text, colour) => {
    expect(networkLine(t, readNetworkInfo(info), state)).toEqual({ text, colour });
  });
});
