import { describe, expect, it } from 'vitest';
import { allowedScriptAddress, installScriptAddressPolicy } from '../src/startup/script_address_policy';

const page = 'http://127.0.0.1:8377';

describe('script-address policy', () => {
  it.each([
    ['/assets/kernel_worker-abc.js', `${page}/assets/kernel_worker-abc.js`],
    ['assets/x.js', `${page}/assets/x.js`],
    [`${page}/assets/x.js?v=1`, `${page}/assets/x.js?v=1`],
    ['kestrix://localhost/assets/x.js', 'kestrix://localhost/assets/x.js'],
  ])('allows %s', (address, expected) => {
    expect(allowedScriptAddress(address, page)).toBe(expected);
  });

  it.each([
    'http://127.0.0.1:8378/x.js',
    'https://127.0.0.1:8377/x.js',
    '//evil.example/x.js',
    'http://user:pw@127.0.0.1:8377/x.js',
    'data:text/javascript,alert(1)',
    'blob:http://127.0.0.1:8377/0b1c',
    'javascript:alert(1)',
    'kestrix://elsewhere/x.js',
    'http://[::1',
  ])('refuses %s', (address) => {
    expect(allowedScriptAddress(address, page)).toBeNull();
  });

  it('refuses everything on an opaque origin', () => {
    expect(allowedScriptAddress('/x.js', 'null')).toBeNull();
  });

  it('installs one default policy, only where none exists', () => {
    const created: { name: string; rules: { createScriptURL(a: string): string } }[] = [];
    const scope = {
      location: { origin: page },
      trustedTypes: {
        defaultPolicy: null as unknown,
        createPolicy(name: string, rules: { createScriptURL(a: string): string }) {
          created.push({ name, rules });
          return {};
        },
      },
    };
    installScriptAddressPolicy(scope);
    expect(created.map((c) => c.name)).toEqual(['default']);
    expect(created[0].rules.createScriptURL('/a.js')).toBe(`${page}/a.js`);
    expect(() => created[0].rules.createScriptURL('https://cdn.example/a.js')).toThrow(TypeError);

    scope.trustedTypes.defaultPolicy = {};
    installScriptAddressPolicy(scope);
    expect(created).toHaveLength(1);
  });
});
