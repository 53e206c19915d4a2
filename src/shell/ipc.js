// The call primitive the host services' page scripts use: invoke(cmd, args) -> Promise.
// It only forwards to the relay in the isolated world; the host decides who may call what.
(() => {
  if (window.__VELNOR_INTERNALS__) return;
  const pending = new Map();
  let next = 1;
  document.addEventListener('velnor-ipc-response', (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (!message.ok) {
      call.reject(new Error(message.value));
      return;
    }
    try {
      call.resolve(JSON.parse(message.value));
    } catch (error) {
      call.reject(error);
    }
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    let request;
    try {
      request = JSON.stringify({ id, cmd, args });
    } catch (error) {
      reject(error);
      return;
    }
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('velnor-ipc-request', { detail: request }));
  });
  Object.defineProperty(window, '__VELNOR_INTERNALS__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
  });
})();
