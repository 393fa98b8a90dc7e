// A kernel read asked for on every event but run one at a time. The kernel worker answers calls in
// order, so a burst of events that each started a read (a poll bringing a thousand messages) would
// queue a thousand reads in front of everything the user does next. Here an ask that comes while a
// read is under way only marks it stale; when it ends, one more read starts, so the last answer was
// always asked for after the last event. A lone ask starts at once, without waiting for company.
//
// `run` does the reading and takes its answer; a failure it lets through is swallowed here so that
// one failed read never stops the next. `current()` tells `run` whether any ask came after it
// started (an answer already outdated may be worth skipping). When the reads differ in how much
// they fetch, `merge` folds the asks heard meanwhile into the one the trailing read serves.
export interface CoalescedRead<Need> {
  ask(need: Need): void;
  // No read starts any more; one under way still ends (its taker checks whether it is wanted).
  stop(): void;
}

export function coalescedRead<Need = void>(
  run: (need: Need, current: () => boolean) => Promise<unknown> | void,
  merge: (earlier: Need, later: Need) => Need = (_earlier, later) => later,
): CoalescedRead<Need> {
  let running = false;
  let stopped = false;
  let waiting: { need: Need } | null = null;
  let asks = 0;

  const start = (need: Need) => {
    running = true;
    const at = asks;
    let work: Promise<unknown>;
    try {
      work = Promise.resolve(run(need, () => asks === at));
    } catch (error) {
      work = Promise.reject(error);
    }
    void work.then(ended, ended);
  };

  const ended = () => {
    running = false;
    if (stopped || waiting === null) return;
    const { need } = waiting;
    waiting = null;
    start(need);
  };

  return {
    ask(need: Need) {
      if (stopped) return;
      asks += 1;
      if (!running) start(need);
      else waiting = waiting === null ? { need } : { need: merge(waiting.need, need) };
    },
    stop() {
      stopped = true;
      waiting = null;
    },
  };
}
