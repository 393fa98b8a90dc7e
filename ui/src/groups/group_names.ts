// Who a member is, in words: "You" for the own account, else the contact's own name; without
// one, a bubble shows the start of the account ID and the member list the shortened ID the chat
// list uses.
import { shortId } from '../chats/contact_view';
import { groupText } from './group_texts';

export type NameBook = ReadonlyMap<string, string>;

// Contact IDs to the names the user gave them (unnamed contacts are left out).
export function nameBook(contacts: ReadonlyArray<{ id: string; name: string }>): NameBook {
  return new Map(contacts.filter((c) => c.name !== '').map((c) => [c.id, c.name]));
}

export function senderName(language: string, id: string, me: string, names: NameBook): string {
  if (id === me) return groupText(language, 'you');
  return names.get(id) ?? id.slice(0, 6);
}

export function memberName(language: string, id: string, me: string, names: NameBook): string {
  if (id === me) return groupText(language, 'you');
  return names.get(id) ?? shortId(id);
}
