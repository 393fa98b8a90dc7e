// The message-info sheet: everything the kernel knows about one message, as a table. Closing it
// gives the focus back to that message's info button. `children` follow the table (what the
// user can do with the message from here).
import type { ComponentChildren } from 'preact';
import type { Translate } from '../i18n/texts';
import { Sheet } from '../widgets/sheet';
import { infoRows, infoText } from './message_info';
import type { Message } from './message_view';

export function MessageInfoSheet({ t, language, message, contactName, byId, onClose, children }: {
  t: Translate; language: string; message: Message; contactName: string; byId: ReadonlyMap<string, Message>; onClose(): void; children?: ComponentChildren;
}) {
  return (
    <Sheet title={infoText(language, 'title')} closeLabel={t('sheet.close')} onClose={onClose} testId="message-info">
      <table class="message-info">
        <tbody>
          {infoRows(language, message, contactName, byId).map(([key, value]) => (
            <tr key={key} data-testid={`info-${key}`}>
              <th scope="row">{infoText(language, key)}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {children}
    </Sheet>
  );
}
