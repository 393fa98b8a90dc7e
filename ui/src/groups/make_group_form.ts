// The rules of the "Make a group" dialog: how many contacts may be chosen (the maker is the
// twentieth member), what a press of "Make the group" checks, and that only one such press runs.
import type { ActionResult } from './group_client';
import { MAX_MEMBERS, validGroupName } from './group_rows';

export const MAX_CHOSEN = MAX_MEMBERS - 1;

// A twentieth tick is ignored without a word: the count beside the list already says 19.
export function toggleChosen(chosen: readonly string[], id: string, on: boolean): readonly string[] {
  if (!on) return chosen.includes(id) ? chosen.filter((c) => c !== id) : chosen;
  return chosen.includes(id) || chosen.length >= MAX_CHOSEN ? chosen : [...chosen, id];
}

export const canMake = (name: string, chosen: readonly string[]) => name.trim() !== '' && chosen.length > 0;

export type MakeOutcome = 'made' | 'busy' | 'name-wrong' | 'members-none' | 'make-failed';

// One submission at a time: a press while the kernel is still making the group is ignored.
export function groupMaker(create: (name: string, members: readonly string[]) => Promise<ActionResult>) {
  let running = false;
  return async (name: string, chosen: readonly string[], started: () => void): Promise<MakeOutcome> => {
    if (running) return 'busy';
    if (!validGroupName(name)) return 'name-wrong';
    if (chosen.length === 0) return 'members-none';
    running = true;
    started();
    try {
      return (await create(name.trim(), chosen)).ok ? 'made' : 'make-failed';
    } finally {
      running = false;
    }
  };
}
