// Runs first in every document of the WebView2 view, the top one and each frame, before any
// script of the page. WebView2 has no script world of the host's apart from the page's, so the
// host takes the sender's address from the engine (the message's Source) and whether it is the
// top document from the channel the message arrived on. Of what this script says it believes
// one thing: the origin in the first message of a document, posted before the page's scripts
// can speak, which is "null" where a sandbox made the document's origin opaque. Otherwise this
// only carries calls and answers between the call primitive (ipc.js) and the host, and the
// host's event deliveries to the page's event script.
(() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  // Which site this document is, said before the page's scripts run (see PageFrames).
  post({ started: true, origin: self.origin });
  channel.addEventListener('message', (event) => {
    const message = event.data;
    if (!message || typeof message !== 'object') return;
    if (Array.isArray(message.events)) {
      if (window.__VELNOR_EVENTS__) window.__VELNOR_EVENTS__.dispatch(message.events);
      return;
    }
    if (typeof message.call !== 'number') return;
    document.dispatchEvent(new CustomEvent('velnor-ipc-response', {
      detail: JSON.stringify({ id: message.call, ok: message.ok === true, value: String(message.value) }),
    }));
  });
  // The number the call primitive gave a call, under which its answer comes back.
  const numberOf = (request) => {
    try {
      const { id } = JSON.parse(request);
      return typeof id === 'number' ? id : undefined;
    } catch {
      return undefined;
    }
  };
  document.addEventListener('velnor-ipc-request', (event) => {
    const id = typeof event.detail === 'string' ? numberOf(event.detail) : undefined;
    if (id !== undefined) post({ call: id, origin: self.origin, payload: event.detail });
  });
})();
