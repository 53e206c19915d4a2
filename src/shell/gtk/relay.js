// Runs in an isolated script world in every frame. The page cannot reach this world's
// globals, so the address sent with each call is that of the frame that really made it,
// and only this world may post to the host's message handler.
(() => {
  const host = window.webkit.messageHandlers.velnor;
  const origin = location.href;
  // Which site this frame's document is, said before any script of the page runs in it: the
  // host takes a request it cannot trace to one frame only while every frame of the page is
  // the service's.
  host.postMessage(JSON.stringify({
    url: location.href || origin,
    origin: self.origin,  // "null" in a sandboxed or data: frame
    started: true,
    top: window.top === window,
  })).catch(() => {});
  document.addEventListener('velnor-ipc-request', (event) => {
    const request = event.detail;
    if (typeof request !== 'string') return;
    let id;
    try {
      id = JSON.parse(request).id;
    } catch {
      return;
    }
    const respond = (ok, value) => {
      document.dispatchEvent(new CustomEvent('velnor-ipc-response', {
        detail: JSON.stringify({ id, ok, value }),
      }));
    };
    host.postMessage(JSON.stringify({
      url: location.href || origin,
      origin: self.origin,  // "null" in a sandboxed frame, whatever its address
      top: window === window.top,
      payload: request,
    })).then(
      (reply) => respond(true, reply),
      (error) => respond(false, String((error && error.message) || error)),
    );
  });
})();
