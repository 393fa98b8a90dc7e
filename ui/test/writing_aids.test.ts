import { describe, expect, it } from 'vitest';
import { insertQuickReply, matchQuickReplies, quickReplyQuery } from '../src/writing/quick_replies';
import { expandAt } from '../src/writing/text_expansion';
import { readWritingPrefs } from '../src/writing/writing_prefs';
import { CHAT_COLOURS, chatColour, contrastRatio, readChatColours } from '../src/chats/chat_colours';

const prefs = readWritingPrefs({
  quickReplies: { items: [
    { id: '1', label: 'thanks', text: 'Thank you so much!', order: 0 },
    { id: '2', label: 'late', text: 'Running ten minutes late.', order: 1 },
    { id: '3', label: 'on my way', text: 'On my way.', order: 2 },
    { id: '4', label: '  ', text: 'no label' },
    { id: '5', label: 'Later', text: 'Talk later.' },
    { id: 6, label: 'bad id', text: 'x' },
  ] },
  textExpand: { list: [
    { id: 'a', short: 'brb', expansion: 'be right back', enabled: true },
    { id: 'b', short: 'Omw', expansion: 'on my way' },
    { id: 'c', short: 'off', expansion: 'never', enabled: false },
    { id: 'd', short: 'x', expansion: 'too short' },
  ] },
});

describe('quick replies', () => {
  it('reads the usable templates in their order', () => {
    expect(prefs.quickReplies.map((r) => r.id)).toEqual(['1', '2', '3', '5']);
    expect(readWritingPrefs('unreadable')).toEqual({ quickReplies: [], expansions: [] });
  });

  it.each([
    ['/', 0, ''],
    ['ok /la', 3, 'la'],
    ['ok\n/th', 3, 'th'],
    ['a/b', null, ''],
    ['/la ter', null, ''],
    ['see http://x', null, ''],
    ['', null, ''],
  ])('finds the query in %j', (text, start, word) => {
    const q = quickReplyQuery(text);
    expect(q && q.start).toBe(start);
    if (q) expect(q.word).toBe(word);
  });

  it('offers labels that start with the word first, then those containing it, at most eight', () => {
    expect(matchQuickReplies(prefs.quickReplies, 'LA').map((r) => r.label)).toEqual(['late', 'Later']);
    expect(matchQuickReplies(prefs.quickReplies, 'way').map((r) => r.label)).toEqual(['on my way']);
    expect(matchQuickReplies(prefs.quickReplies, '')).toHaveLength(4);
    const many = Array.from({ length: 12 }, (_, i) => ({ id: String(i), label: `t${i}`, text: 'x' }));
    expect(matchQuickReplies(many, 't')).toHaveLength(8);
    expect(matchQuickReplies(prefs.quickReplies, 'zzz')).toEqual([]);
  });

  it('replaces everything from the slash with the template', () => {
    const text = 'Hi! /tha';
    expect(insertQuickReply(text, quickReplyQuery(text)!, prefs.quickReplies[0])).toBe('Hi! Thank you so much!');
  });
});

describe('text expansion', () => {
  it('expands a whole abbreviation, case ignored, when a space or mark follows it, and keeps what Backspace restores', () => {
    const e = expandAt(prefs.expansions, 'ok brb ', 7, ' ')!;
    expect(e).toEqual({ text: 'ok be right back ', caret: 17, undo: { text: 'ok brb ', caret: 7 } });
    expect(expandAt(prefs.expansions, 'OMW!', 4, '!')?.text).toBe('on my way!');
    // Typed in the middle of the text: what follows the caret stays.
    expect(expandAt(prefs.expansions, 'brb, see you', 4, ',')).toMatchObject({ text: 'be right back, see you', caret: 14 });
  });

  it.each([
    ['xbrb ', 5, ' ', 'part of a longer word'],
    ['brbx', 4, 'x', 'a letter does not complete it'],
    ['off ', 4, ' ', 'a switched-off abbreviation'],
    ['x ', 2, ' ', 'too short to be one'],
    ['brb ', 3, ' ', 'the caret is not after the typed character'],
    [' ', 1, ' ', 'no word before'],
  ])('leaves %j alone: %s', (text, caret, typed) => {
    expect(expandAt(prefs.expansions, text, caret, typed)).toBeNull();
  });
});

describe('chat colours', () => {
  it('reads each chat\'s entry and falls back to guld', () => {
    const colours = readChatColours({ chatColors: { byChat: { a: 'rav', b: 'purple', c: 7, 'g:x': 'sand' } } });
    expect([...colours]).toEqual([['a', 'rav'], ['g:x', 'sand']]);
    expect(chatColour(colours, 'a')).toEqual({ bubble: '#221806', text: '#ecd7a2' });
    expect(chatColour(colours, 'b')).toEqual(CHAT_COLOURS.guld);
    expect(readChatColours({ chatColors: { byChat: ['rav'] } }).size).toBe(0);
  });

  it('gives the WCAG contrast of each entry, readable in every one', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBe(21);
    expect(contrastRatio('#ffffff', '#000000')).toBe(21);
    for (const { bubble, text } of Object.values(CHAT_COLOURS)) expect(contrastRatio(bubble, text)).toBeGreaterThan(7);
  });
});
