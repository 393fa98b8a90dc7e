// Runs a WebAssembly test program under node with an IndexedDB implementation installed as the
// global one, as a browser would provide it.
require('fake-indexeddb/auto');
require(require('node:path').resolve(process.argv[2]));
