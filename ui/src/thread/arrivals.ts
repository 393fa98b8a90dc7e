// Which messages are new since the chat was opened (they lock in as they appear), and which of
// those are mine and just sent (they show the X-Wing seal for a moment): within 5 s of their
// time stamp, so a message of mine that arrives late from another device does not.
const SEAL_WINDOW_MS = 5_000;

export function arrivals(seen: Set<string>, messages: ReadonlyArray<{ id: string; out: boolean; ts: number; system: string | null }>, now: number) {
  const arrived = messages.filter((m) => !seen.has(m.id));
  arrived.forEach((m) => seen.add(m.id));
  return {
    ids: new Set(arrived.map((m) => m.id)),
    sealing: new Set(arrived.filter((m) => m.out && m.system === null && Math.abs(now - m.ts) <= SEAL_WINDOW_MS).map((m) => m.id)),
  };
}
