// The kernel's database over IndexedDB. Every primitive is one transaction; values are stored as
// the kernel's JSON text (byte strings as {"$bytes": base64}), which reaches the kernel as a
// record beside the answer's JSON (stored_records.js), never inside it. Failures
// keep the browser's own error name ("QuotaExceededError", "UnknownError", "AbortError", ...).
// Part of the WebAssembly module (--pre-js): the kernel calls Module.kestrixDatabase[op](args).
// Emscripten's own minifier reads this file: no destructuring in loop heads.

Module.kestrixDatabase = (() => {
  const open = new Map(); // handle -> IDBDatabase
  let nextHandle = 1;

  const idb = () => {
    const factory = globalThis.indexedDB;
    if (!factory) throw Object.assign(new Error('IndexedDB is not available'), { name: 'UnknownError' });
    return factory;
  };
  const request = (r) => new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  // Runs `body` in one transaction over `stores`; resolves with its answer once committed.
  // Writes ask for strict durability: the kernel deletes a post from the network as soon as the
  // write that keeps it has completed, so "completed" must mean on disk, as the native build's
  // synchronous=FULL gives it. A browser without the option ignores it.
  const transact = (handle, stores, mode, body) => new Promise((resolve, reject) => {
    const db = open.get(handle);
    if (!db) return reject(Object.assign(new Error('the database is closed'), { name: 'InvalidStateError' }));
    let tx;
    try {
      tx = mode === 'readwrite' ? db.transaction(stores, mode, { durability: 'strict' }) : db.transaction(stores, mode);
    } catch (e) {
      return reject(e);
    }
    let answer;
    let failed = null;
    tx.oncomplete = () => (failed ? reject(failed) : resolve(answer));
    tx.onerror = () => reject(failed || tx.error);
    tx.onabort = () => reject(failed || tx.error || Object.assign(new Error('aborted'), { name: 'AbortError' }));
    Promise.resolve()
      .then(() => body(tx))
      .then((a) => { answer = a; }, (e) => { failed = e; try { tx.abort(); } catch (_) { /* already over */ } });
  });
  const range = (low, high) => IDBKeyRange.bound(low, high, false, true);
  const entriesIn = async (store, low, high) => {
    const keys = await request(store.getAllKeys(range(low, high)));
    const values = await request(store.getAll(range(low, high)));
    return keys.map((k, i) => [k, Module.kestrixRecords.answer(values[i])]);
  };

  return {
    async open({ name, version, stores }) {
      const db = await new Promise((resolve, reject) => {
        let r;
        try {
          r = idb().open(name, version);
        } catch (e) {
          return reject(e);
        }
        r.onupgradeneeded = () => {
          for (const s of stores) if (!r.result.objectStoreNames.contains(s)) r.result.createObjectStore(s);
        };
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
        r.onblocked = () => reject(Object.assign(new Error('the database is in use elsewhere'), { name: 'AbortError' }));
      });
      const handle = nextHandle++;
      open.set(handle, db);
      db.onversionchange = () => { db.close(); open.delete(handle); };
      return { handle, stores: Array.from(db.objectStoreNames) };
    },
    async close({ handle }) {
      const db = open.get(handle);
      if (db) db.close();
      open.delete(handle);
      return null;
    },
    async deleteDatabase({ name }) {
      for (const handle of Array.from(open.keys())) {
        const db = open.get(handle);
        if (db.name === name) { db.close(); open.delete(handle); }
      }
      await request(idb().deleteDatabase(name));
      return null;
    },
    get({ handle, store, key }) {
      return transact(handle, [store], 'readonly', async (tx) => {
        return Module.kestrixRecords.answer(await request(tx.objectStore(store).get(key)));
      });
    },
    put({ handle, store, key, value }) {
      return transact(handle, [store], 'readwrite', (tx) => request(tx.objectStore(store).put(value, key)).then(() => null));
    },
    erase({ handle, store, key }) {
      return transact(handle, [store], 'readwrite', (tx) => request(tx.objectStore(store).delete(key)).then(() => null));
    },
    addIfAbsent({ handle, store, key, value }) {
      return transact(handle, [store], 'readwrite', async (tx) => {
        const s = tx.objectStore(store);
        if ((await request(s.count(key))) > 0) return false;
        await request(s.add(value, key));
        return true;
      });
    },
    move({ handle, store, from, to }) {
      return transact(handle, [store], 'readwrite', async (tx) => {
        const s = tx.objectStore(store);
        const v = await request(s.get(from));
        if (v === undefined) return false;
        if (from === to) return true;
        await request(s.put(v, to));
        await request(s.delete(from));
        return true;
      });
    },
    batch({ handle, store, puts, deletes }) {
      return transact(handle, [store], 'readwrite', async (tx) => {
        const s = tx.objectStore(store);
        for (const p of puts) await request(s.put(p[1], p[0]));
        for (const k of deletes) await request(s.delete(k));
        return null;
      });
    },
    clear({ handle, store }) {
      return transact(handle, [store], 'readwrite', (tx) => request(tx.objectStore(store).clear()).then(() => null));
    },
    keys({ handle, store }) {
      return transact(handle, [store], 'readonly', (tx) => request(tx.objectStore(store).getAllKeys()));
    },
    readRanges({ handle, ranges }) {
      const stores = [...new Set(ranges.map((r) => r.store))];
      if (stores.length === 0) return Promise.resolve([]);
      return transact(handle, stores, 'readonly', async (tx) => {
        const out = [];
        for (const r of ranges) out.push(await entriesIn(tx.objectStore(r.store), r.low, r.high));
        return out;
      });
    },
    commitIf({ handle, expect, eraseRanges, changes }) {
      const stores = [...new Set([...expect, ...eraseRanges, ...changes].map((x) => x.store))];
      if (stores.length === 0) return Promise.resolve(true);
      return transact(handle, stores, 'readwrite', async (tx) => {
        for (const e of expect) {
          const v = await request(tx.objectStore(e.store).get(e.key));
          const held = v === undefined ? null : v;
          if (held !== (e.value === undefined ? null : e.value)) return false;
        }
        for (const r of eraseRanges) await request(tx.objectStore(r.store).delete(range(r.low, r.high)));
        for (const c of changes) {
          const s = tx.objectStore(c.store);
          if (c.value === null || c.value === undefined) await request(s.delete(c.key));
          else await request(s.put(c.value, c.key));
        }
        return true;
      });
    },
  };
})();
