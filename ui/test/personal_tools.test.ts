import { describe, expect, it } from 'vitest';
import { addKeyword, readKeywords, renameKeyword } from '../src/settings/keyword_rules';
import { readSearchHistory, remember, turnOff } from '../src/settings/search_history_rules';
import { addAbbreviation, addReply, readReplies } from '../src/settings/writing_aid_rules';
import { largestRemainder, sizeText } from '../src/settings/storage_use_rules';
import { browserFamily } from '../src/settings/install_help';

describe('keyword alerts', () => {
  const list = readKeywords({ keywords: { list: [{ id: 'a', word: 'Art' }, { id: 'a', word: 'dup' }, { id: 'b', word: 'tea', active: false }] } });

  it('reads each entry once, on unless switched off', () => {
    expect(list.map((k) => [k.word, k.active])).toEqual([['Art', true], ['tea', false]]);
  });

  it.each<[string, string]>([['  ', 'word-empty'], ['x'.repeat(65), 'word-long'], [' ART ', 'word-taken']])('refuses %j with %s', (word, code) => {
    expect(addKeyword(list, word, 'n')).toEqual({ refused: code });
  });

  it('renames a keyword to itself in another case, but not onto another', () => {
    expect('list' in renameKeyword(list, 'a', 'ART')).toBe(true);
    expect(renameKeyword(list, 'a', 'Tea')).toEqual({ refused: 'word-taken' });
    const full = Array.from({ length: 200 }, (_, i) => ({ id: `k${i}`, word: `w${i}`, active: true, chatIds: [] }));
    expect(addKeyword(full, 'more', 'x')).toEqual({ refused: 'words-full' });
  });
});

describe('search history', () => {
  it('keeps a search once ignoring case, the later one and fixed if either was, newest first', () => {
    const history = readSearchHistory({ searchHistory: { items: [{ query: 'Zebra', at: 5, fixed: true }, { query: 'lion', at: 7 }] } });
    const next = remember(history, 'zebra', 9);
    expect(next.items).toEqual([{ query: 'zebra', at: 9, fixed: true }, { query: 'lion', at: 7, fixed: false }]);
  });

  it('holds 50 unfixed and 20 fixed, and keeps nothing while off', () => {
    const items = [
      ...Array.from({ length: 60 }, (_, i) => ({ query: `q${i}`, at: i, fixed: false })),
      ...Array.from({ length: 25 }, (_, i) => ({ query: `f${i}`, at: i, fixed: true })),
    ];
    const history = readSearchHistory({ searchHistory: { items } });
    expect([history.items.filter((e) => e.fixed).length, history.items.filter((e) => !e.fixed).length]).toEqual([20, 50]);
    expect(history.items.some((e) => e.query === 'q0')).toBe(false);
    expect(remember(turnOff(), 'x', 1)).toEqual({ enabled: false, items: [] });
  });
});

describe('writing aids', () => {
  it.each<[string, string, string]>([
    ['a', 'x', 'short-bad'], ['two words', 'x', 'short-bad'], ['x'.repeat(17), 'x', 'short-bad'], ['BRB', 'x', 'short-taken'], ['ty', ' ', 'expansion-empty'],
    ['ty', 'x'.repeat(501), 'expansion-long'],
  ])('an abbreviation %j for %j is refused with %s', (short, long, code) => {
    expect(addAbbreviation([{ id: '1', short: 'brb', expansion: 'be right back', enabled: true }], short, long, 'n')).toEqual({ refused: code });
  });

  it('adds a quick reply after the others, refusing empty and long parts', () => {
    const replies = readReplies({ quickReplies: { items: [{ id: 'a', label: 'hi', text: 'hello', order: 4 }] } });
    const added = addReply(replies, ' thanks ', ' thank you ', 'b');
    expect('items' in added && added.items[1]).toEqual({ id: 'b', label: 'thanks', text: 'thank you', order: 5 });
    expect(addReply(replies, '', 'x', 'c')).toEqual({ refused: 'empty-label' });
    expect(addReply(replies, 'x'.repeat(41), 'x', 'c')).toEqual({ refused: 'label-too-long' });
    expect(addReply(replies, 'x', 'x'.repeat(2001), 'c')).toEqual({ refused: 'text-too-long' });
  });
});

describe('storage use', () => {
  it.each<[number[], number[]]>([
    [[1, 1, 1], [34, 33, 33]], [[0, 0], [0, 0]], [[5], [100]], [[2, 1, 1, 0], [50, 25, 25, 0]], [[7, 7, 6], [35, 35, 30]], [[1, 2, 3], [17, 33, 50]],
  ])('shares %j out as %j, adding to 100', (parts, percents) => {
    expect(largestRemainder(parts)).toEqual(percents);
  });

  it.each<[number, string, string]>([
    [0, '0 bytes', '0 byte'], [1023, '1023 bytes', '1023 byte'], [1536, '1.5 kb', '1,5 kb'], [5 * 1024 ** 2, '5.0 mb', '5,0 mb'], [3.25 * 1024 ** 3, '3.3 gb', '3,3 gb'],
  ])('writes %d bytes as %s and in Danish %s', (bytes, english, danish) => {
    expect([sizeText(bytes, 'en'), sizeText(bytes, 'da')]).toEqual([english, danish]);
  });
});

describe('install help', () => {
  it.each<[string, number, string]>([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1', 5, 'safari-ios'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 5, 'safari-ios'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 0, 'safari-mac'],
    ['Mozilla/5.0 (Android 14; Mobile; rv:125.0) Gecko/125.0 Firefox/125.0', 5, 'firefox-android'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0', 0, 'firefox-desktop'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36', 0, 'other'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36', 0, 'other'],
  ])('%s with %d touch points is %s', (agent, touch, family) => {
    expect(browserFamily(agent, touch)).toBe(family);
  });
});
