// Notification service page script: the page's standard Notification interface, backed by the
// host, so that `new Notification(title, { body })` appears as a desktop notification.
(() => {
  const invoke = (cmd, args) => window.__VELNOR_INTERNALS__.invoke(cmd, args);
  let permission = 'granted';

  // As on the web, the icon is a URL relative to the page; left relative, the desktop would
  // take "/icon.png" for a file on this machine.
  const resolveIcon = (value) => {
    try {
      return new URL(String(value), document.baseURI).href;
    } catch {
      return '';
    }
  };

  // What to do when the user clicks a notification this page showed, by the number the host
  // hands back. Only the latest are kept: the desktop forgets older ones too.
  const clickable = new Map();
  const KEEP = 256;
  let nextId = 1;
  Object.defineProperty(window, '__velnorNotificationClicked', {
    value: (id) => {
      const click = clickable.get(id);
      if (click) click();
    },
  });

  class Notification extends EventTarget {
    constructor(title, options = {}) {
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      super();
      const opts = options || {};
      this.title = String(title);
      this.body = opts.body === undefined ? '' : String(opts.body);
      this.icon = opts.icon === undefined ? '' : resolveIcon(opts.icon);
      this.tag = opts.tag === undefined ? '' : String(opts.tag);
      this.data = opts.data === undefined ? null : opts.data;
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      // The on… handlers are listeners like any other, first in line, and see the event's target.
      for (const type of ['show', 'error', 'click', 'close']) {
        this.addEventListener(type, (event) => {
          const handler = this[`on${type}`];
          if (typeof handler === 'function') handler.call(this, event);
        });
      }
      const id = nextId++;
      clickable.set(id, () => this.#fire('click'));
      if (clickable.size > KEEP) clickable.delete(clickable.keys().next().value);
      const args = { title: this.title, body: this.body, id };
      if (this.icon) args.icon = this.icon;
      invoke('notification.notify', args).then(
        () => this.#fire('show'),
        () => this.#fire('error'),
      );
    }

    #fire(type) {
      this.dispatchEvent(new Event(type));
    }

    // A desktop notification is the desktop's to dismiss.
    close() {}

    static get permission() {
      return permission;
    }

    static requestPermission(callback) {
      const answer = invoke('notification.request_permission', {}).then(
        (state) => (state === 'granted' || state === 'denied' ? state : 'default'),
        () => 'denied',
      ).then((state) => {
        permission = state;
        if (typeof callback === 'function') callback(state);
        return state;
      });
      return answer;
    }
  }

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false,
  });
})();
