// Shell service page script: a click on a link with target "_blank" to a web, mail or phone
// address is opened with the system's default program instead of a new web view.
// Listens on the body, which a click reaches before the window, so this handler comes first.
(() => {
  // How the addresses that may leave begin ("https://", "mailto:"...); filled in by the host.
  const OPENABLE = __VELNOR_EXTERNAL_PREFIXES__;

  // The first "a" from the clicked element upwards; nothing further up counts.
  const closestLink = (element) => {
    for (let node = element; node; node = node.parentElement) {
      if (typeof node.tagName === 'string' && node.tagName.toLowerCase() === 'a') return node;
    }
    return null;
  };

  const onClick = (event) => {
    const link = closestLink(event.target);
    if (!link) return;
    const address = typeof link.href === 'string' ? link.href : '';
    if (!address || !OPENABLE.some((prefix) => address.startsWith(prefix))) return;
    if (link.target !== '_blank') return;
    event.preventDefault();
    // A refused or failed open leaves the link closed: the default action is already cancelled.
    window.__VELNOR_INTERNALS__.invoke('shell.open', { path: address }).catch(() => {});
  };

  const attach = () => {
    if (document.body) document.body.addEventListener('click', onClick);
  };

  if (document.readyState === 'loading') {
    const onReady = () => {
      if (document.readyState === 'loading') return;
      document.removeEventListener('readystatechange', onReady);
      attach();
    };
    document.addEventListener('readystatechange', onReady);
  } else {
    attach();
  }
})();
