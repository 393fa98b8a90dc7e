// Development page: starts the WebAssembly kernel and shows its answers to a few calls.
'use strict';
(async () => {
  const status = document.getElementById('status');
  const rows = document.getElementById('results');
  const pending = new Map();
  const kernel = await createKestrixKernel({
    onKernelOutput(text) {
      const message = JSON.parse(text);
      if (message.t === 'res' && pending.has(message.id)) pending.get(message.id)(message);
    },
  });
  let nextId = 1;
  const call = (method, args = []) =>
    new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      kernel.ccall('kestrix_receive', 'number', ['string'], [JSON.stringify({ id, method, args })]);
    });
  for (const method of ['about', 'transport', 'networkInfo', 'disappearChoices', 'toString']) {
    const result = await call(method);
    const row = rows.insertRow();
    row.insertCell().append(Object.assign(document.createElement('code'), { textContent: method }));
    const shown = result.ok ? JSON.stringify(result.value) : result.error;
    row.insertCell().append(Object.assign(document.createElement('code'), { textContent: shown }));
  }
  status.textContent = 'The kernel is answering.';
})().catch((error) => {
  document.getElementById('status').textContent = 'The kernel could not start: ' + error;
});
