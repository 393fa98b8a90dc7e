// The sidebar's groups, above the contact rows: "Make a group", then a row per group with its
// name, the timer mark, a preview line and the unread count.
import { unreadBadge } from '../chats/contact_view';
import { groupInitial, groupPreview } from './group_lines';
import type { GroupRow } from './group_rows';
import { groupText } from './group_texts';
import { TimerMark } from './timer_mark';

export function GroupList({ language, rows, openGid, onOpen, onMake }: {
  language: string; rows: readonly GroupRow[]; openGid: string | null; onOpen(gid: string): void; onMake(): void;
}) {
  return (
    <div class="group-list">
      <button onClick={onMake} data-testid="make-group">{groupText(language, 'make-title')}</button>
      {rows.length > 0 && (
        <ul>
          {rows.map((row) => {
            const current = row.gid === openGid;
            return (
              <li key={row.gid} class="chat-row-item">
                <button class={`chat-row${current ? ' selected' : ''}`} aria-current={current ? 'true' : undefined} onClick={() => onOpen(row.gid)}
                  data-testid="chat-group-row" data-gid={row.gid}>
                  <span class="avatar" aria-hidden="true">{groupInitial(row.name)}</span>
                  <span class="row-main">
                    <span class="row-name">
                      {row.name}
                      {row.timerMs > 0 && <> <TimerMark language={language} /></>}
                    </span>
                    <span class="row-preview">{groupPreview(language, row)}</span>
                  </span>
                  {row.unread > 0 && (
                    <span class="badge">
                      <span aria-hidden="true">{unreadBadge(row.unread)}</span>
                      <span class="visually-hidden">{groupText(language, 'unread', { n: row.unread })}</span>
                    </span>
                  )}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
