// The fake native shell, installed in the page before any page script runs. It implements the
// page-side shell API (`window.__VN_SHELL__`) and exposes its control surface to the test as
// `window.__VN_FAKE__`. Runs inside the browser: it must not close over anything from Node.
export function installFakeShell(config) {
  const calls = [];
  const handlers = { ...config.handlers };
  const pending = [];
  const listeners = new Map();
  let nextListenerId = 1;

  // An answer is {resolve: value}, {reject: value}, {pending: true}, or a list of these consumed
  // one per call with the last one repeating. A command without an answer resolves with null.
  // A rejection is the plain value itself, never an Error, as the real bridge gives it.
  function nextAnswer(name) {
    const h = handlers[name];
    if (Array.isArray(h)) return h.length > 1 ? h.shift() : h[0];
    return h;
  }

  function answer(name, args, fallback) {
    const record = { name, args, seq: calls.length };
    calls.push(record);
    const a = nextAnswer(name) ?? fallback;
    if (a && 'reject' in a) return Promise.reject(a.reject);
    if (a && a.pending) {
      return new Promise((resolve, reject) => pending.push({ name, seq: record.seq, resolve, reject }));
    }
    return Promise.resolve(a && 'resolve' in a ? a.resolve : null);
  }

  function recordArgs(args) {
    if (args instanceof Uint8Array) return { bytes: Array.from(args) };
    return args === undefined ? undefined : JSON.parse(JSON.stringify(args));
  }

  function deliver(name, record) {
    for (const l of listeners.get(name) ?? []) l.handler({ ...record, id: l.id });
  }

  const refused = (member) =>
    new Proxy({}, {
      get: (_, op) => (...args) =>
        answer(`${member}.${String(op)}`, recordArgs(args), { reject: `${member}.${String(op)} not allowed` }),
    });

  window.__VN_SHELL__ = {
    core: {
      invoke: (cmd, args) => answer(cmd, recordArgs(args)),
    },
    event: {
      listen(name, handler) {
        const entry = { id: nextListenerId++, handler };
        if (!listeners.has(name)) listeners.set(name, []);
        listeners.get(name).push(entry);
        const unlisten = () => {
          const list = listeners.get(name) ?? [];
          const i = list.indexOf(entry);
          if (i >= 0) list.splice(i, 1);
        };
        return Promise.resolve(unlisten);
      },
      emit(name, payload) {
        calls.push({ name: `event.emit`, args: { name, payload }, seq: calls.length });
        deliver(name, { event: name, payload });
        return Promise.resolve();
      },
    },
    app: {
      getVersion: () => Promise.resolve(config.version),
      getName: () => Promise.resolve(config.name),
      getIdentifier: () => Promise.resolve(config.identifier),
      portalUrl: config.portalUrl,
    },
    shell: {
      open: (target) => answer('shell.open', target, { resolve: null }),
    },
    dialog: refused('dialog'),
    sql: refused('sql'),
    deepLink: refused('deepLink'),
    window: refused('window'),
  };

  window.__VN_FAKE__ = {
    calls,
    set(name, a) { handlers[name] = a; },
    // Settles the oldest open call of `name`; returns false when there is none.
    settle(name, a) {
      const i = pending.findIndex((p) => p.name === name);
      if (i < 0) return false;
      const [p] = pending.splice(i, 1);
      if ('reject' in a) p.reject(a.reject);
      else p.resolve(a.resolve ?? null);
      return true;
    },
    // Delivers one event record to the page's listeners; without `payload` the record has none.
    emit(name, payload, hasPayload) {
      deliver(name, hasPayload ? { event: name, payload } : { event: name });
    },
    listenerCount: (name) => (listeners.get(name) ?? []).length,
  };

  if (config.storage) {
    try {
      if (!sessionStorage.getItem('__vn_seeded')) {
        for (const [k, v] of Object.entries(config.storage)) localStorage.setItem(k, v);
        sessionStorage.setItem('__vn_seeded', '1');
      }
    } catch {}
  }
}
