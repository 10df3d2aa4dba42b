/*
 * Builds the page-side scripts as text: one that defines the frozen global window.__VN_SHELL__,
 * with its generic invoke, event, app and window operations plus one member for each enabled
 * plug-in, and small startup scripts that change page behaviour through that global. Every
 * operation posts {cmd, args} or {cmd, raw} to the message handler and turns the reply, which
 * arrives as a rejection carrying an [ok, value] envelope, back into a resolved or rejected
 * promise. Events come back through the non-enumerable __dispatch, which calls every listener
 * registered for that name. The global script must run before any startup script, which reads the
 * global as soon as it starts.
 */
#include "shell/gtk/page_scripts.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace vn::shell::gtk {

namespace {

// Every page-side operation is sent as the command "plugin:<module>|<operation>"; the native side
// checks "<module>:<operation>" against the permission grant before it runs anything.
constexpr std::string_view kCore = R"JS((() => {
  'use strict';
  const constants = @CONSTANTS@;
  const channel = window.webkit.messageHandlers.@HANDLER@;
  const post = channel.postMessage.bind(channel);
  const base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  // Arguments travel as JSON text written here, so the native side reads exactly what the page
  // passed: a BigInt as an integer, a lone surrogate as its escape. What cannot be written (a
  // cycle, a toJSON that throws, nesting deeper than maxDepth) is refused at once.
  const { stringify, parse } = JSON;
  const maxDepth = @MAX_DEPTH@;
  const bigintMark = `@@vn-bigint-${Array.from(crypto.getRandomValues(new Uint32Array(2))).join('-')}:`;
  const bigintText = new RegExp(`"${bigintMark}(-?[0-9]+)"`, 'g');
  const encodeArgs = (args) => {
    const depths = new WeakMap();
    let bigints = false;
    const text = stringify(args, function (key, value) {
      if (typeof value === 'bigint') {
        bigints = true;
        return bigintMark + value;
      }
      if (value !== null && typeof value === 'object') {
        const depth = (depths.get(this) ?? 0) + 1;
        if (depth > maxDepth) throw new RangeError(`they nest deeper than ${maxDepth} levels`);
        depths.set(value, depth);
      }
      return value;
    });
    return bigints ? text.replace(bigintText, '$1') : text;
  };
  // Every answer is a value: [true, result] or [false, error]; an error reaches the caller as
  // exactly the JSON value the native side rejected with. The native side sends that envelope as
  // the reply's error text (it holds no script value of its own); any other rejection is the
  // channel's own and passes on as it came.
  const envelope = /^\[(?:true|false),/;
  const settle = (err) => {
    if (!(err instanceof Error) || !envelope.test(err.message)) throw err;
    const [ok, value] = parse(err.message);
    if (ok) return value;
    throw value;
  };
  // args: a plain object, or a Uint8Array sent as raw bytes. Every failure is a rejection with a
  // text, never an exception.
  const invoke = (cmd, args = {}) => {
    let message;
    if (args instanceof Uint8Array) {
      message = { cmd, raw: base64(args) };
    } else if (ArrayBuffer.isView(args) || args instanceof ArrayBuffer) {
      return Promise.reject('args must be an object or a Uint8Array');
    } else {
      let text;
      try {
        text = encodeArgs(args);
      } catch (err) {
        return Promise.reject(`args cannot be sent: ${err instanceof Error ? err.message : String(err)}`);
      }
      if (typeof text !== 'string') return Promise.reject('args must be an object or a Uint8Array');
      message = { cmd, args: text };
    }
    try {
      return post(message).catch(settle);
    } catch (err) {
      return Promise.reject(`the message cannot be sent: ${err instanceof Error ? err.message : String(err)}`);
    }
  };
  const op = (module, name, args) => invoke(`plugin:${module}|${name}`, args);

  const listeners = new Map();
  let nextId = 1;
  const dispatch = (name, payload) => {
    for (const [id, entry] of listeners) {
      if (entry.event !== name) continue;
      try {
        entry.handler({ event: name, id, payload });
      } catch (err) {
        console.error(err);
      }
    }
  };
  const event = Object.freeze({
    listen(name, handler) {
      if (typeof handler !== 'function') return Promise.reject(new TypeError('handler must be a function'));
      return op('event', 'listen', { event: name }).then(() => {
        const id = nextId++;
        listeners.set(id, { event: name, handler });
        return () => {
          listeners.delete(id);
          return op('event', 'unlisten', { event: name, id });
        };
      });
    },
    emit: (name, payload = null) => op('event', 'emit', { event: name, payload }),
    emitTo: (target, name, payload = null) => op('event', 'emit_to', { target, event: name, payload }),
  });
  const app = Object.freeze({
    getVersion: () => op('app', 'version'),
    getName: () => op('app', 'name'),
    getIdentifier: () => op('app', 'identifier'),
    getShellVersion: () => op('app', 'shell_version'),
    portalUrl: constants.portalUrl,
  });
  const windowOps = Object.freeze({
    title: () => op('window', 'title'),
    innerSize: () => op('window', 'inner_size'),
    outerSize: () => op('window', 'outer_size'),
    scaleFactor: () => op('window', 'scale_factor'),
    isResizable: () => op('window', 'is_resizable'),
    isAlwaysOnTop: () => op('window', 'is_always_on_top'),
    isVisible: () => op('window', 'is_visible'),
    isFocused: () => op('window', 'is_focused'),
    setSize: (width, height) => op('window', 'set_size', { width, height }),
    setAlwaysOnTop: (on) => op('window', 'set_always_on_top', { on }),
    setTitle: (title) => op('window', 'set_title', { title }),
    setPosition: (x, y) => op('window', 'set_position', { x, y }),
    minimize: () => op('window', 'minimize'),
    maximize: () => op('window', 'maximize'),
    show: () => op('window', 'show'),
    hide: () => op('window', 'hide'),
    close: () => op('window', 'close'),
  });
  const shell = { core: Object.freeze({ invoke }), event, app, window: windowOps };
@MEMBERS@
  Object.defineProperty(shell, '__dispatch', { value: dispatch });
  Object.defineProperty(window, '__VN_SHELL__', { value: Object.freeze(shell) });
})();
)JS";

