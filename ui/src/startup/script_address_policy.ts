// Under trusted types, every script or worker address passes this one default policy: only the
// page's own http(s) origin (or the desktop shell's scheme on "localhost") may supply code.
// Installed before anything else runs, in the page and in each worker.

export const SHELL_SCHEME = 'kestrix';

// The address to use, or null when it is refused.
export function allowedScriptAddress(address: string, pageOrigin: string): string | null {
  if (!pageOrigin || pageOrigin === 'null') return null;
  let url: URL;
  try {
    url = new URL(address, pageOrigin);
  } catch {
    return null;
  }
  if (url.username || url.password) return null;
  if (url.protocol === 'http:' || url.protocol === 'https:') return url.origin === pageOrigin ? url.href : null;
  if (url.protocol === `${SHELL_SCHEME}:`) return url.hostname === 'localhost' ? url.href : null;
  return null;
}

interface TrustedTypesFactory {
  defaultPolicy: unknown;
  createPolicy(name: string, rules: { createScriptURL(address: string): string }): unknown;
}

export function installScriptAddressPolicy(scope: { trustedTypes?: TrustedTypesFactory; location: { origin: string } }): void {
  const factory = scope.trustedTypes;
  if (!factory || factory.defaultPolicy) return;
  factory.createPolicy('default', {
    createScriptURL(address: string) {
      const allowed = allowedScriptAddress(address, scope.location.origin);
      if (allowed === null) throw new TypeError('This script address is not allowed.');
      return allowed;
    },
  });
}
