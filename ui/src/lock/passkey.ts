// The browser's half of unlocking with a passkey: enrolment creates a credential with the PRF
// extension and hands its secret to the kernel (`hwEnroll`); an assertion on the stored salt
// produces the secret that opens the profile (`unlockHw`). Every copy of the secret is filled with
// zeros once handed over.
import { en } from '../i18n/dictionaries/en';

export const PASSKEY_TIMEOUT_MS = 60_000;

// The ceremonies fail with the English text of their key; the lock screen translates it.
export const passkeyError = (key: 'none' | 'no-prf' | 'unsupported' | 'missing' | 'failed') => new Error(en[`onboarding.passkey.${key}`]);

export interface PasskeyEnvironment {
  credentials: CredentialsContainer;
  hostname: string;
  random(bytes: Uint8Array<ArrayBuffer>): Uint8Array<ArrayBuffer>;
  supported: boolean;
}

// Passkeys are bound to a domain: a page on an IP address can never create one.
export function isIpAddress(host: string): boolean {
  return /^\d{1,3}(\.\d{1,3}){3}$/.test(host) || host.includes(':') || host.startsWith('[');
}

export function browserPasskeys(win: Window): PasskeyEnvironment {
  return {
    credentials: win.navigator.credentials,
    hostname: win.location.hostname,
    random: (bytes) => win.crypto.getRandomValues(bytes),
    supported:
      typeof (win as Window & { PublicKeyCredential?: unknown }).PublicKeyCredential === 'function' &&
      win.isSecureContext === true &&
      typeof win.navigator.credentials?.create === 'function' &&
      !isIpAddress(win.location.hostname),
  };
}

interface PrfResults {
  enabled?: boolean;
  results?: { first?: BufferSource };
}

const prfOf = (credential: PublicKeyCredential): PrfResults | undefined =>
  (credential.getClientExtensionResults() as { prf?: PrfResults }).prf;

// A view over the extension's own buffer: filling it with zeros wipes the secret where it arrived.
const bytesOf = (source: BufferSource): Uint8Array<ArrayBuffer> =>
  source instanceof ArrayBuffer ? new Uint8Array(source) : new Uint8Array(source.buffer as ArrayBuffer, source.byteOffset, source.byteLength);

// The user refusing or the time running out both mean nothing was created.
function ceremonyFailure(e: unknown): Error {
  if (e instanceof Error && /NotAllowed|Abort/i.test(e.name)) return passkeyError('none');
  return e instanceof Error ? e : passkeyError('failed');
}

async function assertPrf(env: PasskeyEnvironment, credentialId: Uint8Array<ArrayBuffer>, salt: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>> {
  let assertion: Credential | null;
  try {
    assertion = await env.credentials.get({
      publicKey: {
        challenge: env.random(new Uint8Array(32)),
        rpId: env.hostname,
        allowCredentials: [{ type: 'public-key', id: credentialId }],
        userVerification: 'required',
        timeout: PASSKEY_TIMEOUT_MS,
        extensions: { prf: { eval: { first: salt } } } as AuthenticationExtensionsClientInputs,
      },
    });
  } catch (e) {
    throw ceremonyFailure(e);
  }
  const first = assertion ? prfOf(assertion as PublicKeyCredential)?.results?.first : undefined;
  if (!first) throw passkeyError('no-prf');
  return bytesOf(first);
}

export async function enrollPasskey(env: PasskeyEnvironment, hwEnroll: (code: string, credId: Uint8Array, salt: Uint8Array, output: Uint8Array) => Promise<unknown>, code: string): Promise<unknown> {
  if (!env.supported) throw passkeyError('unsupported');
  const salt = env.random(new Uint8Array(32));
  let credential: Credential | null;
  try {
    credential = await env.credentials.create({
      publicKey: {
        challenge: env.random(new Uint8Array(32)),
        rp: { name: 'kestrix', id: env.hostname },
        user: { id: env.random(new Uint8Array(16)), name: 'kestrix', displayName: 'kestrix' },
        pubKeyCredParams: [
          { type: 'public-key', alg: -8 },
          { type: 'public-key', alg: -7 },
          { type: 'public-key', alg: -257 },
        ],
        authenticatorSelection: { residentKey: 'discouraged', userVerification: 'required' },
        attestation: 'none',
        timeout: PASSKEY_TIMEOUT_MS,
        extensions: { prf: { eval: { first: salt } } } as AuthenticationExtensionsClientInputs,
      },
    });
  } catch (e) {
    throw ceremonyFailure(e);
  }
  if (!credential) throw passkeyError('none');
  const created = credential as PublicKeyCredential;
  const prf = prfOf(created);
  if (prf?.enabled === false) throw passkeyError('no-prf');
  const credentialId = new Uint8Array(created.rawId);
  const output = prf?.results?.first ? bytesOf(prf.results.first) : await assertPrf(env, credentialId, salt);
  try {
    return await hwEnroll(code, credentialId, salt, output);
  } finally {
    output.fill(0);
  }
}

export async function unlockWithPasskey(env: PasskeyEnvironment, hwState: () => Promise<unknown>, unlockHw: (output: Uint8Array) => Promise<unknown>): Promise<unknown> {
  if (!env.supported) throw passkeyError('unsupported');
  const state = (await hwState()) as { enabled?: unknown; credId?: unknown; prfSalt?: unknown } | null;
  if (!state || state.enabled !== true || !(state.credId instanceof Uint8Array) || !(state.prfSalt instanceof Uint8Array)) {
    throw passkeyError('missing');
  }
  const output = await assertPrf(env, new Uint8Array(state.credId), new Uint8Array(state.prfSalt));
  try {
    return await unlockHw(output);
  } finally {
    output.fill(0);
  }
}