// Each member is spliced in at @MEMBERS@, where `shell` and `op` are in scope, and each method
// sends exactly one plugin:<module>|<operation> command.
constexpr std::string_view kDeepLinkMember = R"JS(  shell.deepLink = Object.freeze({
    getCurrent: () => op('deep-link', 'get_current'),
    register: (scheme) => op('deep-link', 'register', { scheme }),
  });
)JS";

// All three calls send the same message operation and differ only in their buttons; since buttons
// is written after the spread of options, a caller's options never override it, while title, kind
// and the rest pass through.
constexpr std::string_view kDialogMember = R"JS(  shell.dialog = Object.freeze({
    message: (message, options = {}) => op('dialog', 'message', { ...options, message, buttons: 'ok' }),
    ask: (message, options = {}) => op('dialog', 'message', { ...options, message, buttons: 'yes_no' }),
    confirm: (message, options = {}) => op('dialog', 'message', { ...options, message, buttons: 'ok_cancel' }),
  });
)JS";

// The link routing script calls open through __VN_SHELL__.shell; args default to an empty array,
// so execute(p) sends { program: p, args: [] }.
constexpr std::string_view kShellMember = R"JS(  shell.shell = Object.freeze({
    open: (path) => op('shell', 'open', { path }),
    execute: (program, args = []) => op('shell', 'execute', { program, args }),
    spawn: (program, args = []) => op('shell', 'spawn', { program, args }),
    kill: (pid) => op('shell', 'kill', { pid }),
    stdinWrite: (pid, buffer) => op('shell', 'stdin_write', { pid, buffer }),
  });
)JS";

// close() with no db sends an empty object; values default to an empty list of parameters.
constexpr std::string_view kSqlMember = R"JS(  shell.sql = Object.freeze({
    load: (db) => op('sql', 'load', { db }),
    select: (db, query, values = []) => op('sql', 'select', { db, query, values }),
    execute: (db, query, values = []) => op('sql', 'execute', { db, query, values }),
    close: (db) => op('sql', 'close', db === undefined ? {} : { db }),
  });
)JS";

