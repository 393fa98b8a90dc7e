import { describe, expect, it } from 'vitest';
import { calmExtras, sendFailureNote } from '../src/chats/composer';
import { recallFor } from '../src/chats/recall';
import { da } from '../src/i18n/dictionaries/da';
import { type Language, LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';

const t = translator(LANGUAGES.find((l) => l.code === 'da') as Language);

describe('the note under the composer after a failed send', () => {
  it.each<[string, string, boolean]>([
    ['Too many messages are waiting to be sent', da['calm.outbox-full'], false],
    ['kestrix is open in another tab', da['calm.other-tab'], false],
    ['Delivery is paused because storage could not be written', da['calm.paused'], false],
    ['The message is empty.', da['chats.error.message-empty'], true],
    ['Session swarm rejected RPC (421): wrong swarm', da['chats.send-failed'], true],
    ['', da['chats.send-failed'], true],
  ])('"%s" reads as the Danish text, said as an alert only when it is a failure', (sentence, text, error) => {
    expect(sendFailureNote(sentence, t)).toEqual({ text, error });
  });
});

describe('what a calm message offers', () => {
  it.each<[string, ReturnType<typeof calmExtras>]>([
    ['Too many messages are waiting to be sent', { hint: 'calm.outbox-full.hint', action: null }],
    ['kestrix is open in another tab', { hint: null, action: 'take-over' }],
    ['Delivery is paused because storage could not be written', { hint: null, action: 'retry' }],
    ['The message is empty.', { hint: null, action: null }],
  ])('"%s"', (sentence, extras) => expect(calmExtras(sentence)).toEqual(extras));
});

describe('Arrow Up in an empty composer', () => {
  const mine = (text: string) => ({ out: true, system: null, text });
  const theirs = (text: string) => ({ out: false, system: null, text });
  const entry = (id: string, extra: Record<string, unknown> = {}) => ({ id, peer: 'ada', text: `text ${id}`, state: 'queued', ...extra });

  it.each<[string, unknown[], ReturnType<typeof recallFor>]>([
    ['takes back the newest message still waiting', [entry('o1'), entry('o2', { state: 'failed' })], { kind: 'unsent', id: 'o2', text: 'text o2' }],
    ['leaves one being sent where it is', [entry('o1'), entry('o2', { state: 'sending' })], { kind: 'unsent', id: 'o1', text: 'text o1' }],
    ['skips photos, edits and other chats', [entry('p', { img: { pid: 'x', of: 2 } }), entry('e', { edit: { id: 'm1' } }), entry('b', { peer: 'bo' })],
      { kind: 'sent', text: 'my last' }],
    ['skips a group delivery to the same account', [entry('o1'), entry('g', { grp: { gid: 'g1' } })], { kind: 'unsent', id: 'o1', text: 'text o1' }],
    ['offers my newest sent message when nothing waits', [], { kind: 'sent', text: 'my last' }],
    ['offers nothing behind a failed edit', [entry('e', { edit: { id: 'm1' }, state: 'failed' })], null],
  ])('%s', (_, outbox, expected) => {
    expect(recallFor(outbox, 'ada', [mine('older'), mine('my last'), theirs('their last')])).toEqual(expected);
  });

  it('offers nothing in a chat where I have not written', () => {
    expect(recallFor(null, 'ada', [theirs('hello')])).toBeNull();
  });
});
