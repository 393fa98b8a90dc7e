// A local update server for the desktop shell, for `make run-desktop`: it offers one signed
// release, the given file, under the given version, until the release has been downloaded once;
// after that it answers that nothing is newer, so the restarted shell is not offered it again.
//   node desktop-update-server.mjs PORT VERSION FILE SIGNATURE
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

const [port, version, file, signature] = process.argv.slice(2);
if (!port || !/^[0-9]+(\.[0-9]+){1,3}$/.test(version ?? '') || !file || !signature) {
  console.error('usage: desktop-update-server.mjs PORT VERSION FILE SIGNATURE');
  process.exit(2);
}
const payload = readFileSync(file);
const manifest = JSON.stringify({
  version,
  notes: 'A local release for trying the update channel.',
  platforms: { [`linux-${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}`]: { url: `http://127.0.0.1:${port}/desktop/kestrix-${version}`, signature: readFileSync(signature).toString('base64') } },
});
let taken = false;

createServer((req, res) => {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  if (req.method === 'GET' && path === '/desktop/latest.json') {
    if (taken) return res.writeHead(204).end();
    return res.writeHead(200, { 'content-type': 'application/json' }).end(manifest);
  }
  if (req.method === 'GET' && path === `/desktop/kestrix-${version}`) {
    taken = true;
    console.log(`release ${version} downloaded`);
    return res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': payload.length }).end(payload);
  }
  res.writeHead(404).end();
}).listen(Number(port), '127.0.0.1', () => console.log(`desktop updates offered on http://127.0.0.1:${port}/desktop/latest.json`));
