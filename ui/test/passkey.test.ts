import { describe, expect, it } from 'vitest';
import { en } from '../src/i18n/dictionaries/en';
import { enrollPasskey, isIpAddress, type PasskeyEnvironment, unlockWithPasskey } from '../src/lock/passkey';

// A credentials container that records what it was asked and answers as told.
function fakeCredentials(answers: { create?: () => unknown; get?: () => unknown }) {
  const asked: { create: CredentialCreationOptions[]; get: CredentialRequestOptions[] } = { create: [], get: [] };
  const credentials = {
    create: async (o: CredentialCreationOptions) => (asked.create.push(o), answers.create?.()),
    get: async (o: CredentialRequestOptions) => (asked.get.push(o), answers.get?.()),
  } as unknown as CredentialsContainer;
  const env: PasskeyEnvironment = { credentials, hostname: 'localhost', random: (b) => b.fill(7), supported: true };
  return { env, asked };
}

const credential = (prf: unknown, rawId = new Uint8Array([1, 2, 3]).buffer) => ({ rawId, getClientExtensionResults: () => ({ prf }) });
const secret = () => new Uint8Array(32).fill(9).buffer;

describe('passkey enrolment', () => {
  it('asks for a PRF credential as the profile needs it and hands the secret to the kernel, then wipes it', async () => {
    const output = secret();
    const { env, asked } = fakeCredentials({ create: () => credential({ enabled: true, results: { first: output } }) });
    const seen: unknown[][] = [];
    await enrollPasskey(env, async (...args) => {
      seen.push(args.map((a) => (a instanceof Uint8Array ? [...a] : a)));
      return { enabled: true };
    }, '2468');
    const options = asked.create[0].publicKey!;
    expect(options.rp).toEqual({ name: 'kestrix', id: 'localhost' });
    expect(options.pubKeyCredParams.map((p) => p.alg)).toEqual([-8, -7, -257]);
    expect(options.authenticatorSelection).toEqual({ residentKey: 'discouraged', userVerification: 'required' });
    expect(options.attestation).toBe('none');
    expect(options.timeout).toBe(60000);
    expect((options.user.id as Uint8Array).length).toBe(16);
    expect(seen[0][0]).toBe('2468');
    expect(seen[0][1]).toEqual([1, 2, 3]);
    expect((seen[0][2] as number[]).length).toBe(32);
    expect(seen[0][3]).toEqual(new Array(32).fill(9));
    expect([...new Uint8Array(output)].every((b) => b === 0)).toBe(true);
    expect(asked.get).toHaveLength(0);
  });

  it('asserts at once when creating gave no PRF output', async () => {
    const { env, asked } = fakeCredentials({
      create: () => credential({ enabled: true }),
      get: () => credential({ results: { first: secret() } }),
    });
    await enrollPasskey(env, async () => ({}), '2468');
    expect(asked.get).toHaveLength(1);
    expect(asked.get[0].publicKey!.allowCredentials![0].id).toEqual(new Uint8Array([1, 2, 3]));
  });

  it.each([
    ['a passkey without PRF', () => credential({ enabled: false }), en['onboarding.passkey.no-prf']],
    ['nothing created', () => null, en['onboarding.passkey.none']],
    ['the user declining', () => { throw new DOMException('no', 'NotAllowedError'); }, en['onboarding.passkey.none']],
  ])('fails for %s', async (_, create, text) => {
    const { env } = fakeCredentials({ create });
    await expect(enrollPasskey(env, async () => ({}), '2468')).rejects.toThrow(text);
  });

  it('is refused where the browser has no passkeys', async () => {
    const { env } = fakeCredentials({});
    await expect(enrollPasskey({ ...env, supported: false }, async () => ({}), '2468')).rejects.toThrow(en['onboarding.passkey.unsupported']);
  });
});

describe('passkey unlock', () => {
  it('asserts on the stored credential and salt and wipes the secret after unlocking', async () => {
    const output = secret();
    const { env, asked } = fakeCredentials({ get: () => credential({ results: { first: output } }) });
    let given: number[] = [];
    const view = await unlockWithPasskey(
      env,
      async () => ({ enabled: true, credId: new Uint8Array([5, 6]), prfSalt: new Uint8Array(32).fill(3) }),
      async (o) => ((given = [...o]), { locked: false }),
    );
    expect(view).toEqual({ locked: false });
    expect(given).toEqual(new Array(32).fill(9));
    expect([...new Uint8Array(output)].every((b) => b === 0)).toBe(true);
    const request = asked.get[0].publicKey!;
    expect(request.rpId).toBe('localhost');
    expect(request.userVerification).toBe('required');
    expect(request.allowCredentials![0].id).toEqual(new Uint8Array([5, 6]));
  });

  it.each([{ enabled: false }, { enabled: true, credId: 'x', prfSalt: new Uint8Array(32) }, null])('reports a missing passkey for %j', async (state) => {
    const { env } = fakeCredentials({});
    await expect(unlockWithPasskey(env, async () => state, async () => ({}))).rejects.toThrow(en['onboarding.passkey.missing']);
  });
});

describe('where passkeys can exist', () => {
  it.each([
    ['127.0.0.1', true],
    ['[::1]', true],
    ['::1', true],
    ['localhost', false],
    ['chat.example.org', false],
    ['1.2.3.example', false],
  ])('%s is an IP address: %s', (host, ip) => expect(isIpAddress(host)).toBe(ip));
});
