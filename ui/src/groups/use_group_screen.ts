// The group screens' state for the main frame: one GroupScreen per kernel, told the own account
// and every advance of the interface's change counter, and drawn again whenever it changes.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { GroupKernel } from './group_client';
import { GroupScreen, type GroupScreenState } from './group_screen';

export function useGroupScreen(kernel: GroupKernel, me: string, changes: number, closeContact: () => void): { screen: GroupScreen; state: GroupScreenState } {
  // The frame hands a new function on each of its renders; the screen keeps calling the latest.
  const onOpen = useRef(closeContact);
  onOpen.current = closeContact;
  const screen = useMemo(() => new GroupScreen(kernel, { closeContact: () => onOpen.current() }), [kernel]);
  const [state, setState] = useState(() => screen.state());

  useEffect(() => {
    const off = screen.subscribe(() => setState(screen.state()));
    setState(screen.state());
    return () => {
      off();
      screen.dispose();
    };
  }, [screen]);

  useEffect(() => screen.setAccount(me), [screen, me]);

  // The counter's value at the start was read along with everything else.
  const seen = useRef(changes);
  useEffect(() => {
    if (seen.current === changes) return;
    seen.current = changes;
    screen.changed();
  }, [screen, changes]);

  return { screen, state };
}
