// The hourglass a group with disappearing messages carries, in the sidebar and the thread head.
import { groupText, TIMER_MARK } from './group_texts';

export function TimerMark({ language }: { language: string }) {
  const label = groupText(language, 'timer-on');
  return <span class="group-mark" role="img" aria-label={label} title={label} data-testid="group-timer-mark">{TIMER_MARK}</span>;
}
