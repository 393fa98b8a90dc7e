// Danish texts of the add-contact sheet.
import type { Dictionary } from '../languages';

export const daContacts: Dictionary = {
  'contacts.add.intro': 'Tilføj en person med det link eller id, de har delt med dig, eller med deres QR-kode.',
  'contacts.add.linkLabel': 'Link eller id',
  'contacts.add.linkPlaceholder': 'Et kestrix-link eller -id',
  'contacts.add.namePlaceholder': 'Valgfrit',
  'contacts.add.nameHint': 'Kun du ser dette navn.',
  'contacts.add.or': 'Eller brug deres QR-kode:',
  'contacts.add.scan': 'Scan med kameraet',
  'contacts.add.stopScan': 'Stop kameraet',
  'contacts.add.scanning': 'Hold QR-koden foran kameraet …',
  'contacts.add.cameraLabel': 'Kamerabillede',
  'contacts.add.noCamera': 'Denne enhed har intet kamera, kestrix må bruge. Vælg et billede af QR-koden i stedet.',
  'contacts.add.cameraDenied': 'Kameraet blev ikke tilladt. Du kan tillade det i browserens indstillinger eller vælge et billede i stedet.',
  'contacts.add.cameraFailed': 'Kameraet kunne ikke starte. Vælg et billede af QR-koden i stedet.',
  'contacts.add.pictureFailed': 'Billedet kunne ikke læses. Prøv et andet.',
  'contacts.add.noQrInPicture': 'Der blev ikke fundet nogen QR-kode. Prøv igen lidt tættere på.',
  'contacts.add.notKestrix': 'Den QR-kode er ikke et kestrix-link eller -id.',
  'contacts.add.found': 'QR-koden er læst. Giv kontakten et navn, hvis du vil, og tilføj dem så.',
  'contacts.add.empty': 'Indsæt et link eller id først.',
  'contacts.add.adding': 'Tilføjer …',
  'contacts.add.submit': 'Tilføj kontakt',
  'contacts.add.continue': 'Fortsæt',
};
