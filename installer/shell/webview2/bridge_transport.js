// The bridge's transport on WebView2: the web view's message channel (window.chrome.webview). Each request
// carries an id; the shell answers it once with {id, ok} or {id, err}, and sends each event as {event, payload}.
function openChannel(emit) {
  const webview = window.chrome.webview;
  const pending = new Map();
  let lastId = 0;

  webview.addEventListener("message", ({ data }) => {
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

  return {
    post: (message) =>
      new Promise((resolve, reject) => {
        const id = ++lastId;
        pending.set(id, { resolve, reject });
        webview.postMessage({ id, ...message });
      }),
    attach: () => {},
  };
}