// Link routing: a click on (or inside) a link whose address is http(s), mailto or tel and whose
// target is "_blank" goes to the system's handler; every other click proceeds normally.
constexpr std::string_view kLinkRouting = R"JS((() => {
  'use strict';
  const opener = window.__VN_SHELL__.shell;
  const schemes = ['http://', 'https://', 'mailto:', 'tel:'];
  const onClick = (e) => {
    for (let el = e.target; el; el = el.parentElement) {
      if (typeof el.matches !== 'function' || !el.matches('a')) continue;
      const href = el.href;
      if (typeof href === 'string' && href !== '' && schemes.some((s) => href.startsWith(s)) &&
          el.target === '_blank') {
        e.preventDefault();
        opener.open(href).catch((err) => console.error(err));
      }
      return;
    }
  };
  const attach = () => document.body.addEventListener('click', onClick);
  if (document.readyState === 'interactive' || document.readyState === 'complete') attach();
  else window.addEventListener('DOMContentLoaded', attach, { once: true });
})();
)JS";

// Native dialogs: alert returns at once; confirm gives a promise of the user's choice.
constexpr std::string_view kDialogs = R"JS((() => {
  'use strict';
  const dialog = window.__VN_SHELL__.dialog;
  const text = (m) => (m === undefined ? '' : String(m));
  window.alert = (message) => {
    dialog.message(text(message)).catch((err) => console.error(err));
  };
  window.confirm = (message) => dialog.confirm(text(message));
})();
)JS";

// Replaces only the first occurrence; each marker appears once in kCore, and an absent marker
// makes find return npos, on which std::string::replace throws std::out_of_range.
void replace(std::string& text, std::string_view marker, std::string_view with) {
  text.replace(text.find(marker), marker.size(), with);
}

// A linear search; it asks only whether the plug-in is listed, never how often.
bool has(const std::vector<Plugin>& plugins, Plugin p) {
  return std::find(plugins.begin(), plugins.end(), p) != plugins.end();
}

}  // namespace

std::string global_object_script(const std::vector<Plugin>& plugins, const base::Json& constants) {
  // The members come in the order of their page scripts: deep-link, dialog, link opener, SQL.
  std::string members;
  // A plug-in listed twice still adds its member once; the shell plug-in is the one that supplies
  // the link opener's member.
  if (has(plugins, Plugin::deep_link)) members += kDeepLinkMember;
  if (has(plugins, Plugin::dialog)) members += kDialogMember;
  if (has(plugins, Plugin::shell)) members += kShellMember;
  if (has(plugins, Plugin::sql)) members += kSqlMember;

  // The core script is filled in at its four markers. Its encodeArgs writes a BigInt as a quoted
  // string behind a random per-page mark and then strips the quotes, so {n: 5n} is sent as
  // {"n":5}; the random mark keeps an ordinary string from being read as one.
  std::string script(kCore);
  // Written compact, with every non-ASCII character escaped and invalid UTF-8 replaced, so the
  // constants become a plain ASCII object literal; app.portalUrl is read from it.
  replace(script, "@CONSTANTS@", constants.dump(-1, ' ', true, base::Json::error_handler_t::replace));
  // Must be the name the Bridge connects its signal to; both take it from kMessageHandler,
  // otherwise window.webkit.messageHandlers would have no such channel.
  replace(script, "@HANDLER@", kMessageHandler);
  // The same depth limit the bridge parses with, so the page refuses what the native side would
  // refuse. The top object gets depth 1 and each nested one adds 1: with a limit of 2, {a: {b:
  // {}}} fails at the innermost object, depth 3.
  replace(script, "@MAX_DEPTH@", std::to_string(kArgsMaxDepth));
  // The members land after shell is built but before it is frozen and published, so they can still
  // add properties.
  replace(script, "@MEMBERS@", members);
  return script;
}

// Only the shell and dialog plug-ins have a startup script, and an empty string means none; each
// needs the global object script to have run first with the same plug-in's member present.
std::string plugin_startup_script(Plugin plugin) {
  switch (plugin) {
    case Plugin::shell:
      // Walks up from the clicked element to the nearest anchor and stops there; only an http(s),
      // mailto or tel address with target _blank is sent to shell.open instead of navigating. It
      // attaches at once if the document is already interactive, else on the first
      // DOMContentLoaded.
      return std::string(kLinkRouting);
    case Plugin::dialog:
      // alert returns at once without waiting for the user, and confirm returns a promise instead
      // of a boolean, so page code must await it; an undefined message becomes empty text,
      // anything else goes through String.
      return std::string(kDialogs);
    case Plugin::deep_link:
    // These plug-ins add only their members to the global object.
    case Plugin::sql:
      return {};
  }
  // A value outside the enum also gets no startup script.
  return {};
}

}  // namespace vn::shell::gtk
