// A short-lived offload worker under node: its own instance of the kernel module runs the one job
// it is sent, as the browser's workers do.
'use strict';
const { parentPort, workerData } = require('node:worker_threads');
const createKestrixKernel = require(workerData.modulePath);

parentPort.once('message', async (message) => {
  const instance = await createKestrixKernel();
  instance.kestrixOffload.serve(message, (reply, transfer) => parentPort.postMessage(reply, transfer));
});
