// Danish texts of photos (sending, receiving, viewing) and of the window buttons.
import type { Dictionary } from '../languages';

export const daPhoto: Dictionary = {
  'photo.attach': 'Tilføj et billede',
  'photo.preview': 'Billede, der skal sendes',
  'photo.send': 'Send billede',
  'photo.cancel': 'Annullér',
  'photo.smaller': 'Billedet bliver sendt i en mindre størrelse.',
  'photo.preparing': 'Gør billedet klar …',
  'photo.partsLeft': '{left} af {of} dele mangler endnu',
  'photo.bubble': 'Billede',
  'photo.viewer': 'Billede i fuld størrelse',
  'photo.close': 'Luk',
  'photo.cannotShow': 'Billedet kan ikke vises.',
  'photo.attachOff': 'Det er endnu ikke muligt at sende billeder.',
  'photo.attachUnsupported': 'Billeder understøttes endnu ikke i denne browser.',
  'photo.attachFormat': 'Kun JPEG- og PNG-billeder kan sendes. Prøv et andet.',
  'photo.attachBad': 'Billedet kunne ikke læses. Prøv et andet.',
  'photo.attachTooBig': 'Billedet er for stort til at blive sendt. Prøv et mindre.',
  'photo.attachRate': 'Du kan sende op til 10 billeder i timen. Prøv igen senere.',
  'photo.attachFailed': 'Billedet kunne ikke tilføjes. Prøv igen.',
  'photo.noteFormat': 'Et billede kom i et format, der ikke understøttes.',
  'photo.noteQuota': 'Der er ikke plads nok på denne enhed til at gemme billedet.',
  'photo.noteFailed': 'Billedet kunne ikke gemmes på denne enhed.',

  // Window buttons, drawn only where the platform is not the web.
  'parts.minimize': 'Minimér',
  'parts.close': 'Luk',
};
