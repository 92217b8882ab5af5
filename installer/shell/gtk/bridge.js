// The shell's bridge, injected into the page before the page's own scripts. It defines one global:
//   window.__SHELL__.invoke(cmd, args = {}) -> Promise of the command's JSON result; rejects with the
//       command's error (a string for backend errors)
//   window.__SHELL__.listen(event, handler) -> handler({ event, payload }) runs for each event the backend emits
//   window.__SHELL__.currentWindow() -> this window's operations, each giving a Promise; the shell checks each
//       against its grants and carries out minimize() and close(), refusing the others
// A left-button press on an element that itself carries data-shell-drag starts a window move.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.shell;

  // The shell refuses a request nested more than 64 levels deep (the message itself is level 1). Refusing it
  // here as well answers the ones the browser cannot even send: it leaves such a message's promise unsettled.
  const MAX_DEPTH = 64;
  const TOO_DEEP = `the request is nested more than ${MAX_DEPTH} levels deep`;
  const tooDeep = (message) => {
    const pending = [[message, 1]];
    const seen = new Set();
    while (pending.length) {
      const [value, depth] = pending.pop();
      if (value === null || typeof value !== "object" || seen.has(value)) continue;
      if (depth > MAX_DEPTH) return true;
      seen.add(value);
      for (const key of Object.keys(value)) pending.push([value[key], depth + 1]);
    }
    return false;
  };
  const post = (message) =>
    tooDeep(message)
      ? Promise.reject(TOO_DEEP)
      : channel.postMessage(message).then((answer) => ("ok" in answer ? answer.ok : Promise.reject(answer.err)));

  const asBytes = (args) =>
    args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
  const invoke = (cmd, args = {}) =>
    args instanceof ArrayBuffer || ArrayBuffer.isView(args)
      ? post({ cmd, bytes: Array.from(asBytes(args)) })
      : post({ cmd, args });

  const listeners = new Map();
  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, []);
    listeners.get(event).push(handler);
  };
  // Run by the shell for each emitted event; an event nobody listens to is dropped.
  const emit = (event, payload) => {
    for (const handler of listeners.get(event) || []) {
      try {
        handler({ event, payload });
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  };

  const operate = (operation, args = {}) => post({ window: "main", operation, args });
  const currentWindow = () =>
    Object.freeze({
      label: "main",
      minimize: () => operate("minimize"),
      close: () => operate("close"),
      startDragging: () => operate("start_dragging"),
      maximize: () => operate("maximize"),
      unmaximize: () => operate("unmaximize"),
      show: () => operate("show"),
      hide: () => operate("hide"),
      setSize: (width, height) => operate("set_size", { width, height }),
      setPosition: (x, y) => operate("set_position", { x, y }),
      setTitle: (title) => operate("set_title", { title }),
      setDecorations: (decorated) => operate("set_decorations", { decorated }),
      setAlwaysOnTop: (alwaysOnTop) => operate("set_always_on_top", { alwaysOnTop }),
      setFocus: () => operate("set_focus"),
      setZoom: (factor) => operate("set_zoom", { factor }),
      createWindow: (label) => operate("create_window", { label }),
    });

  const shell = { invoke, listen, currentWindow };
  Object.defineProperty(shell, Symbol.for("quillmark.shell.emit"), { value: emit });
  Object.defineProperty(window, "__SHELL__", { value: Object.freeze(shell) });

  document.addEventListener(
    "mousedown",
    (event) => {
      const target = event.target;
      if (event.button !== 0 || event.detail > 1 || !(target instanceof Element)) return;
      if (target.hasAttribute("data-shell-drag") && !target.matches("button, a, input, select, textarea, label"))
        operate("start_dragging").catch(() => {});
    },
    true,
  );
})();
