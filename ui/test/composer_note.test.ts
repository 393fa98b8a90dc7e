import { describe, expect, it } from 'vitest';
import { sendFailureNote } from '../src/chats/composer';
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
