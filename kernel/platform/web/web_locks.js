// Named locks for the kernel over Web Locks: a lock is held from `acquire` until `release`, and
// by the browser until the page goes. Where Web Locks does not exist (node, for the tests) the
// same rules hold within this one process.
// Part of the WebAssembly module (--pre-js).

Module.kestrixLocks = (() => {
  const releases = new Map(); // hold id -> function that releases it
  const local = new Map(); // name -> queue of waiters, first is the holder (no Web Locks)
  const webLocks = () => (typeof navigator !== 'undefined' && navigator.locks) || null;

  const localRequest = (name, ifAvailable, onHeld) => {
    const queue = local.get(name) || [];
    if (ifAvailable && queue.length > 0) return Promise.resolve(null);
    return new Promise((resolve) => {
      const waiter = { grant: () => resolve(onHeld(() => {
        queue.shift();
        if (queue.length === 0) local.delete(name); else queue[0].grant();
      })) };
      queue.push(waiter);
      local.set(name, queue);
      if (queue.length === 1) waiter.grant();
    });
  };

  return {
    acquire({ id, name, ifAvailable }) {
      return new Promise((resolve, reject) => {
        const held = (release) => { releases.set(id, release); resolve(true); return true; };
        const locks = webLocks();
        if (!locks) {
          localRequest(name, ifAvailable, held).then((r) => { if (r === null) resolve(false); }, reject);
          return;
        }
        locks.request(name, { ifAvailable: !!ifAvailable }, (lock) => {
          if (lock === null) { resolve(false); return undefined; }
          return new Promise((done) => held(done));
        }).catch(reject);
      });
    },
    release({ id }) {
      const release = releases.get(id);
      releases.delete(id);
      if (release) release();
      return Promise.resolve(null);
    },
  };
})();
