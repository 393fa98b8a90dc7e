// The visually hidden live regions that speak what happens while the app is open. The first
// state seen after mounting is the baseline and says nothing; each change after it is queued.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { browserTimers } from '../platform/timers';
import { ActivityAnnouncements } from './activity_announcements';
import { ANNOUNCEMENTS, AnnouncerQueue, NetworkAnnouncements, type Politeness } from './announcer_queue';

export function LiveAnnouncer({ netState, contacts, outbox, lang }: {
  netState: string | null; contacts: unknown[] | null; outbox: unknown[] | null; lang: string;
}) {
  const [polite, setPolite] = useState('');
  const [assertive, setAssertive] = useState('');
  const queue = useMemo(() => {
    const set = (p: Politeness, text: string) => (p === 'polite' ? setPolite(text) : setAssertive(text));
    return new AnnouncerQueue(
      { show: set, clear: (p) => set(p, '') },
      { ...browserTimers, now: () => Date.now() },
    );
  }, []);
  const network = useRef(new NetworkAnnouncements());
  const activity = useRef(new ActivityAnnouncements(() => Date.now()));
  const say = (key: string) => {
    const entry = ANNOUNCEMENTS[key];
    queue.announce({ key, politeness: entry.politeness, text: lang === 'da' ? entry.da : entry.en });
  };

  useEffect(() => {
    const key = network.current.observe(netState);
    if (key) say(key);
  }, [netState]);
  useEffect(() => {
    if (contacts) activity.current.observeContacts(contacts).forEach(say);
  }, [contacts]);
  useEffect(() => {
    if (outbox) activity.current.observeOutbox(outbox).forEach(say);
  }, [outbox]);

  useEffect(() => () => queue.dispose(), [queue]);

  return (
    <div class="visually-hidden" data-testid="announcer">
      <div aria-live="polite" aria-atomic="true" data-testid="announce-polite">{polite}</div>
      <div aria-live="assertive" aria-atomic="true" data-testid="announce-assertive">{assertive}</div>
    </div>
  );
}
