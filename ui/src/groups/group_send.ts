// Sending from the group composer: the field empties at once, and a message the kernel did not
// take comes back, unless the user has started on something new meanwhile.
import type { ActionResult } from './group_client';
import { MAX_TEXT } from './group_rows';

export interface ComposerField {
  value(): string;
  set(text: string): void;
}

export type SendOutcome = 'blank' | 'too-long' | 'sent' | 'failed';

export async function sendFromField(field: ComposerField, send: (text: string) => Promise<ActionResult>): Promise<SendOutcome> {
  const typed = field.value();
  const message = typed.trim();
  if (message === '') return 'blank';
  if (message.length > MAX_TEXT) return 'too-long';
  field.set('');
  if ((await send(message)).ok) return 'sent';
  if (field.value() === '') field.set(typed);
  return 'failed';
}
