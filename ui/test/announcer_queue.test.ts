import { describe, expect, it } from 'vitest';
import {
  type Announcement, AnnouncerQueue, cutToGraphemes, MAX_QUEUED, NetworkAnnouncements,
} from '../src/shell/announcer_queue';
import { manualClock } from './manual_clock';

function harness() {
  const clock = manualClock();
  const log: string[] = [];
  const queue = new AnnouncerQueue(
    { show: (p, text) => log.push(`${clock.timers.now()} ${p}: ${text}`), clear: (p) => log.push(`${clock.timers.now()} clear ${p}`) },
    clock.timers,
  );
  return { queue, log, advance: clock.advanceNow };
}

const lost: Announcement = { key: 'forbindelse-tabt', politeness: 'assertive', text: 'the connection is lost' };
const back: Announcement = { key: 'forbindelse-tilbage', politeness: 'polite', text: 'the connection is back' };
const message = (text: string): Announcement => ({ key: 'ny-besked', politeness: 'polite', text });

describe('the live announcer', () => {
  it('tells a quick offline and online in order, 700 ms apart, and clears each after 4 s', () => {
    const { queue, log, advance } = harness();
    queue.announce(lost);
    advance(300);
    queue.announce(back);
    advance(5000);
    expect(log).toEqual([
      '0 assertive: the connection is lost',
      '700 polite: the connection is back',
      '4000 clear assertive',
      '4700 clear polite',
    ]);
  });

  it('says a repeated event once, with the later text, and puts assertive items first', () => {
    const { queue, log, advance } = harness();
    queue.announce(message('first news'));
    advance(0);
    queue.announce(message('second news'));
    advance(200);
    queue.announce(message('third news'));
    queue.announce(lost);
    advance(2000);
    expect(log.filter((l) => !l.includes('clear'))).toEqual([
      '0 polite: first news',
      '700 assertive: the connection is lost',
      '1400 polite: third news',
    ]);
  });

  it.each([
    [1500, ['b']],
    [1501, ['a', 'b']],
  ])('a repeat %i ms after the queued one leaves %j waiting', (later, expected) => {
    const { queue, advance } = harness();
    queue.announce(back);
    advance(0);
    // Three assertive items keep the polite one waiting for over two seconds.
    for (const key of ['x1', 'x2', 'x3']) queue.announce({ key, politeness: 'assertive', text: key });
    queue.announce(message('a'));
    advance(later);
    queue.announce(message('b'));
    expect(queue.waiting.filter((w) => w.key === 'ny-besked').map((w) => w.text)).toEqual(expected);
  });

  it('keeps at most 50, dropping the oldest polite item first', () => {
    const { queue, advance } = harness();
    queue.announce(back);
    advance(0);
    queue.announce(lost);
    for (let i = 0; i < MAX_QUEUED; i++) queue.announce({ key: `k${i}`, politeness: 'polite', text: `t${i}` });
    expect(queue.waiting).toHaveLength(MAX_QUEUED);
    expect(queue.waiting[0].key).toBe('forbindelse-tabt');
    expect(queue.waiting[1].key).toBe('k1');
  });

  it('cuts texts to 200 characters without splitting a grapheme', () => {
    const family = '👨‍👩‍👧';
    const cut = cutToGraphemes('a'.repeat(199) + family + 'tail');
    expect(cut).toBe('a'.repeat(199) + family);
    expect(cutToGraphemes('short')).toBe('short');
  });

  it.each([
    [['online', 'offline'], [null, 'forbindelse-tabt']],
    [['online', 'retrying', 'retrying', 'offline'], [null, null, null, 'forbindelse-tabt']],
    [['offline', 'connecting', 'online'], [null, null, 'forbindelse-tilbage']],
    [['online', 'retrying', 'online'], [null, null, null]],
    [['offline', 'offline', 'online', 'online'], [null, null, 'forbindelse-tilbage', null]],
    [['connecting', 'online', 'offline'], [null, null, 'forbindelse-tabt']],
    [['idle', 'connecting', 'online'], [null, null, null]],
    [[null, 'online', 'retrying', 'offline', 'online'], [null, null, null, 'forbindelse-tabt', 'forbindelse-tilbage']],
  ])('network states %j announce %j', (states, expected) => {
    const watch = new NetworkAnnouncements();
    expect(states.map((s) => watch.observe(s))).toEqual(expected);
  });

  it('drops what waits and what is shown when disposed', () => {
    const { queue, log, advance } = harness();
    queue.announce({ key: 'a', politeness: 'polite', text: 'one' });
    queue.announce({ key: 'b', politeness: 'polite', text: 'two' });
    advance(0);
    queue.dispose();
    advance(10_000);
    expect(log).toEqual(['0 polite: one']);
    expect(queue.waiting).toEqual([]);
  });
});
