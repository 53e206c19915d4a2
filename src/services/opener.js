// Opener service page script: primary-button clicks on links that ask for a new window (target
// "_blank", or Ctrl or Shift held) to a web, mail or phone URL go to the system's default
// program. A click already handled (default action cancelled) is left alone.
(() => {
  // The URL protocols ("https:") of the addresses that may leave; the host fills in how each
  // begins ("https://").
  const OPENABLE = new Set(__VELNOR_EXTERNAL_PREFIXES__.map((prefix) => prefix.slice(0, prefix.indexOf(':') + 1)));

  const firstLink = (path) =>
    path.find((target) => typeof target.tagName === 'string' && target.tagName.toLowerCase() === 'a') || null;

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = firstLink(event.composedPath());
    if (!link) return;
    const address = typeof link.href === 'string' ? link.href : '';
    if (!address) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(address);
    } catch {
      return;
    }
    if (!OPENABLE.has(url.protocol)) return;
    event.preventDefault();
    window.__VELNOR_INTERNALS__.invoke('opener.open_url', { url: url.href }).catch(() => {});
  });
})();
