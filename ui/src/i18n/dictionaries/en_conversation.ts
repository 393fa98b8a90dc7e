// English texts around writing and delivery: pending messages, the composer, the add-contact and
// share sheets, the calm notices, notifications and chat export.
import type { Dictionary } from '../languages';

export const enConversation: Dictionary = {
  // Pending messages.
  'msg.sending': 'Sending',
  'msg.sent': 'Sent',
  'msg.failed': 'Failed',
  'msg.retry': 'Try again',
  'msg.discard': 'Discard',
  'msg.via': 'through the onion route',
  'msg.queued': 'waiting its turn',
  'msg.offline': 'waiting for a connection',
  'msg.connecting': 'connecting',
  'msg.retrying': 'trying again',
  'msg.photo': 'Photo',
  'msg.photo-failed': 'Photo not sent.',
  'msg.edit-refused': 'The change to this message was refused.',

  // Composer.
  'composer.label': 'Message to {name}',
  'composer.placeholder': 'Write a message',
  'composer.placeholderoffline': 'Write a message; it is sent when you are online again',
  'composer.send': 'Send',
  'composer.sendtitle': 'Send (Enter)',
  'composer.hintsend': 'send',
  'composer.hintnewline': 'new line',
  'composer.hintrecall': 'bring back the last one',

  // Adding a contact.
  'add.name-ask': 'What do you want to call the contact?',
  'add.qr-choose': 'Choose picture of QR',
  'add.qr-picture': 'Picture with a QR code',
  'add.failed': 'The contact could not be added. Try again.',
  'add.learn.conflict-title': 'The keys differ from the ones you had',
  'add.learn.conflict-body': 'This contact’s keys are not the ones kestrix knew. Compare the safety number before you write.',
  'add.learn.other-title': 'Keys for another account',
  'add.learn.other-body': 'The link carried keys that belong to a different account than its ID, so they were left out.',
  'add.learn.refused-title': 'Keys not used',
  'add.learn.refused-body': 'The keys in the link could not be checked, so kestrix fetches them from the network instead.',

  // Sheets.
  'sheet.close': 'Close',
  'sheet.share-title': 'Share your kestrix ID',
  'sheet.command-title': 'Command centre',
  'sheet.add-title': 'Add contact',
  'sheet.accept-title': 'Accept request',
  'share.intro': 'Show this code to someone you want to write with, or send them your ID.',
  'share.id-label': 'Your kestrix ID',
  'share.qr-label': 'Your kestrix ID as a QR code',
  'share.notice': 'Your ID is not a secret, but anyone who has it can write to you. Share it with people you want to hear from.',

  // Calm notices.
  'calm.outbox-full': 'Too many messages are waiting to be sent',
  'calm.outbox-full.hint': 'The messages are sent when there is a connection, and then there is room again',
  'calm.other-tab': 'kestrix is open in another tab',
  'calm.take-over': 'Use this tab',
  'calm.paused': 'Delivery is paused because storage could not be written',
  'calm.retry': 'Try again',
  'calm.peer-hidden': 'Messages from this contact cannot be shown right now',
  'calm.no-room-lists': 'There is no room for more device lists on this device',

  // Notifications.
  'notify.title': 'kestrix',
  'notify.body': 'New message',
  'notify.only': 'Only “{body}”',
  'notify.reminder-title': 'Reminder',
  'notify.reminder-body': 'A message you wanted to come back to',
  'notify.keyword-title': 'Keyword',
  'notify.keyword-body': 'A new message contains one of your keywords',

  // Chat export.
  'export.unknown-sender': 'Unknown sender',
  'export.empty': 'This chat has no messages to export.',
  'export.truncated': 'The export stops here: the rest of the chat did not fit.',
  'export.attachment': 'Attachment: {name} ({type})',
  'export.attachment-no-name': 'Attachment without a name ({type})',
  'export.attachment-no-type': 'Attachment: {name}',
};
