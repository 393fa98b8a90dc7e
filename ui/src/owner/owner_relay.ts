// Where the statistics are asked for: the relay the app was built for, when it is an https origin
// without a user name or password. The local network's relay on loopback qualifies too, as it does
// for the kernel's transport, so the feature can be tried against `make run`.

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

export function ownerRelayOrigin(configured: string): string | null {
  let url: URL;
  try {
    url = new URL(configured);
  } catch {
    return null;
  }
  if (url.username || url.password) return null;
  if (url.pathname !== '/' || url.search || url.hash) return null;
  if (url.protocol === 'https:') return url.origin;
  if (url.protocol === 'http:' && LOOPBACK.has(url.hostname)) return url.origin;
  return null;
}

export const MEMBER_COUNT_PATH = '/v1/member-count';
