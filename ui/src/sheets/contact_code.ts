// What a scanned or pictured QR code may hold to be taken as a contact: the versioned contact
// code, an https link carrying it in its fragment, an account ID anywhere in the text, or a
// "nodra://" link. Anything else is not a kestrix contact.

const CODE = /^kestrix:2:[A-Za-z0-9_.:-]{1,121}$/;
const ACCOUNT_ID = /05[0-9a-fA-F]{64}/;
const MAX_LINK = 512;

export function contactFromQr(raw: string): string | null {
  const text = raw.trim();
  if (CODE.test(text)) return text;
  if (text.startsWith('https://') && text.length <= MAX_LINK) {
    try {
      const fragment = new URL(text).hash;
      if (fragment.startsWith('#c=') && CODE.test(fragment.slice(3))) return text;
    } catch {
      // Not a link after all; the other forms may still match.
    }
  }
  if (text.startsWith('nodra://')) return text;
  const id = ACCOUNT_ID.exec(text);
  return id ? id[0].toLowerCase() : null;
}
