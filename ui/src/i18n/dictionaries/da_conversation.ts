// Danish texts around writing and delivery: pending messages, the composer, the add-contact and
// share sheets, the calm notices, notifications and chat export.
import type { Dictionary } from '../languages';

export const daConversation: Dictionary = {
  // Pending messages.
  'msg.sending': 'Sender',
  'msg.sent': 'Sendt',
  'msg.failed': 'Mislykkedes',
  'msg.retry': 'Prøv igen',
  'msg.discard': 'Kassér',
  'msg.via': 'gennem løgruten',
  'msg.queued': 'venter på sin tur',
  'msg.offline': 'venter på forbindelse',
  'msg.connecting': 'forbinder',
  'msg.retrying': 'prøver igen',
  'msg.photo': 'Billede',
  'msg.photo-failed': 'Billedet blev ikke sendt.',
  'msg.edit-refused': 'Ændringen af beskeden blev afvist.',

  // Composer.
  'composer.label': 'Besked til {name}',
  'composer.placeholder': 'Skriv en besked',
  'composer.placeholderoffline': 'Skriv en besked; den sendes, når du er online igen',
  'composer.send': 'Send',
  'composer.sendtitle': 'Send (Enter)',
  'composer.hintsend': 'send',
  'composer.hintnewline': 'ny linje',
  'composer.hintrecall': 'hent den seneste tilbage',

  // Adding a contact.
  'add.name-ask': 'Hvad vil du kalde kontakten?',
  'add.qr-choose': 'Vælg billede af QR-kode',
  'add.qr-picture': 'Billede med en QR-kode',
  'add.failed': 'Kontakten kunne ikke tilføjes. Prøv igen.',
  'add.learn.conflict-title': 'Nøglerne er ikke dem, du havde',
  'add.learn.conflict-body': 'Kontaktens nøgler er ikke dem, kestrix kendte. Sammenlign sikkerhedsnummeret, før du skriver.',
  'add.learn.other-title': 'Nøgler til en anden konto',
  'add.learn.other-body': 'Linket havde nøgler til en anden konto end dets id, så de blev ikke brugt.',
  'add.learn.refused-title': 'Nøglerne blev ikke brugt',
  'add.learn.refused-body': 'Nøglerne i linket kunne ikke tjekkes, så kestrix henter dem fra netværket i stedet.',

  // Sheets.
  'sheet.close': 'Luk',
  'sheet.share-title': 'Del dit kestrix-id',
  'sheet.command-title': 'Kommandocentral',
  'sheet.add-title': 'Tilføj kontakt',
  'sheet.accept-title': 'Acceptér anmodning',
  'share.intro': 'Vis denne kode til en, du vil skrive med, eller send dem dit id.',
  'share.id-label': 'Dit kestrix-id',
  'share.qr-label': 'Dit kestrix-id som QR-kode',
  'share.notice': 'Dit id er ikke hemmeligt, men alle, der har det, kan skrive til dig. Del det med dem, du vil høre fra.',

  // Calm notices.
  'calm.outbox-full': 'For mange beskeder venter på at blive sendt',
  'calm.outbox-full.hint': 'Beskederne sendes, når der er forbindelse, og så er der plads igen',
  'calm.other-tab': 'kestrix er åben i en anden fane',
  'calm.take-over': 'Brug denne fane',
  'calm.paused': 'Leveringen er sat på pause, fordi lageret ikke kunne skrives',
  'calm.retry': 'Prøv igen',
  'calm.peer-hidden': 'Beskeder fra denne kontakt kan ikke vises lige nu',
  'calm.no-room-lists': 'Der er ikke plads til flere enhedslister på denne enhed',

  // Notifications.
  'notify.title': 'kestrix',
  'notify.body': 'Ny besked',
  'notify.only': 'Kun “{body}”',
  'notify.reminder-title': 'Påmindelse',
  'notify.reminder-body': 'En besked, du ville vende tilbage til',
  'notify.keyword-title': 'Nøgleord',
  'notify.keyword-body': 'En ny besked indeholder et af dine nøgleord',

  // Chat export.
  'export.unknown-sender': 'Ukendt afsender',
  'export.empty': 'Denne samtale har ingen beskeder at eksportere.',
  'export.truncated': 'Eksporten stopper her: resten af samtalen kunne ikke være med.',
  'export.attachment': 'Vedhæftet: {name} ({type})',
  'export.attachment-no-name': 'Vedhæftet uden navn ({type})',
  'export.attachment-no-type': 'Vedhæftet: {name}',
};
