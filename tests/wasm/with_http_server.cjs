// Runs the WebAssembly HTTP test under node with a loopback server to talk to: /echo answers
// the body and reports the request's headers, /slow never answers, anything else is 404.
const http = require('node:http');
const path = require('node:path');

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    if (req.url === '/echo') {
      const headers = { 'content-type': 'application/octet-stream' };
      if (req.headers['x-probe']) headers['x-seen-probe'] = req.headers['x-probe'];
      res.writeHead(200, headers);
      res.end(Buffer.concat(chunks));
    } else if (req.url === '/slow') {
      // never answers; the client gives up
    } else {
      res.writeHead(404);
      res.end('not here');
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  const modulePath = path.resolve(process.argv[2]);
  process.argv = [process.argv[0], modulePath, origin];
  process.on('exit', () => server.close());
  // The module must load its code from the file, not through fetch; fetch is back before the
  // program's first request.
  const fetchForLater = globalThis.fetch;
  delete globalThis.fetch;
  require(modulePath);
  globalThis.fetch = fetchForLater;
});
