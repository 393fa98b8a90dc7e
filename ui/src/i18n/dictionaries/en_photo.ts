// English texts of photos (sending, receiving, viewing) and of the window buttons.
import type { Dictionary } from '../languages';

export const enPhoto: Dictionary = {
  'photo.attach': 'Add a photo',
  'photo.preview': 'Photo to send',
  'photo.send': 'Send photo',
  'photo.cancel': 'Cancel',
  'photo.smaller': 'This photo will be sent in a smaller size.',
  'photo.preparing': 'Preparing the photo …',
  'photo.partsLeft': '{left} of {of} parts still to go',
  'photo.bubble': 'Photo',
  'photo.viewer': 'Photo in full size',
  'photo.close': 'Close',
  'photo.cannotShow': 'This photo cannot be shown.',
  'photo.attachOff': 'Sending photos is not available yet.',
  'photo.attachUnsupported': 'Photos are not supported in this browser yet.',
  'photo.attachFormat': 'Only JPEG and PNG photos can be sent. Try another one.',
  'photo.attachBad': 'This photo could not be read. Try another one.',
  'photo.attachTooBig': 'This photo is too large to send. Try a smaller one.',
  'photo.attachRate': 'You can send up to 10 photos an hour. Try again later.',
  'photo.attachFailed': 'The photo could not be added. Try again.',
  'photo.noteFormat': 'A photo arrived in a format that is not supported.',
  'photo.noteQuota': 'Not enough space on this device to keep the photo.',
  'photo.noteFailed': 'Photo could not be saved on this device.',

  // Window buttons, drawn only where the platform is not the web.
  'parts.minimize': 'Minimise',
  'parts.close': 'Close',
};
