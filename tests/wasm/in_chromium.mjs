// Runs a WebAssembly test program (built for the web) in Debian's Chromium, headless, from a
// loopback page: the browser's own IndexedDB and base64, where node has neither. Prints what the
// program prints and ends with its exit status.
//   node in_chromium.mjs <program.js> <playwright-core directory>
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const program = resolve(process.argv[2]);
const { chromium } = await import(pathToFileURL(join(resolve(process.argv[3]), 'index.mjs')).href);
const wasm = basename(program).replace(/\.js$/, '.wasm');
const page = `<!doctype html><script>
  var Module = { print: (t) => console.log(t), printErr: (t) => console.error(t), onExit: (code) => console.log('exit ' + code) };
</script><script src="/program.js"></script>`;
const files = {
  '/': [page, 'text/html'],
  '/program.js': [readFileSync(program), 'text/javascript'],
  [`/${wasm}`]: [readFileSync(join(dirname(program), wasm)), 'application/wasm'],
};
const server = createServer((req, res) => {
  const file = files[req.url];
  res.writeHead(file ? 200 : 404, file ? { 'content-type': file[1] } : {});
  res.end(file ? file[0] : '');
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu'] });
let status = 1;
try {
  const tab = await browser.newPage();
  const ended = new Promise((done) => tab.on('console', (m) => {
    const text = m.text();
    const exit = /^exit (\d+)$/.exec(text);
    if (exit) done(Number(exit[1]));
    else if (!text.startsWith('Failed to load resource')) console.log(text);
  }));
  // Leaving main throws the runtime's ExitStatus; anything else thrown is a failure.
  tab.on('pageerror', (e) => {
    if (e.message !== 'ExitStatus') console.log(`FAIL the page threw: ${e.message}`);
  });
  await tab.goto(`http://127.0.0.1:${server.address().port}/`);
  status = await Promise.race([ended, new Promise((done) => setTimeout(() => done('timed out'), 60000))]);
  if (status === 'timed out') {
    console.log('FAIL the program did not end within a minute');
    status = 1;
  }
} finally {
  await browser.close();
  server.close();
}
process.exit(status);
