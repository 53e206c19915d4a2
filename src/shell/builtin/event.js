// Page side of the event area: keeps the page's handlers (the host knows them only by number)
// and receives what the host delivers to them. The host calls dispatch() with a list of
// { event, id, handler, payload }. Handlers live in the top document; a frame may emit but
// its own listeners are never called.
(() => {
  if (window.__VELNOR_EVENTS__) return;
  const handlers = new Map();
  // Handler numbers are random rather than counted: the host delivers into the top document,
  // and a same-origin frame registering "handler 1" must not reach the top's handler 1.
  const newHandlerId = () => {
    for (;;) {
      const words = new Uint32Array(2);
      if (typeof crypto !== 'undefined' && crypto.getRandomValues) {
        crypto.getRandomValues(words);
      } else {
        words[0] = Math.random() * 0x100000000;
        words[1] = Math.random() * 0x100000000;
      }
      const id = (words[0] & 0x1fffff) * 0x100000000 + words[1];  // below 2^53
      if (id !== 0 && !handlers.has(id)) return id;
    }
  };
  const invoke = (cmd, args) => window.__VELNOR_INTERNALS__.invoke(cmd, args);

  // Registers `handler` with the host under `command` and returns a function that ends it.
  const subscribe = async (command, removeCommand, event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    const handlerId = newHandlerId();
    handlers.set(handlerId, handler);
    let eventId;
    try {
      eventId = await invoke(command, { event, handler: handlerId });
    } catch (error) {
      handlers.delete(handlerId);
      throw error;
    }
    return async () => {
      if (!handlers.delete(handlerId)) return;
      await invoke(removeCommand, { event, id: eventId });
    };
  };

  const api = {
    listen: (event, handler) => subscribe('event.listen', 'event.unlisten', event, handler),
    once: async (event, handler) => {
      let unlisten = null;
      let fired = false;
      unlisten = await subscribe('event.listen', 'event.unlisten', event, (message) => {
        if (fired) return;
        fired = true;
        if (unlisten) unlisten();
        handler(message);
      });
      return unlisten;
    },
    emit: (event, payload) => invoke('event.emit', { event, payload }),
    emitTo: (target, event, payload) => invoke('event.emit_to', { target, event, payload }),
    dispatch: (deliveries) => {
      if (!Array.isArray(deliveries)) return;
      for (const { event, id, handler, payload } of deliveries) {
        const fn = handlers.get(handler);
        if (!fn) continue;
        try {
          fn({ event, id, payload });
        } catch (error) {
          // One failing handler must not keep the others from their event.
          if (typeof console !== 'undefined') console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__VELNOR_EVENTS__', {
    value: Object.freeze(api),
    enumerable: false,
  });
})();
