// The shell's bridge, injected into every document before the document's own scripts, over the web view's
// message channel (window.chrome.webview). It defines one global:
//   window.__SHELL__.invoke(cmd, args = {}) -> Promise of the command's JSON result; rejects with the
//       command's error (a string for backend errors)
//   window.__SHELL__.listen(event, handler) -> handler({ event, payload }) runs for each event the backend emits
//   window.__SHELL__.currentWindow() -> this window's operations, each giving a Promise; the shell checks each
//       against its grants and carries out minimize() and close(), refusing the others
// A left-button press on an element that itself carries data-shell-drag starts a window move.
(() => {
  "use strict";
  const channel = window.chrome.webview;

  // Each request carries an id; the shell answers it once with {id, ok} or {id, err}.
  const pending = new Map();
  let lastId = 0;
  const post = (message) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      channel.postMessage({ id, ...message });
    });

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
  // An event nobody listens to is dropped.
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

  channel.addEventListener("message", ({ data }) => {
    if (data === null || typeof data !== "object") return;
    if (typeof data.event === "string") {
      emit(data.event, data.payload);
      return;
    }
    const call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if ("ok" in data) call.resolve(data.ok);
    else call.reject(data.err);
  });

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

  Object.defineProperty(window, "__SHELL__", { value: Object.freeze({ invoke, listen, currentWindow }) });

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
