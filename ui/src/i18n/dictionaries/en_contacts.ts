// English texts of the add-contact sheet.
import type { Dictionary } from '../languages';

export const enContacts: Dictionary = {
  'contacts.add.intro': 'Add someone by the link or ID they shared with you, or by their QR code.',
  'contacts.add.linkLabel': 'Link or ID',
  'contacts.add.linkPlaceholder': 'A kestrix link or ID',
  'contacts.add.namePlaceholder': 'Optional',
  'contacts.add.nameHint': 'Only you see this name.',
  'contacts.add.or': 'Or use their QR code:',
  'contacts.add.scan': 'Scan with the camera',
  'contacts.add.stopScan': 'Stop the camera',
  'contacts.add.scanning': 'Hold the QR code in front of the camera …',
  'contacts.add.cameraLabel': 'Camera picture',
  'contacts.add.noCamera': 'This device has no camera kestrix may use. Choose a picture of the QR code instead.',
  'contacts.add.cameraDenied': 'The camera was not allowed. You can allow it in the browser’s settings, or choose a picture instead.',
  'contacts.add.cameraFailed': 'The camera could not be started. Choose a picture of the QR code instead.',
  'contacts.add.pictureFailed': 'The picture could not be read. Try another one.',
  'contacts.add.noQrInPicture': 'No QR code was found. Try again a little closer.',
  'contacts.add.notKestrix': 'That QR code is not a kestrix link or ID.',
  'contacts.add.found': 'QR code read. Give the contact a name if you like, then add them.',
  'contacts.add.empty': 'Paste a link or ID first.',
  'contacts.add.adding': 'Adding …',
  'contacts.add.submit': 'Add contact',
  'contacts.add.continue': 'Continue',
};
